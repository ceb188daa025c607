#!/usr/bin/env bash
# Runs the built program the way a user or the service manager would and checks what each mode
# does: its exit code, and the one line it writes to standard error.
set -euo pipefail

exe=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/run"
# The windowed application without a display stops before any window exists (abort: 134).
no_display='Brisundal Duzu başlatılamadı: ekran yok (DISPLAY tanımlı değil)'
failures=0

# check WANT_CODE WANT_STDERR COMMAND... (the environment has no service-manager variables)
check() {
  local want_code=$1 want_err=$2
  shift 2
  local code=0
  env -u NOTIFY_SOCKET -u INVOCATION_ID -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
    XDG_RUNTIME_DIR="$work/run" timeout 60 "$@" >"$work/out" 2>"$work/err" </dev/null ||
    code=$?
  local err
  err=$(cat "$work/err")
  if [ "$code" != "$want_code" ] || [ "$err" != "$want_err" ] || [ -s "$work/out" ]; then
    echo "FAIL: $*"
    echo "  exit code $code (want $want_code)"
    echo "  stderr: $err"
    echo "  want:   $want_err"
    [ -s "$work/out" ] && echo "  stdout: $(cat "$work/out")"
    failures=$((failures + 1))
  else
    echo "ok: $* -> $code"
  fi
}

# The service outside the service manager ends at once and quietly.
check 0 "" "$exe" --vurire
# Under systemd the service body runs until it is stopped: tests/vurire runs it so.

# "--ajan" runs until it is ended from outside and works in /var/lib: the agent's end-to-end
# test starts it in a private mount namespace.
# The installation modes change the machine (its service, /opt, /var/lib): tests/vurire runs
# them into a private root. Only the one that stops before touching anything runs here: an
# installation without a record file ends with code 2.
check 2 "" "$exe" --vurire-kur
check 134 "$no_display" "$exe"
check 134 "$no_display" "$exe" --Vurire

# The file name comes from the running image, not from argv[0].
key=aZ9_-Qx3aZ9_-Qx3aZ9_-Qx3aZ9_-Q
cp "$exe" "$work/BrisundalZuza_Host_$key (1)"
# (Started without arguments this copy would elevate itself and enrol the machine: not run here.)
check 134 "$no_display" "$work/BrisundalZuza_Host_$key (1)" --arka-plan
check 134 "$no_display" \
  bash -c 'exec -a "BrisundalZuza_Host_$1" "$2"' _ "$key" "$exe"
mkdir "$work/Host_$key"
cp "$exe" "$work/Host_$key/BrisundalZuza"
check 134 "$no_display" "$work/Host_$key/BrisundalZuza"

[ "$failures" -eq 0 ]
