#!/usr/bin/env bash
# Runs a command with the desktop portal (xdg-desktop-portal and its GNOME backend) on the
# session bus of a private compositor: meant to run inside scripts/with-mutter.sh. Starts the
# backend and the portal with this session's environment, waits up to 20 s for the portal's
# name, runs the command and stops both by PID.
#   with-portal.sh -- command [arguments…]
# The environment variable BZ_PORTAL_PID_FILE, when set, receives the portal's PID (tests that
# end the portal mid-session).
set -euo pipefail

[ "${1:-}" = "--" ] && shift
[ $# -gt 0 ] || { echo "usage: $0 -- command…" >&2; exit 2; }
[ -n "${WAYLAND_DISPLAY:-}" ] || { echo "$0: run inside scripts/with-mutter.sh" >&2; exit 2; }

# The portal picks its backend by the desktop's name.
export XDG_CURRENT_DESKTOP=GNOME
work=$(mktemp -d)
source "$(dirname "$0")/children.sh"
cleanup() {
  end_children
  rm -rf "$work"
}
trap cleanup EXIT

has_name() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q "boolean true"
}
wait_for_name() {
  for _ in $(seq 1 400); do
    has_name "$1" && return 0
    sleep 0.05
  done
  echo "$1 did not appear within 20 s" >&2
  for log in "$work"/*.log; do echo "== $log" >&2; tail -n 20 "$log" >&2; done
  exit 1
}

# The backend first: the portal asks it what it offers when it starts.
/usr/libexec/xdg-desktop-portal-gnome >"$work/backend.log" 2>&1 &
pids+=($!)
wait_for_name org.freedesktop.impl.portal.desktop.gnome
/usr/libexec/xdg-desktop-portal >"$work/portal.log" 2>&1 &
pids+=($!)
[ -z "${BZ_PORTAL_PID_FILE:-}" ] || echo "$!" >"$BZ_PORTAL_PID_FILE"
wait_for_name org.freedesktop.portal.Desktop

status=0
"$@" || status=$?
if [ "$status" -ne 0 ]; then
  for log in "$work"/*.log; do echo "== $log" >&2; tail -n 30 "$log" >&2; done
fi
exit "$status"
