#!/usr/bin/env bash
# Runs a Qt test of the shell in a private environment: its own home and runtime folders, a
# stand-in for the system's URL handler (xdg-open) that records what it was asked to open, and a
# private D-Bus session. Meant to run under scripts/with-xvfb.sh (and scripts/in-netns.sh).
#   run_qt_test.sh TEST [arguments…]
set -uo pipefail

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export BZ_TEST_WORK=$work
export HOME=$work/home XDG_RUNTIME_DIR=$work/run
export XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share
export XDG_CACHE_HOME=$work/home/.cache
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$work/bin"
chmod 700 "$XDG_RUNTIME_DIR"

cat >"$work/bin/xdg-open" <<'OPENER'
#!/bin/sh
printf '%s\n' "$1" >>"$BZ_TEST_WORK/acilan-adresler.txt"
OPENER
chmod +x "$work/bin/xdg-open"
export PATH=$work/bin:$PATH

# Chromium's sandbox cannot run for root.
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
unset QTWEBENGINE_CHROMIUM_FLAGS

status=0
dbus-run-session -- "$@" || status=$?
exit "$status"
