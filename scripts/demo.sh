#!/usr/bin/env bash
# The main job: builds the program, starts the local support server in a private network
# namespace (so nothing on the machine is touched), shows that it answers over HTTPS with the
# test CA, runs a whole support session on this machine (the host under a private Xvfb, Debian's
# Chromium as the technician; the technician's view is saved under build/demo/), runs the program
# in the modes that change nothing on this machine (the service mode started by hand, the blanking
# self-test, the updater's version question), and then the windowed application itself: a host
# and a technician instance on one screen, connected through the product's own pages (screenshots
# of both sides under build/demo/).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh demo
# A unity build, as scripts/test.sh makes it (cmake/BzWarnings.cmake).
cmake -S . -B build -G Ninja -DCMAKE_UNITY_BUILD=ON >/dev/null
# Only what the demo runs: the program, the local support server, the host tool, the test
# picture, and the D-Bus stand-ins and tray driver of the windowed part. scripts/test.sh builds the
# rest in the same directory and reuses these.
cmake --build build -j "$(bash scripts/build-jobs.sh)" --target BrisundalZuza bz-support-server \
  bz-host bz-frame-counter bz_dbus_standins bz_tray_menu
# The technician's browser is driven by playwright-core and the windowed application's pages
# through ws, both pinned by tools/technician's package-lock; npm needs the registry, so this
# happens before the namespace is made.
for module in playwright-core ws; do
  if [ ! -d "tools/technician/node_modules/$module" ]; then
    (cd tools/technician && npm ci --no-audit --no-fund --loglevel=error)
    break
  fi
done
exec scripts/in-netns.sh bash scripts/demo-inner.sh
