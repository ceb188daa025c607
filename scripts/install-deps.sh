#!/usr/bin/env bash
# Installs what the build and the tests need, from Debian's packages. Idempotent and
# non-interactive; used by both README commands and by CI.
set -euo pipefail

packages=(
  # build (lld links in a third of the default linker's time)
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
  # by comparing it with the cursor theme's images, read with libXcursor; Adwaita is the theme
  # GNOME draws with
  libxcursor-dev adwaita-icon-theme
  # Wayland tests: a private headless GNOME compositor with PipeWire and WirePlumber
  # (scripts/with-mutter.sh, which asks the bus with dbus-send and serves the keymap from a
  # stand-in written with python3-gi) and a native Qt test window
  mutter pipewire wireplumber dbus-bin python3-gi qt6-wayland
  # the host's overlays (drawing, connection bar) on GNOME's Wayland session are X windows on the
  # compositor's XWayland; their test reads the compositor's screen cast with pipewiresrc
  xwayland gstreamer1.0-pipewire
  # the Wayland clipboard test: wl-copy and wl-paste are the other program on the clipboard
  wl-clipboard
  # the host on Wayland desktops without GNOME's remote-desktop interface goes through the desktop
  # portal; its test runs the portal with its GNOME backend, whose dialog it answers
  # (scripts/with-portal.sh)
  xdg-desktop-portal xdg-desktop-portal-gnome
  # bz-frame-counter (session benchmarks, demo) paints in a native Wayland window on GNOME's
  # Wayland session: the Wayland client library and the window-role protocol (xdg-shell)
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
  # Qt's own dialogs (the file dialog of "Dosya gönder") in Turkish
  qt6-translations-l10n
  # the windowed application's test on a desktop without a system tray runs GNOME's window
  # manager on the test display
  mutter
  # the pages' symbols (the help requests' heading, the invitation note) are colour emoji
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
  # end-to-end tests: Debian's Chromium driven by playwright-core (tests/e2e, installed there by
  # npm from its package-lock); Node.js and npm are added below when the machine has none
  chromium
  # ffprobe reads the recordings the remote view saves; xrandr splits the test screen into two
  # monitors
  ffmpeg x11-xserver-utils
  # tests
  libgtest-dev libgmock-dev openssl curl iproute2 util-linux
  # signed updates: development builds trust a minisign key made at configure time, and the
  # update tests sign their files with the minisign tool
  minisign
  # display tests run under Xvfb and decode the encoded stream with FFmpeg's H.264 decoder; the
  # lock-state test runs a private D-Bus daemon
  xvfb libavcodec-dev dbus-daemon
  # the clipboard (CLIPBOARD selection over XCB, owner changes through XFixes); its tests use
  # xclip as the other program on the display
  xclip
  # the machine service: its unit is checked with systemd-analyze; the main window's service
  # commands elevate through pkexec
  systemd pkexec
  # sound tests run a private PulseAudio server with a null sink; pactl tells when it is up
  pulseaudio pulseaudio-utils
  # the agent with the console user's own sound server: its tests run PipeWire with its
  # PulseAudio server and session manager, as GNOME's session does, besides PulseAudio
  pipewire pipewire-pulse wireplumber
  # the service at the login screen: its test's agent stand-in asks the greeter's X server
  # whether it is let in (xdpyinfo)
  x11-utils
  # the virtual printer: CUPS with its filters (a PDF passes unchanged, other documents become
  # PDF); its tests run a private cupsd of their own
  cups cups-client
  # fuzzing of the message, input, stroke and offer parsers (scripts/fuzz.sh): clang's libFuzzer
  clang libclang-rt-14-dev
  # benchmarks (Google Benchmark; libyuv as the speed reference of the colour conversion; the
  # session benchmark's reference pipeline runs x264enc from plugins-ugly under gst-launch-1.0)
  libbenchmark-dev libyuv-dev gstreamer1.0-plugins-ugly gstreamer1.0-tools
)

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
