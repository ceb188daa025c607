#!/usr/bin/env bash
# The windowed application in the demo: under a private Xvfb when there is no display, in a
# private D-Bus session with stand-ins for the tray host and the notification service. Starts the
# program without arguments, saves a screenshot once the main window has settled, and ends the
# program through its tray menu's "Çıkış".
#   demo-window.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "$1")
if [ -z "${DISPLAY:-}" ]; then
  exec scripts/with-xvfb.sh -screen 0 1280x800x24 -- "$0" "$@"
fi
if [ -z "${BZ_DEMO_BUS:-}" ]; then
  exec env BZ_DEMO_BUS=1 dbus-run-session -- "$0" "$@"
fi

program=$build/src/main/BrisundalZuza
helpers=$build/tests/main/shell
out=$build/demo
mkdir -p "$out"
work=$(mktemp -d)
standins_pid=
app_pid=
cleanup() {
  # A process ended by the signal reports 143; that is the expected end here, not a failure.
  if [ -n "$app_pid" ]; then kill "$app_pid" 2>/dev/null; wait "$app_pid" 2>/dev/null || true; fi
  if [ -n "$standins_pid" ]; then
    kill "$standins_pid" 2>/dev/null
    wait "$standins_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
export HOME=$work/home XDG_RUNTIME_DIR=$work/run
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
# Chromium's sandbox cannot run for root.
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1

"$helpers/bz_dbus_standins" "$work/dbus.log" &
standins_pid=$!
for _ in $(seq 100); do
  dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
    string:org.kde.StatusNotifierWatcher 2>/dev/null | grep -q 'boolean true' && break
  sleep 0.1
done

echo "\$ BrisundalZuza   (ekran: $DISPLAY)"
"$program" >"$work/app.log" 2>&1 &
app_pid=$!
for _ in $(seq 600); do
  grep -q '^item' "$work/dbus.log" 2>/dev/null && break
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
grep -q '^item' "$work/dbus.log" || { cat "$work/app.log"; echo "tepsi simgesi görünmedi" >&2; exit 1; }
echo "Tepsi simgesi kayıtlı."
"$helpers/bz_screen_grab" "$out/ana-pencere.png" 30
echo "Ekran görüntüsü: $out/ana-pencere.png"
echo "Tepsi menüsünden \"Çıkış\" seçiliyor"
"$helpers/bz_tray_menu" "$work/dbus.log" "Çıkış"
set +e
for _ in $(seq 300); do
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
wait "$app_pid"
rc=$?
set -e
app_pid=
echo "(çıkış kodu $rc)"
[ "$rc" -eq 0 ]
