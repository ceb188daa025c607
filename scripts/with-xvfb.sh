#!/usr/bin/env bash
# Runs a command against a private Xvfb server: starts it on a free display number, exports
# DISPLAY, runs the command and stops the server by its PID.
#   with-xvfb.sh [Xvfb arguments…] -- command [arguments…]
# Without arguments of its own, the server has one 1280×720 screen of depth 24.
set -euo pipefail

xvfb_args=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  xvfb_args+=("$1")
  shift
done
[ "${1:-}" = "--" ] && shift
[ $# -gt 0 ] || { echo "usage: $0 [Xvfb arguments…] -- command…" >&2; exit 2; }
[ ${#xvfb_args[@]} -gt 0 ] || xvfb_args=(-screen 0 1280x720x24)

work=$(mktemp -d)
pid=""
cleanup() {
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# -displayfd: the server picks a free display number and writes it once it accepts clients (on a
# starved machine that took over 20 s; the wait ends as soon as it does).
# -noreset: a test that closes its last connection must not find the server resetting.
Xvfb -displayfd 3 -nolisten tcp -noreset "${xvfb_args[@]}" 3>"$work/display" 2>"$work/log" &
pid=$!
for _ in $(seq 1 1800); do
  [ -s "$work/display" ] && break
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "Xvfb did not start:" >&2
    cat "$work/log" >&2
    exit 1
  fi
  sleep 0.05
done
if [ ! -s "$work/display" ]; then
  echo "Xvfb gave no display number within 90 s" >&2
  exit 1
fi
export DISPLAY=":$(head -n 1 "$work/display")"
# An X session, also when this runs from a Wayland desktop: the program chooses by these.
export XDG_SESSION_TYPE=x11
unset WAYLAND_DISPLAY

status=0
"$@" || status=$?
exit "$status"
