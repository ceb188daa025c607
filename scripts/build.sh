#!/usr/bin/env bash
# Configures and builds one target of one build directory:
#   build.sh <dir> <target> <jobs> [cmake arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1 target=$2 jobs=$3
shift 3
cmake -S . -B "$dir" -G Ninja "$@" >/dev/null
cmake --build "$dir" -j "$jobs" --target "$target"
