#!/usr/bin/env bash
# The demo's support session (demo-session.mjs) under a private 1280×720 Xvfb and a private
# PulseAudio; run inside the demo's network namespace while the local support server serves.
#   demo-session.sh BUILD_DIR OUT_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "$1")
out=$2
export NODE_EXTRA_CA_CERTS="$build/test-ca/ca.pem"
exec scripts/with-xvfb.sh -screen 0 1280x720x24 -- scripts/with-pulse.sh \
  node scripts/demo-session.mjs --build "$build" --out "$out"
