#!/usr/bin/env bash
# Runs every test: the end-to-end tests on a normal build (the program as it ships), the unit and
# integration tests under ASan+UBSan, and the parsers of what the technician and the server send
# under libFuzzer (a minute each).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=$(nproc)
# The sanitizer build compiles only what the unit and integration tests run (they are all its
# tests), with clang: at -O0 under the sanitizers it takes a third to two thirds of GCC's time and
# about half its memory per file (measured on our largest files).
sanitizer_configure() {
  cmake -S . -B build-asan -G Ninja -DBZ_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_UNITY_BUILD=ON -DBZ_GROUPED_TESTS=ON -DCMAKE_CXX_COMPILER=clang++-16 > /dev/null
}
sanitizer_build() {
  cmake --build build-asan -j "$(bash scripts/build-jobs.sh "$@")" --target unit_integration_tests
}
sanitizer_tests() {
  (cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
     ctest --output-on-failure -j "$jobs" -L 'unit|integration')
}
e2e_tests() {
  (cd build && ctest --output-on-failure -j "$jobs" -L 'e2e|plain')
}

# Both builds are unity builds (eight files compiled as one; cmake/BzWarnings.cmake), as the demo's.
# The normal build leaves out the unit and integration tests (they are built and run in the
# sanitizer build), all but the few that cannot run under the sanitizers. The sanitizer build is
# configured beside it (about 20 s of short processes, which took minutes beside the end-to-end
# tests).
sanitizer_configure &
configure_pid=$!
bash scripts/build.sh build all "$(bash scripts/build-jobs.sh)" -DCMAKE_UNITY_BUILD=ON \
  -DBZ_PLAIN_UNIT_TESTS=OFF
wait "$configure_pid"

if [ "$jobs" -lt 4 ]; then
  # On fewer than four cores the end-to-end tests use every core: what ran beside them took its
  # share and the slowest test overran its time limit. One stage after the other.
  e2e_tests
  sanitizer_build
  sanitizer_tests
  bash scripts/fuzz.sh 60
  exit 0
fi

# On four or more cores the sanitizer build runs beside the end-to-end tests at the lowest
# priority, taking what CPU time they leave (its jobs leave each test beside them 600 MB of
# memory); its tests and the fuzzing (two processes for a minute) follow it at once. That side
# runs in a process group of its own (job control), ended with this script, its output kept until
# the end-to-end tests are done; not in a session of its own, which the kernel's automatic
# grouping would schedule as the tests' equal.
side_log=build/sanitizer-side.log
fuzz_log=build/fuzz.log
side() {
  (renice -n 19 -p "$BASHPID" > /dev/null; sanitizer_build $((jobs * 600))) || return
  bash scripts/fuzz.sh 60 > "$fuzz_log" 2>&1 &
  local fuzz_pid=$! tests_status=0 fuzz_status=0
  sanitizer_tests || tests_status=$?
  wait "$fuzz_pid" || fuzz_status=$?
  cat "$fuzz_log"
  [ "$tests_status" -ne 0 ] && return "$tests_status"
  return "$fuzz_status"
}
set -m
side > "$side_log" 2>&1 &
side_pid=$!
set +m
trap 'kill -- -$side_pid 2>/dev/null || true' EXIT
trap 'exit 130' INT TERM
e2e_status=0
e2e_tests || e2e_status=$?
echo "The end-to-end tests are done; the sanitizer build, its tests and the fuzzing:"
side_status=0
wait "$side_pid" || side_status=$?
trap - EXIT INT TERM
cat "$side_log"
[ "$e2e_status" -eq 0 ] || exit "$e2e_status"
exit "$side_status"
