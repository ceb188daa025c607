#!/usr/bin/env bash
# Fuzzes the parsers of what the technician and the server send (tests/fuzz) with clang's
# libFuzzer under ASan and UBSan, for a bounded time per target:
#
#   bash scripts/fuzz.sh [seconds per target, default 60]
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
cmake -S tests/fuzz -B "$dir" -G Ninja -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" >/dev/null
cmake --build "$dir" -j "$(bash scripts/build-jobs.sh)"

mkdir -p "$dir/findings"
for target in control_message offer; do
  corpus_name=${target%_message}
  work="$dir/corpus/$corpus_name"
  mkdir -p "$work"
  cp -n tests/fuzz/corpus/"$corpus_name"/* "$work"/
  echo "fuzz_$target: ${seconds} s"
  "$dir/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=8192 -dict=tests/fuzz/"$corpus_name".dict -artifact_prefix="$dir/findings/" \
    -print_final_stats=1 "$work" 2>"$dir/fuzz_$target.log" ||
    { tail -n 60 "$dir/fuzz_$target.log"; echo "fuzz_$target found a fault"; exit 1; }
  grep -E '^stat::number_of_executed_units|^stat::peak_rss_mb' "$dir/fuzz_$target.log" || true
done
