#!/usr/bin/env bash
# Runs a command inside a private GNOME Wayland session: its own D-Bus session bus
# (dbus-run-session), PipeWire with WirePlumber, and a headless mutter with one 1280×720 virtual
# monitor (more with --monitor WxH, placed to the right by mutter). Waits up to 20 s for the
# compositor's remote-desktop, screen-cast and display-config names and its Wayland socket, exports
# WAYLAND_DISPLAY and XDG_SESSION_TYPE=wayland, runs the command and stops everything by PID.
#   with-mutter.sh [--monitor WxH]… [--layout XKB-LAYOUT] [--xwayland] [--shell]
#                  [--runtime-dir DIR] [--logical-layout] -- command [arguments…]
# --layout gives the session that keyboard layout (the compositor's keymap; "us" without it).
# --xwayland starts mutter with its X server (DISPLAY is exported then) instead of --no-x11.
# --shell runs GNOME Shell (gnome-shell --headless), a Debian user's desktop, instead of bare
# mutter. --runtime-dir makes DIR (an existing folder of 0700) the session's runtime folder and
# puts the session bus at DIR/bus, as a user's login session has them; without it both are
# private to this run. --logical-layout lays the monitors out in logical pixels, so that a
# monitor at scale 2 covers half its pixels each way, and offers fractional scales (the
# compositor's "scale-monitor-framebuffer" feature, which GNOME's settings turn on for them).
# The environment variable BZ_MUTTER_PID_FILE, when set, receives mutter's PID (tests that end
# the compositor mid-session).
set -euo pipefail

arguments=("$@")
monitors=()
x11=(--no-x11)
layout=us
compositor=mutter
runtime_dir=
logical_layout=0
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
  case "$1" in
    --monitor) monitors+=(--virtual-monitor "$2"); shift 2 ;;
    --layout) layout=$2; shift 2 ;;
    --xwayland) x11=(); shift ;;
    --shell) compositor=gnome-shell; shift ;;
    --runtime-dir) runtime_dir=$2; shift 2 ;;
    --logical-layout) logical_layout=1; shift ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done
[ "${1:-}" = "--" ] && shift
[ $# -gt 0 ] || { echo "usage: $0 [--monitor WxH]… [--layout L] [--xwayland] [--shell] [--runtime-dir DIR] -- command…" >&2; exit 2; }
[ ${#monitors[@]} -gt 0 ] || monitors=(--virtual-monitor 1280x720)

if [ -z "$runtime_dir" ] && [ -z "${BZ_WITH_MUTTER_BUS:-}" ]; then
  export BZ_WITH_MUTTER_BUS=1
  exec dbus-run-session -- "$0" "${arguments[@]}"
fi
unset BZ_WITH_MUTTER_BUS

work=$(mktemp -d)
source "$(dirname "$0")/children.sh"
cleanup() {
  end_children
  rm -rf "$work"
}
trap cleanup EXIT

# A runtime folder of its own: the PipeWire and Wayland sockets of this session only.
if [ -n "$runtime_dir" ]; then
  export XDG_RUNTIME_DIR="$runtime_dir"
else
  export XDG_RUNTIME_DIR="$work/rt"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
fi
unset WAYLAND_DISPLAY DISPLAY PIPEWIRE_REMOTE
# No user settings of this machine leak in (keymap, scaling); windows appear without their
# opening animation, so a test's picture is the window's own colours at once.
export XDG_CONFIG_HOME="$work/config" GSETTINGS_BACKEND=keyfile
mkdir -p "$XDG_CONFIG_HOME/glib-2.0/settings"
printf '[org/gnome/desktop/interface]\nenable-animations=false\n' \
  >"$XDG_CONFIG_HOME/glib-2.0/settings/keyfile"
[ "$logical_layout" = 0 ] ||
  printf "[org/gnome/mutter]\nexperimental-features=['scale-monitor-framebuffer']\n" \
    >>"$XDG_CONFIG_HOME/glib-2.0/settings/keyfile"

wait_for() {  # what, seconds, test command…
  local what=$1 limit=$2
  shift 2
  for _ in $(seq 1 $((limit * 20))); do
    "$@" && return 0
    sleep 0.05
  done
  echo "$what did not appear within $limit s" >&2
  for log in "$work"/*.log; do echo "== $log" >&2; tail -n 20 "$log" >&2; done
  exit 1
}
has_name() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner "string:$1" 2>/dev/null | grep -q "boolean true"
}

if [ -n "$runtime_dir" ]; then
  # Where dbus-user-session puts a login session's bus.
  dbus-daemon --session --nofork --nopidfile --address="unix:path=$XDG_RUNTIME_DIR/bus" \
    >"$work/session-bus.log" 2>&1 &
  pids+=($!)
  wait_for "the session bus" 20 test -S "$XDG_RUNTIME_DIR/bus"
  export DBUS_SESSION_BUS_ADDRESS="unix:path=$XDG_RUNTIME_DIR/bus"
fi

# The keymap: mutter without GNOME Shell takes it from systemd-localed on the system bus, so a
# private system bus carries a stand-in for it.
cat >"$work/system-bus.conf" <<CONF
<busconfig>
  <type>system</type>
  <listen>unix:path=$work/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
CONF
dbus-daemon --nofork --config-file="$work/system-bus.conf" >"$work/system-bus.log" 2>&1 &
pids+=($!)
wait_for "the private system bus" 20 test -S "$work/system_bus_socket"
export DBUS_SYSTEM_BUS_ADDRESS="unix:path=$work/system_bus_socket"
"$(dirname "$0")/locale1-standin.py" "$layout" >"$work/locale1.log" 2>&1 &
pids+=($!)
wait_for "the keymap's stand-in" 20 grep -q hazir "$work/locale1.log"

pipewire >"$work/pipewire.log" 2>&1 &
pids+=($!)
wait_for "PipeWire's socket" 20 test -S "$XDG_RUNTIME_DIR/pipewire-0"
wireplumber >"$work/wireplumber.log" 2>&1 &
pids+=($!)
# GNOME Shell stops in its start-up without a system bus: it has the private one above.
"$compositor" --headless --wayland "${x11[@]}" "${monitors[@]}" >"$work/mutter.log" 2>&1 &
mutter_pid=$!
pids+=("$mutter_pid")
[ -z "${BZ_MUTTER_PID_FILE:-}" ] || echo "$mutter_pid" >"$BZ_MUTTER_PID_FILE"
for name in org.gnome.Mutter.RemoteDesktop org.gnome.Mutter.ScreenCast \
            org.gnome.Mutter.DisplayConfig; do
  wait_for "$name" 20 has_name "$name"
done
wait_for "the Wayland socket" 20 test -S "$XDG_RUNTIME_DIR/wayland-0"
if [ "$compositor" = gnome-shell ]; then
  # GNOME Shell opens its overview once it has started, as at a login; it is left, as the person
  # does, so that windows show at their place.
  overview() {
    busctl --user get-property org.gnome.Shell /org/gnome/Shell org.gnome.Shell OverviewActive \
      2>/dev/null | grep -q "$1"
  }
  wait_for "GNOME Shell's overview" 20 overview true
  busctl --user set-property org.gnome.Shell /org/gnome/Shell org.gnome.Shell OverviewActive b false
  wait_for "the overview to close" 20 overview false
fi
export WAYLAND_DISPLAY=wayland-0 XDG_SESSION_TYPE=wayland
if [ ${#x11[@]} -eq 0 ]; then
  wait_for "XWayland's display" 20 grep -q "Using public X11 display" "$work/mutter.log"
  DISPLAY=$(sed -n 's/.*Using public X11 display \(:[0-9]*\).*/\1/p' "$work/mutter.log" | head -n 1)
  export DISPLAY
fi

status=0
"$@" || status=$?
exit "$status"
