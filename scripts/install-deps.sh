#!/usr/bin/env bash
# Installs what the build and the tests need, from Debian's packages. Idempotent and
# non-interactive; used by both README commands and by CI.
#   install-deps.sh demo   only what scripts/demo.sh needs: configure the whole tree as the tests
#                          do (so scripts/test.sh reuses the demo's build), build the demo's
#                          targets and run the demo
#   install-deps.sh        everything: the demo's set and the tests', fuzzing's and benchmarks'
set -euo pipefail

demo_packages=(
  # build (lld links in a third of the default linker's time; configure picks it when present,
  # and the tests reuse the demo's configuration, so the demo installs it too)
  cmake ninja-build g++ pkg-config lld
  # libraries
  libasio-dev nlohmann-json3-dev libcurl4-openssl-dev libssl-dev libcpp-httplib-dev
  # screen capture and encoding: X screen, cursor, monitors and damage over XCB, H.264 by
  # x264, logind's lock state over sd-bus
  libx264-dev libxcb1-dev libxcb-shm0-dev libxcb-randr0-dev libxcb-xfixes0-dev libxcb-damage0-dev
  libsystemd-dev
  # the technician's keyboard and mouse: injected through the X test extension over XCB
  libxcb-xtest0-dev
  # GNOME on Wayland: the compositor's screen-cast streams are read from PipeWire (libpipewire);
  # its remote-desktop session is reached over sd-bus (libsystemd above)
  libpipewire-0.3-dev libspa-0.2-dev
  # the cursor's shape on GNOME Wayland: the streams send the sprite as a bitmap, which is named
  # by comparing it with the cursor theme's images, read with libXcursor
  libxcursor-dev
  # bz-frame-counter (the demo's host picture, session benchmarks) paints in a native Wayland
  # window on GNOME's Wayland session: the Wayland client library and the window-role protocol
  # (xdg-shell)
  libwayland-dev wayland-protocols
  # the drawing overlay: an X window shaped to its painted pixels (SHAPE extension over XCB)
  libxcb-shape0-dev
  # screen blanking: the local keyboards and mice disabled through XInput2 over XCB (the monitors
  # are darkened through RandR's gamma ramps, above)
  libxcb-xinput-dev
  # the connection bar: its texts drawn with the desktop's sans-serif font (fontconfig, FreeType),
  # the keyboard's layout for its edit field (xkbcommon over XCB's XKB)
  libfontconfig-dev libfreetype-dev libxkbcommon-x11-dev
  # the windowed application: Qt 6 widgets, WebEngine (its own Chromium) with WebChannel, D-Bus
  # for the tray and notifications; pages brotli-compressed at build time, decoded at run time
  qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-webengine-dev-tools qt6-webchannel-dev
  libqt6webenginecore6-bin libbrotli-dev fonts-dejavu-core
  # the pages' symbols (the help requests' heading, the invitation note) are colour emoji; the
  # demo's screenshots show them
  fonts-noto-color-emoji
  # the technician's documents open with the desktop's application for their type (GIO)
  libglib2.0-dev
  # WebRTC: GStreamer's webrtcbin (plugins-bad) with libnice, appsrc/appsink, RTP payloaders,
  # H.264 parser, DTLS/SRTP/SCTP
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstreamer-plugins-bad1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-nice
  # sound: system sound captured from the default sink's monitor and the technician's
  # microphone played, both over PulseAudio; Opus encoding and decoding; WebRTC's audio
  # processing module cancels the played microphone out of the captured sound
  libpulse-dev libopus-dev libwebrtc-audio-processing-dev
  # the explorer sorts and compares names by Unicode's full lower-case mapping (ICU)
  libicu-dev
  # development builds make their test CA (openssl) and trust a minisign key made at configure
  # time (the update tests also sign their files with the minisign tool)
  openssl minisign
  # configure also sets up the tests, as scripts/test.sh builds in the demo's build folder:
  # GoogleTest, and FFmpeg's H.264 decoder with which the display tests decode the stream
  libgtest-dev libgmock-dev libavcodec-dev
  # the demo's run: the local support server in a private network namespace (util-linux's
  # unshare, iproute2's ip), a request to it with curl, the host's screen on Xvfb (xsetroot and
  # xrandr prepare the blanking self-test's screen), its sound on a private PulseAudio (pactl
  # tells when it is up, paplay plays the tone), the windowed application on a private D-Bus
  # session (dbus-run-session; dbus-send asks it for the tray's stand-ins)
  util-linux iproute2 curl xvfb x11-xserver-utils pulseaudio pulseaudio-utils dbus-daemon dbus-bin
  # the technician: Debian's headless Chromium (the same engine without the browser's own
  # windows, which cost a headless run more than the pages themselves) driven by playwright-core
  # (tools/technician and tests/e2e, installed there by npm from their package-locks); Node.js and
  # npm are added below when the machine has none
  chromium-headless-shell
)

# Only for the tests (scripts/test.sh), fuzzing and benchmarks, and for what the program uses
# where the demo does not go (GNOME's Wayland session, the machine service, Qt's dialogs).
test_packages=(
  # the cursor theme GNOME draws with (Adwaita): the cursor's shape on GNOME Wayland is named by
  # comparing the sprite with its images, and the cursor tests read it
  adwaita-icon-theme
  # Wayland tests: a private headless GNOME compositor with PipeWire and WirePlumber
  # (scripts/with-mutter.sh, which serves the keymap from a stand-in written with python3-gi) and
  # a native Qt test window; the windowed application's test on a desktop without a system tray
  # runs GNOME's window manager on the test display
  mutter pipewire wireplumber python3-gi qt6-wayland
  # GNOME Shell itself (gnome-shell --headless), the compositor of a Debian user's GNOME session:
  # the agent's unattended test runs against it as well as against bare mutter
  gnome-shell
  # the host's overlays (drawing, connection bar) on GNOME's Wayland session are X windows on the
  # compositor's XWayland; their test reads the compositor's screen cast with pipewiresrc
  xwayland gstreamer1.0-pipewire
  # the Wayland clipboard test: wl-copy and wl-paste are the other program on the clipboard
  wl-clipboard
  # the host on Wayland desktops without GNOME's remote-desktop interface goes through the desktop
  # portal; its test runs the portal with its GNOME backend, whose dialog it answers
  # (scripts/with-portal.sh)
  xdg-desktop-portal xdg-desktop-portal-gnome
  # Qt's own dialogs (the file dialog of "Dosya gönder") in Turkish; the demo opens none
  qt6-translations-l10n
  # ffprobe reads the recordings the remote view saves (end-to-end tests)
  ffmpeg
  # the clipboard (CLIPBOARD selection over XCB, owner changes through XFixes); its tests use
  # xclip as the other program on the display
  xclip
  # the machine service: its unit is checked with systemd-analyze; the main window's service
  # commands elevate through pkexec
  systemd pkexec
  # the agent with the console user's own sound server: its tests run PipeWire with its
  # PulseAudio server and session manager, as GNOME's session does, besides PulseAudio
  pipewire-pulse
  # the service at the login screen: its test's agent stand-in asks the greeter's X server
  # whether it is let in (xdpyinfo)
  x11-utils
  # the virtual printer: CUPS with its filters (a PDF passes unchanged, other documents become
  # PDF); its tests run a private cupsd of their own
  cups cups-client
  # the sanitizer build of the unit and integration tests and the fuzzing of the message, input,
  # stroke and offer parsers (scripts/fuzz.sh): clang 16 with its sanitizer and libFuzzer
  # libraries, and LLVM's symbolizer, which names the functions in the sanitizers' reports
  clang-16 libclang-rt-16-dev llvm-16
  # benchmarks (Google Benchmark; libyuv as the speed reference of the colour conversion; the
  # session benchmark's reference pipeline runs x264enc from plugins-ugly under gst-launch-1.0)
  libbenchmark-dev libyuv-dev gstreamer1.0-plugins-ugly gstreamer1.0-tools
)

case "${1:-}" in
  demo) packages=("${demo_packages[@]}") ;;
  "") packages=("${demo_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: $0 [demo]" >&2; exit 2 ;;
esac

# A machine that already has Node.js (e.g. from nodesource) keeps it: Debian's npm would clash.
command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)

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
