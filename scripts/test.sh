#!/usr/bin/env bash
# Runs every test: a normal build, then the unit and integration tests again under ASan+UBSan,
# then the parsers of what the technician and the server send under libFuzzer (a minute each).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=$(nproc)
build_jobs=$(bash scripts/build-jobs.sh)
build() {  # build <dir> <target> [cmake args...]
  local dir=$1 target=$2; shift 2
  cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$build_jobs" --target "$target"
}

build build all
(cd build && ctest --output-on-failure -j "$jobs" -L 'unit|integration|e2e')

# Only what the unit and integration tests run: they are all this build's tests.
build build-asan unit_integration_tests -DBZ_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
   ctest --output-on-failure -j "$jobs" -L 'unit|integration')

bash scripts/fuzz.sh 60
