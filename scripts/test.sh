#!/usr/bin/env bash
# Runs every test: the end-to-end tests on a normal build (the program as it ships), the unit and
# integration tests under ASan+UBSan, and the readers of what a technician sends under libFuzzer
# (a minute each).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=$(nproc)
# A compiler cache takes files built with precompiled headers only with this sloppiness (their
# image's macros and time stamps are not part of what it hashes).
export CCACHE_SLOPPINESS=pch_defines,time_macros
# The sanitizer build compiles only what the unit and integration tests run (they are all its
# tests), with clang: at -O0 under the sanitizers it takes a third to two thirds of GCC's time and
# about half its memory per file (measured on our largest files).
sanitizer_configure() {
  cmake -S . -B build-asan -G Ninja -DBZ_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_UNITY_BUILD=ON -DBZ_GROUPED_TESTS=ON -DCMAKE_CXX_COMPILER=clang++-16 \
    -DBZ_PRECOMPILED_HEADERS=ON > /dev/null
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
# tests). Also tried, 8 cores: the fuzzers' build beside the two configures (no faster in all),
# and the normal configure alone with the other configure and the fuzzers' build beside the
# compilation (whose work grew by 40 %: 29 s slower).
sanitizer_configure &
configure_pid=$!
bash scripts/build.sh build all "$(bash scripts/build-jobs.sh)" -DCMAKE_UNITY_BUILD=ON \
  -DBZ_PLAIN_UNIT_TESTS=OFF
wait "$configure_pid"

# One stage after the other: run beside the end-to-end tests, even at the lowest priority, the
# sanitizer build slowed them by more than it took alone (8 cores: the tests alone 5 min 37 s,
# beside it 9 min to 9 min 47 s; the build alone 3 min 04 s). On four or more cores the fuzzing
# (four targets of a minute, two at a time) runs beside the sanitizer tests, on fewer after them
# (one target per core at a time); the tests' status is reported first.
e2e_status=0
e2e_tests || e2e_status=$?
sanitizer_build
tests_status=0 fuzz_status=0
if [ "$jobs" -lt 4 ]; then
  sanitizer_tests || tests_status=$?
  bash scripts/fuzz.sh 60 || fuzz_status=$?
else
  fuzz_log=build/fuzz.log
  BZ_FUZZ_JOBS=2 bash scripts/fuzz.sh 60 > "$fuzz_log" 2>&1 &
  fuzz_pid=$!
  sanitizer_tests || tests_status=$?
  wait "$fuzz_pid" || fuzz_status=$?
  cat "$fuzz_log"
fi
# The failed end-to-end checks again at the very end, where a shortened log still shows them:
# each FAIL line, how its processes ended, and any crash report in their logs.
if [ "$e2e_status" -ne 0 ]; then
  echo "== Failed end-to-end checks:"
  awk '/^[0-9]+\/[0-9]+ Test: / { test = $3 }
       /^FAIL |^child .* exit |free\(\)|double free|corrupted|Segmentation fault|AddressSanitizer|terminate called/ {
         print test ": " substr($0, 1, 400) }' build/Testing/Temporary/LastTest.log || true
  exit "$e2e_status"
fi
[ "$tests_status" -eq 0 ] || exit "$tests_status"
exit "$fuzz_status"
