#!/usr/bin/env bash
# Builds the session benchmarks (in build-bench-session, with the tools they drive, in the default
# build type RelWithDebInfo: -O2, with the colour conversion at -O3 in every build type and x264
# from Debian) and runs them: glass-to-glass latency at 1280×720 and 1920×1080 and the host's CPU per stream
# at 1920×1080 against bz-capture on the same screen, and the 1920×1080 session on GNOME's Wayland
# session (a private headless compositor) beside them (bench/session).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
dir=${BZ_BENCH_SESSION_DIR:-build-bench-session}
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBZ_BUILD_BENCH=ON >/dev/null
cmake --build "$dir" -j "$(bash scripts/build-jobs.sh)" --target bz-host bz-host-peer bz-support-server bz-frame-counter bz-capture bz-cast-reader
(cd "$dir" && ctest -R '^bench_session$' -V "$@" | sed -n 's/^[0-9]*: //p')
