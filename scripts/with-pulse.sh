#!/usr/bin/env bash
# Runs a command against a private PulseAudio server whose only sink is a null sink ("bz_test",
# 48 kHz stereo, the default): starts the server in a private runtime directory, exports
# PULSE_SERVER, runs the command and stops the server by its PID.
#   with-pulse.sh command [arguments…]
set -euo pipefail

[ $# -gt 0 ] || { echo "usage: $0 command…" >&2; exit 2; }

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

mkdir -m 700 "$work/run" "$work/state" "$work/home"
cat >"$work/server.pa" <<PA
load-module module-native-protocol-unix auth-anonymous=1 socket=$work/run/native
load-module module-null-sink sink_name=bz_test rate=48000 channels=2
set-default-sink bz_test
PA
# Clients never start a server of their own.
printf 'autospawn = no\n' >"$work/client.conf"

export XDG_RUNTIME_DIR="$work/run" PULSE_RUNTIME_PATH="$work/run" PULSE_STATE_PATH="$work/state"
export HOME="$work/home" PULSE_CLIENTCONFIG="$work/client.conf"
export PULSE_SERVER="unix:$work/run/native"

pulseaudio --daemonize=no --use-pid-file=no --exit-idle-time=-1 --disallow-exit \
  --disallow-module-loading=no -n -F "$work/server.pa" --log-target=stderr 2>"$work/log" &
pid=$!
for _ in $(seq 1 400); do
  pactl info >/dev/null 2>&1 && break
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "pulseaudio did not start:" >&2
    cat "$work/log" >&2
    exit 1
  fi
  sleep 0.05
done
if ! pactl info >/dev/null 2>&1; then
  echo "pulseaudio did not answer within 20 s:" >&2
  cat "$work/log" >&2
  exit 1
fi

status=0
"$@" || status=$?
exit "$status"
