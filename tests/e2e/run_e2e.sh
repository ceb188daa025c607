#!/usr/bin/env bash
# Runs one end-to-end script against Debian's Chromium:
#   run_e2e.sh BUILD_DIR SCRIPT.mjs [--pulse]
# Needs playwright-core installed by install_node_modules.sh (the tests' set-up). Runs the script
# in a private network namespace with only loopback and a private 1280×720 Xvfb; with --pulse
# also a private PulseAudio whose only sink is a null sink. The scripts stop what they start by
# PID.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
usage="usage: run_e2e.sh BUILD_DIR SCRIPT.mjs [--pulse]"
build=$(cd "${1:?$usage}" && pwd)
script="$here/${2:?$usage}"
sound=()
[ "${3:-}" = --pulse ] && sound=("$root/scripts/with-pulse.sh")

[ -d "$here/node_modules/playwright-core" ] ||
  { echo "playwright-core is missing: run $here/install_node_modules.sh" >&2; exit 1; }

export NODE_EXTRA_CA_CERTS="$build/test-ca/ca.pem"
export HOME="${TMPDIR:-/tmp}"
exec "$root/scripts/in-netns.sh" "$root/scripts/with-xvfb.sh" -screen 0 1280x720x24 -- \
  "${sound[@]}" node "$script" --build "$build"
