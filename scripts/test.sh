#!/usr/bin/env bash
# Runs every test: the end-to-end tests on a normal build (the program as it ships), the unit and
# integration tests under ASan+UBSan, and the parsers of what the technician and the server send
# under libFuzzer (a minute each).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=$(nproc)
# Both builds are unity builds (eight files compiled as one; cmake/BzWarnings.cmake), as the demo's.
# The normal build leaves out the unit and integration tests (they are built and run in the
# sanitizer build below), all but the few that cannot run under the sanitizers.
bash scripts/build.sh build all "$(bash scripts/build-jobs.sh)" -DCMAKE_UNITY_BUILD=ON \
  -DBZ_PLAIN_UNIT_TESTS=OFF

# The sanitizer build (only what the unit and integration tests run: they are all its tests)
# compiles beside the end-to-end tests at the lowest priority, taking the CPU time they leave. Its
# jobs leave each test running beside them 600 MB of memory. It runs in a process group of its own
# (job control), ended with this script; not in a session of its own, which the kernel's automatic
# grouping would schedule as the tests' equal. On fewer than four cores it waits for the tests
# instead: there the end-to-end tests use every core, the build beside them still took about a
# third of two, and the slowest test then overran its time limit.
sanitizer_log=build/sanitizer-build.log
sanitizer_build() {
  bash scripts/build.sh build-asan unit_integration_tests \
    "$(bash scripts/build-jobs.sh $((jobs * 600)))" -DBZ_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_UNITY_BUILD=ON -DBZ_GROUPED_TESTS=ON > "$sanitizer_log" 2>&1
}
sanitizer_status=0
if [ "$jobs" -ge 4 ]; then
  set -m
  (renice -n 19 -p "$BASHPID" > /dev/null; sanitizer_build) &
  sanitizer_pid=$!
  set +m
  trap 'kill -- -$sanitizer_pid 2>/dev/null || true' EXIT
  trap 'exit 130' INT TERM
  (cd build && ctest --output-on-failure -j "$jobs" -L 'e2e|plain')
  wait "$sanitizer_pid" || sanitizer_status=$?
  trap - EXIT INT TERM
else
  (cd build && ctest --output-on-failure -j "$jobs" -L 'e2e|plain')
  sanitizer_build || sanitizer_status=$?
fi
cat "$sanitizer_log"
if [ "$sanitizer_status" -ne 0 ]; then
  echo "The sanitizer build failed (exit $sanitizer_status)." >&2
  exit "$sanitizer_status"
fi
sanitizer_tests() {
  (cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
     ctest --output-on-failure -j "$jobs" -L 'unit|integration')
}
# On four or more cores the fuzzing (two processes for a minute) runs beside those tests; on fewer
# it follows them.
if [ "$jobs" -ge 4 ]; then
  fuzz_log=build/fuzz.log
  set -m
  bash scripts/fuzz.sh 60 > "$fuzz_log" 2>&1 &
  fuzz_pid=$!
  set +m
  trap 'kill -- -$fuzz_pid 2>/dev/null || true' EXIT
  trap 'exit 130' INT TERM
  sanitizer_tests
  fuzz_status=0
  wait "$fuzz_pid" || fuzz_status=$?
  trap - EXIT INT TERM
  cat "$fuzz_log"
  exit "$fuzz_status"
fi
sanitizer_tests
bash scripts/fuzz.sh 60
