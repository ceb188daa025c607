#!/usr/bin/env bash
# Runs a command beside a CUPS scheduler of its own (private-cupsd.sh), started here, before the
# command makes any namespace: the scheduler runs its filters as lp, which a user namespace that
# maps only the caller cannot switch to. The command finds the socket in BZ_CUPS_SOCKET (a path,
# reachable from a private network namespace too) and the scheduler's backend folder, where the
# printer's backend goes, in BZ_CUPS_BACKEND_DIR. The scheduler is stopped by its PID at the
# end; with a failed command its log's last lines are printed.
#
#   with-private-cupsd.sh COMMAND [ARG...]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/bz-cupsd-XXXXXX")
chmod 0711 "$work"
"$here/private-cupsd.sh" "$work/cups" >"$work/cupsd.log" 2>&1 &
cupsd=$!
stop() {
  kill "$cupsd" 2>/dev/null || true
  wait "$cupsd" 2>/dev/null || true
  rm -rf "$work"
}
trap stop EXIT
socket="$work/cups/sock/cups.sock"
for _ in $(seq 200); do
  [ "$(CUPS_SERVER=$socket LC_ALL=C lpstat -r 2>/dev/null)" = "scheduler is running" ] && break
  kill -0 "$cupsd" 2>/dev/null || break
  sleep 0.1
done
status=0
BZ_CUPS_SOCKET=$socket BZ_CUPS_BACKEND_DIR="$work/cups/bin/backend" "$@" || status=$?
if [ "$status" -ne 0 ] && [ -f "$work/cups/log/error_log" ]; then
  echo "---- cupsd error_log (last lines)"
  tail -n 30 "$work/cups/log/error_log"
fi
exit "$status"
