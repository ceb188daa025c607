#!/usr/bin/env bash
# Checks the layers of the source tree through its #include lines, bottom to top:
#   src/ortak                      generic primitives; includes nothing of the program
#   src/ev/<worker>                capture, sound, microphone, input, overlay, server client, and
#                                  the servers of the data channels (control, files, explorer,
#                                  printer), which see the session only through ev/kanal's
#                                  interfaces: ortak and workers of a lower tier only (the
#                                  workers' order below), never the session
#   src/ev/mod                     session logic: no adapter, no composition root, no Qt, X,
#                                  GStreamer or PulseAudio headers
#   src/ev/webrtc                  the webrtcbin adapter of the session's peer interfaces
#   src/ev/host                    the composition root (assembles session, adapter and workers)
#   src/main, src/ajan, src/vurire the program's start, modes and shell; in src/main the role
#                                  (role/) and the shell's rules (shell_core/) include neither Qt
#                                  nor the Qt layer (shell_qt/)
# and that no CMake file needs a link-cycle workaround. Prints every broken rule; fails on any.
set -euo pipefail
root=${1:-$(dirname "$0")/..}
cd "$root"
bad=0

# forbid <folder> <extended regex of forbidden include targets> <why>
forbid() {
  local folder=$1 pattern=$2 why=$3 hits
  [ -d "$folder" ] || return 0
  hits=$(grep -rnE --include='*.h' --include='*.cpp' "^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]($pattern)" "$folder" || true)
  if [ -n "$hits" ]; then
    printf '%s\n' "$hits" | sed "s|\$|   <- $why|"
    bad=1
  fi
}

program='ev/|main/|ajan/|vurire/'
session='ev/mod/'
above_session='ev/webrtc/|ev/host/|main/|ajan/|vurire/'
platform='gst/|Q[A-Za-z]*|xcb/|X11/|pulse/'

forbid src/ortak "$program" "ortak includes nothing of the program"
for worker in src/ev/*/; do
  case "$worker" in
    src/ev/mod/ | src/ev/webrtc/ | src/ev/host/) continue ;;
  esac
  forbid "$worker" "$session|$above_session" "a worker includes neither the session nor what sits above it"
done

# The workers among themselves, bottom to top: a worker includes only workers of a lower tier, so
# no two workers include each other (the desktop, for one, sits below the capture, input and
# clipboard that use it). A new worker folder takes its place here or fails the check.
worker_tiers=(
  "baglanti kanal cihaz ses komut sistem surec uyandir"
  "masaustu mikrofon dosya guncelle"
  "cekirdek giris cizim pano gezgin yazici"
  "denetim"
)
placed=" "
for ((tier = 0; tier < ${#worker_tiers[@]}; tier++)); do
  not_below=""
  for ((upper = tier; upper < ${#worker_tiers[@]}; upper++)); do
    not_below="$not_below ${worker_tiers[upper]}"
  done
  for worker in ${worker_tiers[tier]}; do
    placed="$placed$worker "
    others=$(printf '%s\n' $not_below | { grep -vx "$worker" || true; } | sed 's|^\(.*\)$|ev/\1/|' | paste -sd'|' -)
    [ -n "$others" ] || continue
    forbid "src/ev/$worker" "$others" "a worker includes only workers below it"
  done
done
for worker in src/ev/*/; do
  name=$(basename "$worker")
  case " mod webrtc host $placed" in
    *" $name "*) ;;
    *) echo "$worker   <- a worker folder without its place in the workers' order (scripts/check-layers.sh)"; bad=1 ;;
  esac
done
forbid src/ev/mod "$above_session" "the session logic includes no adapter, root or shell"
forbid src/ev/mod "$platform" "the session logic includes no Qt, X, GStreamer or PulseAudio header"
forbid src/ev/webrtc 'ev/host/|main/|ajan/|vurire/' "the adapter includes no composition root or shell"
forbid src/ev/host 'main/|ajan/|vurire/' "the composition root includes no shell"
forbid src/main/role 'main/shell_core/|main/shell_qt/|main/assets/|Q[A-Za-z]*' "the role includes no shell"
forbid src/main/shell_core 'main/shell_qt/|Q[A-Za-z]*' "the shell's rules include no Qt"

# Only the folders that exist: grep's error for a missing one would hide what it found.
folders=()
for folder in src tests tools; do [ -d "$folder" ] && folders+=("$folder"); done
hits=$(grep -rn --include=CMakeLists.txt --include='*.cmake' 'LINK_INTERFACE_MULTIPLICITY' \
  "${folders[@]}" || true)
if [ -n "$hits" ]; then
  printf '%s\n' "$hits" | sed 's|$|   <- a link cycle between libraries|'
  bad=1
fi
exit "$bad"
