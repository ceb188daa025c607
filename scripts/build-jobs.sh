#!/usr/bin/env bash
# Prints how many compile jobs this machine can run at once: one per core, but no more than its
# available memory allows. The heaviest translation units (Qt WebEngine, Asio coroutines,
# GStreamer) take up to about 1.5 GB each at -O2, so a small machine neither swaps nor has a
# compiler killed. An argument sets aside that many MB for what runs beside the build. BZ_JOBS
# overrides the figure.
set -euo pipefail
if [ -n "${BZ_JOBS:-}" ]; then echo "$BZ_JOBS"; exit 0; fi
cores=$(nproc)
avail_kb=$(( $(awk '/^MemAvailable:/ {print $2}' /proc/meminfo) - ${1:-0} * 1024 ))
by_memory=$(( avail_kb / (1536 * 1024) ))
jobs=$(( cores < by_memory ? cores : by_memory ))
echo $(( jobs < 1 ? 1 : jobs ))
