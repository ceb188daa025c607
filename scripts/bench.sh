#!/usr/bin/env bash
# Builds the benchmarks (optimised, in build-bench) and runs them: colour conversion against
# libyuv and memcpy, the H.264 encoder per content, grabbing against memcpy (under Xvfb), and the
# file channel against the raw data channel, two Chromium pages and sha256sum (in a private network
# namespace).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# The file benchmark drives Debian's Chromium through playwright-core, pinned by tools/technician's
# package-lock; npm needs the registry, so this runs before the benchmarks' private namespace.
if [ ! -d tools/technician/node_modules/playwright-core ]; then
  (cd tools/technician && npm ci --no-audit --no-fund --loglevel=error)
fi
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DBZ_BUILD_TESTS=OFF \
  -DBZ_BUILD_BENCH=ON >/dev/null
cmake --build build-bench -j "$(bash scripts/build-jobs.sh)" --target bench_nv12 bench_h264_encoder bench_grab \
  bench_file_channel
(cd build-bench && ctest -L bench -V "$@" | sed -n 's/^[0-9]*: //p')
