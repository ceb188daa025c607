#!/usr/bin/env bash
# Inside the private network namespace of in-netns.sh, gives the namespace what a technician's
# computer has: a network interface with an address and a default route, then runs the command.
# Qt WebEngine gathers WebRTC candidates on the default route only (its pages get no media
# permission there), and a loopback-only namespace has none. The interface is one end of a veth
# pair whose other end is in the same namespace, with an address of the benchmarking range: what
# is sent to other addresses goes nowhere, and the namespace's own address stays on this machine.
#   with-test-lan.sh command [arguments…]
set -euo pipefail
[ $# -gt 0 ] || { echo "usage: $0 command…" >&2; exit 2; }
# Only ever inside the private namespace, and only once: never on the machine's own network.
if [ "${BZ_IN_NETNS:-}" != 1 ] || [ "$(ip -o link show | grep -vc ': lo:')" -ne 0 ]; then
  echo "with-test-lan.sh: only inside a fresh private network namespace (scripts/in-netns.sh)" >&2
  exit 2
fi
ip link add bzlan0 type veth peer name bzlan1
ip addr add 198.18.0.1/24 dev bzlan0
ip link set bzlan0 up
ip link set bzlan1 up
ip route add default via 198.18.0.254 dev bzlan0
exec "$@"
