#!/usr/bin/env bash
# Runs a command in a private network namespace that has only loopback, as an unprivileged user
# namespace where possible, so tests can listen on 127.0.0.1:443 without touching the machine.
#
# The namespace also has a mount namespace of its own whose /var/lib/xkb is an empty private
# tmpfs. An X server started with -displayfd picks its display number by binding an abstract
# socket, and abstract sockets belong to the network namespace: parallel namespaces all get
# display :0. The server compiles its keymap into /var/lib/xkb/server-<display>.xkm, reads it
# back and deletes it, so servers of parallel namespaces sharing that folder overwrite and delete
# each other's keymap ("XKB: Failed to compile keymap"). Display numbers are unique inside one
# namespace, so one folder per namespace is enough.
#
# With BZ_NETNS_AS_ROOT=1 (needs root) no user namespace is made: the command stays the machine's
# root and can act as other users (a test of the agent serving another user's desktop).
set -euo pipefail
if [ "${BZ_IN_NETNS:-}" = 1 ]; then
  exec "$@"
fi
user_namespace=-r
[ "${BZ_NETNS_AS_ROOT:-}" = 1 ] && user_namespace=
exec unshare $user_namespace -nm --propagation private env BZ_IN_NETNS=1 bash -c '
  set -e
  ip link set lo up
  if [ -d /var/lib/xkb ]; then mount -t tmpfs -o mode=0755,size=16m bz-xkb /var/lib/xkb; fi
  exec "$@"' bz-netns "$@"
