#!/usr/bin/python3
# Inside a private GNOME Wayland session with XWayland (scripts/with-mutter.sh --xwayland): a
# window on the Qt platform the windowed application picks, covered by a native Wayland window
# that took the focus, must come back to the front with the focus when it asks, as the
# application's main window does for the approval card.
#
#   activation_test.py ACTIVATION_PROBE CLICK_WINDOW
import glob, os, queue, subprocess, sys, threading, time

from child_lines import Child, fail

def main():
    probe_tool, click_tool = sys.argv[1:3]
    if not os.environ.get("XAUTHORITY"):
        cookies = glob.glob(os.path.join(os.environ["XDG_RUNTIME_DIR"], ".mutter-Xwaylandauth.*"))
        if not cookies:
            fail("XWayland'ın yetki dosyası bulunamadı")
        os.environ["XAUTHORITY"] = cookies[0]
    env = dict(os.environ)
    env.pop("QT_QPA_PLATFORM", None)
    probe = Child([probe_tool], env)
    cover = None
    try:
        platform = probe.wait_line(lambda l: l.startswith("platform "), 20)
        if platform != "platform xcb":
            fail(f"uygulama XWayland'ı seçmedi: {platform}")
        if not probe.wait_line(lambda l: l == "odak var", 20):
            fail("sınama penceresi odağı hiç almadı")
        native = dict(os.environ, QT_QPA_PLATFORM="wayland")
        native.pop("DISPLAY", None)
        cover = Child([click_tool], native)
        if not cover.wait_line(lambda l: l == "hazir", 20):
            fail("yerel Wayland penceresi açılmadı")
        if not probe.wait_line(lambda l: l == "odak yok", 20):
            fail("yerel pencere odağı almadı")
        probe.p.stdin.write("one\n")
        probe.p.stdin.flush()
        answer = probe.wait_line(lambda l: l.startswith("one etkin "), 20)
        if answer != "one etkin 1":
            fail(f"pencere öne gelmedi: {answer}")
        print("pencere öne geldi ve odağı aldı", flush=True)
    finally:
        if cover:
            cover.stop()
        probe.stop()
    print("tamam", flush=True)

main()
