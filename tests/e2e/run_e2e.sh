#!/usr/bin/env bash
# Runs one end-to-end script against Debian's Chromium or the windowed application:
#   run_e2e.sh BUILD_DIR SCRIPT.mjs [--pulse] [--dbus] [--lan] [--screen WxH] [--wayland]
#                                   [--logical-layout] [--console-user] [--shell]
# Needs the node modules installed by install_node_modules.sh (the tests' set-up). Runs the script
# in a private network namespace with only loopback and a private Xvfb (1280×720 unless --screen
# says otherwise); with --pulse
# also a private PulseAudio whose only sink is a null sink; with --dbus also a private D-Bus
# session bus; with --lan the namespace also gets a network interface and a default route
# (scripts/with-test-lan.sh), which the windowed application's WebRTC needs; with --wayland a
# private headless GNOME Wayland session with XWayland (scripts/with-mutter.sh, whose session bus
# the script then shares) instead of Xvfb, its monitors laid out in logical pixels with
# --logical-layout; --shell makes that session GNOME Shell's rather than
# bare mutter's. With --console-user the script runs as the machine's
# root beside another user's headless GNOME Wayland session (scripts/with-console-user.sh, GNOME
# Shell with --shell too), as the machine service runs beside a person's desktop; it exits 77 (a
# skip) when not run as root. The scripts stop what they start by PID.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
usage="usage: run_e2e.sh BUILD_DIR SCRIPT.mjs [--pulse] [--dbus] [--lan] [--screen WxH] [--wayland] [--console-user] [--shell]"
build=$(cd "${1:?$usage}" && pwd)
script="$here/${2:?$usage}"
shift 2
wrappers=()
network=()
screen=1280x720
wayland=0
console_user=0
shell=()
logical=()
while [ $# -gt 0 ]; do
  case "$1" in
    --pulse) wrappers+=("$root/scripts/with-pulse.sh") ;;
    --dbus) wrappers+=(dbus-run-session --) ;;
    --lan) network=("$root/scripts/with-test-lan.sh") ;;
    --screen) screen=${2:?$usage}; shift ;;
    --wayland) wayland=1 ;;
    --logical-layout) logical=(--logical-layout) ;;
    --console-user) console_user=1 ;;
    --shell) shell=(--shell) ;;
    *) echo "$usage" >&2; exit 2 ;;
  esac
  shift
done

for module in playwright-core ws; do
  [ -d "$here/node_modules/$module" ] ||
    { echo "$module is missing: run $here/install_node_modules.sh" >&2; exit 1; }
done

export NODE_EXTRA_CA_CERTS="$build/test-ca/ca.pem"
export HOME="${TMPDIR:-/tmp}"
# GStreamer keeps its plugin registry under the home folder, which several tests and their hosts
# make new: one registry for all spares each of them a scan of every plugin.
export GST_REGISTRY="$build/gst-registry.bin"
if [ "$console_user" = 1 ]; then
  [ "$(id -u)" = 0 ] || { echo "--console-user needs root: skipped" >&2; exit 77; }
  export BZ_NETNS_AS_ROOT=1
  display=("$root/scripts/with-console-user.sh" "${shell[@]}" --)
elif [ "$wayland" = 1 ]; then
  display=("$root/scripts/with-mutter.sh" --monitor "$screen" --xwayland "${shell[@]}" "${logical[@]}" --)
else
  display=("$root/scripts/with-xvfb.sh" -screen 0 "${screen}x24" --)
fi
exec "$root/scripts/in-netns.sh" "${network[@]}" "${display[@]}" \
  "${wrappers[@]}" node "$script" --build "$build"
