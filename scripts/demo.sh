#!/usr/bin/env bash
# The main job: builds the program, starts the local support server in a private network
# namespace (so nothing on the machine is touched), shows that it answers over HTTPS with the
# test CA, and runs the program in the modes this build has.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)"
exec scripts/in-netns.sh bash scripts/demo-inner.sh
