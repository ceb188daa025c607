#!/usr/bin/env bash
# Fuzzes the readers of what a technician sends (tests/fuzz: the control channel's messages, the
# offer, the explorer's requests, the file channel's messages and chunks) with clang's libFuzzer
# under ASan and UBSan, for a bounded time per target:
#
#   bash scripts/fuzz.sh [seconds per target, default 60]
#
# The targets run side by side, at most BZ_FUZZ_JOBS at a time (default: one per core), so each
# has a core for its whole time.
#
# Starts from the seed inputs in tests/fuzz/corpus (copied, so the repository stays as it is) and
# fails on the first crash, sanitizer report or broken parser promise; the input that did it is
# left in build-fuzz/findings/ to be turned into a test.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
dir=build-fuzz

launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S tests/fuzz -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++-16 "${launcher[@]}" >/dev/null
cmake --build "$dir" -j "$(bash scripts/build-jobs.sh)"

mkdir -p "$dir/findings"
# The targets fuzz side by side (one process each), so the stage takes its seconds once.
fuzz_one() {
  local target=$1 corpus_name=${1%_message}
  local work="$dir/corpus/$corpus_name"
  mkdir -p "$work"
  cp -n tests/fuzz/corpus/"$corpus_name"/* "$work"/
  "$dir/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=8192 -dict=tests/fuzz/"$corpus_name".dict -artifact_prefix="$dir/findings/" \
    -print_final_stats=1 "$work" 2>"$dir/fuzz_$target.log"
}
targets=(control_message offer explorer_request file_channel)
at_once=${BZ_FUZZ_JOBS:-$(nproc)}
[ "$at_once" -ge 1 ] || at_once=1
failed=0
for ((first = 0; first < ${#targets[@]}; first += at_once)); do
  batch=("${targets[@]:first:at_once}")
  pids=()
  for target in "${batch[@]}"; do
    echo "fuzz_$target: ${seconds} s"
    fuzz_one "$target" & pids+=($!)
  done
  for i in "${!batch[@]}"; do
    target=${batch[$i]}
    if ! wait "${pids[$i]}"; then
      tail -n 60 "$dir/fuzz_$target.log"; echo "fuzz_$target found a fault"; failed=1
    fi
    grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$dir/fuzz_$target.log" || true
  done
done
exit "$failed"
