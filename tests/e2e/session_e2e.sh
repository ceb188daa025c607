#!/usr/bin/env bash
# End-to-end test of a connected session with the program's own routes, against Debian's
# Chromium:
#   session_e2e.sh BUILD_DIR
# Installs the pinned playwright-core from package-lock.json when it is missing (this needs the
# npm registry, so it happens before the namespace is made), then runs session_e2e.mjs in a
# private network namespace with only loopback, a private Xvfb and a private PulseAudio whose only
# sink is a null sink. The test stops what it starts by PID.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:?usage: session_e2e.sh BUILD_DIR}" && pwd)

if [ ! -d "$here/node_modules/playwright-core" ]; then
  (cd "$here" && npm ci --no-audit --no-fund --loglevel=error)
fi

export NODE_EXTRA_CA_CERTS="$build/test-ca/ca.pem"
export HOME="${TMPDIR:-/tmp}"
exec "$root/scripts/in-netns.sh" "$root/scripts/with-xvfb.sh" -screen 0 1280x720x24 -- \
  "$root/scripts/with-pulse.sh" node "$here/session_e2e.mjs" --build "$build"
