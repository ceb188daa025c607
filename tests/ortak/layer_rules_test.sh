#!/usr/bin/env bash
# The layer check itself: on a small tree it passes while every include goes downwards, and it
# fails, naming the file, on each planted wrong-way include and on a link-cycle workaround.
#   layer_rules_test.sh CHECK_SCRIPT
set -euo pipefail
check=${1:?usage: layer_rules_test.sh CHECK_SCRIPT}
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
failed=0

# A tree that keeps the rules: ortak, workers that include only workers below them (the capture
# the desktop, the desktop the connection's shared values), a tool front that sees the session
# only through the channels' interface, the session, the adapter, the root.
make_tree() {
  rm -rf "$tree/src" "$tree/CMakeLists.txt"
  mkdir -p "$tree"/src/{ortak,ev/ses,ev/kanal,ev/mod,ev/gezgin,ev/webrtc,ev/host,main}
  mkdir -p "$tree"/src/ev/{baglanti,masaustu,cekirdek}
  echo '#include <vector>' > "$tree/src/ortak/queue.h"
  echo '#include "ortak/queue.h"' > "$tree/src/ev/baglanti/screen_entry.h"
  echo '#include "ev/baglanti/screen_entry.h"' > "$tree/src/ev/masaustu/session.h"
  printf '#include "ev/masaustu/session.h"\n#include "ev/baglanti/screen_entry.h"\n' \
    > "$tree/src/ev/cekirdek/capture_types.h"
  echo '#include "ortak/queue.h"' > "$tree/src/ev/ses/capture.cpp"
  printf '#include "ev/ses/capture.h"\n#include "ortak/queue.h"\n' > "$tree/src/ev/mod/session.cpp"
  echo '#include "ortak/queue.h"' > "$tree/src/ev/kanal/channel_session.h"
  echo '#include "ev/kanal/channel_session.h"' > "$tree/src/ev/gezgin/front.cpp"
  printf '#include <gst/gst.h>\n#include "ev/mod/session.h"\n' > "$tree/src/ev/webrtc/link.cpp"
  printf '#include "ev/webrtc/link.h"\n#include "ev/mod/session.h"\n' > "$tree/src/ev/host/root.cpp"
  echo 'add_library(x STATIC a.cpp)' > "$tree/CMakeLists.txt"
}

expect_pass() {
  if ! out=$("$check" "$tree" 2>&1); then
    echo "FAIL the check refused a tree that keeps the rules:"; echo "$out"; failed=1
  else
    echo "PASS a tree that keeps the rules"
  fi
}

# expect_fail NAME FILE LINE [NAMED]: FILE gets LINE; the check must fail and name NAMED (FILE).
expect_fail() {
  local name=$1 file=$2 line=$3 named=${4:-$2} out status=0
  make_tree
  mkdir -p "$(dirname "$tree/$file")"
  echo "$line" >> "$tree/$file"
  out=$("$check" "$tree" 2>&1) || status=$?
  if [ "$status" -ne 0 ] && grep -q "$named" <<<"$out"; then
    echo "PASS $name"
  else
    echo "FAIL $name (exit $status):"; echo "$out"; failed=1
  fi
}

make_tree
expect_pass
expect_fail "a worker includes the session record" src/ev/ses/capture.cpp '#include "ev/mod/support_session.h"'
expect_fail "ortak includes a worker" src/ortak/queue.h '#include "ev/ses/capture.h"'
expect_fail "the session includes the adapter" src/ev/mod/session.cpp '#include "ev/webrtc/link.h"'
expect_fail "the session includes GStreamer" src/ev/mod/session.cpp '#include <gst/gst.h>'
expect_fail "a tool front includes the session" src/ev/gezgin/front.cpp '#include "ev/mod/support_session.h"'
expect_fail "the control channel includes the session" src/ev/denetim/control_channel.cpp '#include "ev/mod/peer_link_state.h"'
expect_fail "a tool front includes the adapter" src/ev/gezgin/front.cpp '#include "ev/webrtc/link.h"'
expect_fail "the adapter includes the root" src/ev/webrtc/link.cpp '#include "ev/host/root.h"'
expect_fail "the desktop includes the capture" src/ev/masaustu/session.h '#include "ev/cekirdek/capture_types.h"'
expect_fail "two workers of one tier include each other" src/ev/cekirdek/capture_types.h '#include "ev/giris/input_sink.h"'
expect_fail "a worker folder without its place in the order" src/ev/yeni/a.cpp '#include "ortak/queue.h"' \
  src/ev/yeni/
expect_fail "a link-cycle workaround" src/ev/mod/CMakeLists.txt 'set_property(TARGET x PROPERTY LINK_INTERFACE_MULTIPLICITY 3)'
exit "$failed"
