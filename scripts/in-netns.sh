#!/usr/bin/env bash
# Runs a command in a private network namespace that has only loopback, as an unprivileged user
# namespace where possible, so tests can listen on 127.0.0.1:443 without touching the machine.
set -euo pipefail
if [ "${BZ_IN_NETNS:-}" = 1 ]; then
  exec "$@"
fi
exec unshare -rn env BZ_IN_NETNS=1 bash -c 'ip link set lo up && exec "$@"' bz-netns "$@"
