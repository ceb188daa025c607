#!/usr/bin/env bash
# The windowed application in the demo (demo-app.mjs), run inside the demo's network namespace
# while the local support server serves: the namespace gets a network interface and a default
# route as a computer has (with-test-lan.sh; the engine's WebRTC needs one), then a private
# 1400×1000 Xvfb and a private D-Bus session.
#   demo-app.sh BUILD_DIR OUT_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(realpath "$1")
out=$2
export NODE_EXTRA_CA_CERTS="$build/test-ca/ca.pem"
# The private message bus cannot raise its descriptor limit inside the namespace and says so
# ("Failed to set fd limit"); that is expected there and harmless, so the line is left out.
exec scripts/with-test-lan.sh scripts/with-xvfb.sh -screen 0 1400x1000x24 -- \
  dbus-run-session -- node scripts/demo-app.mjs --build "$build" --out "$out" \
  2> >(grep -v --line-buffered 'Failed to set fd limit' >&2)
