#!/usr/bin/env bash
# Session benchmarks (session_bench.mjs): offer → answer time and glass-to-glass latency with its
# breakdown at 1280×720 and 1920×1080, the host's CPU per stream at 1920×1080 interleaved with
# GStreamer, FFmpeg and bz-capture doing the same job on the same screen, and the host's frame
# rate and CPU at 3840×2160 interleaved with FFmpeg, then the 1920×1080 session on GNOME's Wayland
# session against GStreamer reading the compositor's screen cast. Every size runs even when one
# fails; the script then exits 1.
#   session_bench.sh BUILD_DIR
# Each size runs in a private network namespace with a private Xvfb of that size and a private
# PulseAudio. playwright-core comes from tools/technician's pinned package-lock (npm, before the
# namespace is made, only when it is missing).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:?usage: session_bench.sh BUILD_DIR}" && pwd)

if [ ! -d "$root/tools/technician/node_modules/playwright-core" ]; then
  (cd "$root/tools/technician" && npm ci --no-audit --no-fund --loglevel=error)
fi
export NODE_EXTRA_CA_CERTS="$build/test-ca/ca.pem"
# GStreamer's registry (its list of plugins) is built once, here, for every process of the run:
# with-pulse.sh gives each size a fresh HOME, where the host rebuilt it as it started (1.5-2 s at
# load 15, 10.7 s at load 40 on 8 cores) and on a loaded machine the technician's offer could wait for
# it, which never happens on a computer whose registry is already in its cache.
export GST_REGISTRY="$build/gst-registry.bin"
gst-inspect-1.0 >/dev/null

failed=()
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
for size in ${BZ_BENCH_SIZES:-1280x720 1920x1080 3840x2160}; do
  extra=()
  [ "$size" = 1920x1080 ] && extra=(--cpu)
  [ "$size" = 3840x2160 ] && extra=(--uhd)
  "$root/scripts/in-netns.sh" "$root/scripts/with-xvfb.sh" -screen 0 "${size}x24" -- \
    "$root/scripts/with-pulse.sh" node "$here/session_bench.mjs" --build "$build" "${extra[@]}" |
    tee "$logs/$size.log" || failed+=("$size")
done

# ---- one use of every tool (cycle_bench.mjs): the unattended session at 1920×1080 through the
# product's remote-view page (BZ_BENCH_CYCLE=0 leaves it out).
if [ "${BZ_BENCH_CYCLE:-1}" != 0 ]; then
  "$root/scripts/in-netns.sh" "$root/scripts/with-xvfb.sh" \
    -screen 0 1920x1080x24 -- "$root/scripts/with-pulse.sh" node "$here/cycle_bench.mjs" --build "$build" ||
    failed+=("one use of every tool")
fi

# ---- GNOME's Wayland session: the 1920×1080 session in a private headless compositor, set beside
# the X11 figures above (BZ_BENCH_WAYLAND=0 leaves it out).
if [ "${BZ_BENCH_WAYLAND:-1}" != 0 ]; then
  # PulseAudio outside: the compositor's session keeps its own runtime folder (Wayland and
  # PipeWire sockets), which with-pulse.sh would replace.
  "$root/scripts/in-netns.sh" "$root/scripts/with-pulse.sh" "$root/scripts/with-mutter.sh" \
    --monitor 1920x1080 -- node "$here/session_bench.mjs" --build "$build" --wayland \
    --x11-log "$logs/1920x1080.log" || failed+=("Wayland 1920x1080")
fi
# ---- end of GNOME's Wayland session
if [ "${#failed[@]}" -gt 0 ]; then
  echo "FAILED: no measurement at ${failed[*]}"
  exit 1
fi
