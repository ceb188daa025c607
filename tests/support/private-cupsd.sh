#!/usr/bin/env bash
# A CUPS scheduler of a test's own: its configuration, spool, cache, state and logs all in DIR,
# listening only on the socket DIR/sock/cups.sock (no network port), never the machine's cups. It
# runs in the foreground as cupsd itself (exec), so the caller ends it by this process's id.
# The configuration is Debian's default where it matters to the virtual printer: file devices
# are refused. Its programs folder (ServerBin) is a copy of the test's own: CUPS's filters and
# helpers by link, and an empty backend folder, DIR/bin/backend, where the test installs the
# program's backend as the installation would into CUPS's own.
#
#   private-cupsd.sh DIR
set -euo pipefail
dir=${1:?usage: private-cupsd.sh DIR}
mkdir -p "$dir/root" "$dir/spool/tmp" "$dir/cache" "$dir/state" "$dir/log" "$dir/sock"
chmod 0700 "$dir/sock"
# cupsd runs only programs that are root's own in folders only root may change.
mkdir -p "$dir/bin/backend"
chmod 0755 "$dir/bin" "$dir/bin/backend"
for entry in /usr/lib/cups/*; do
  [ "$(basename "$entry")" = backend ] || ln -sfn "$entry" "$dir/bin/$(basename "$entry")"
done
# The filters run as lp and read the job's copy in the spool: every folder above it must let
# them pass.
chmod 0711 "$dir"
cat >"$dir/cups-files.conf" <<CONF
ServerRoot $dir/root
ServerBin $dir/bin
RequestRoot $dir/spool
TempDir $dir/spool/tmp
CacheDir $dir/cache
StateDir $dir/state
ErrorLog $dir/log/error_log
AccessLog $dir/log/access_log
PageLog $dir/log/page_log
FileDevice No
User lp
Group lp
SystemGroup root
CONF
# Only the test's socket, in a folder only its owner enters, so the scheduler asks no one to sign
# in: whoever reaches the socket started the test.
cat >"$dir/cupsd.conf" <<CONF
Listen $dir/sock/cups.sock
LogLevel info
Browsing No
WebInterface No
DefaultAuthType None
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
exec /usr/sbin/cupsd -f -c "$dir/cupsd.conf" -s "$dir/cups-files.conf"
