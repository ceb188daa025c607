#!/usr/bin/env bash
# Installs what the build and the tests need, from Debian's packages. Idempotent and
# non-interactive; used by both README commands and by CI.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config
  # libraries
  libasio-dev nlohmann-json3-dev libcurl4-openssl-dev libssl-dev libcpp-httplib-dev
  # tests
  libgtest-dev libgmock-dev openssl curl iproute2 util-linux
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
