#!/usr/bin/python3
# Inside a private GNOME Wayland session with XWayland (scripts/with-mutter.sh --xwayland): a native
# Wayland window fills the screen, the host's overlay window is shown on XWayland above it, and
# the compositor's own screen cast (a remote-desktop session with its linked screen cast, read
# from PipeWire) must show the overlay's pixels over the window's colour. For the drawing overlay,
# a click on the stroke, sent through the same remote-desktop session, must reach the window
# beneath.
#
#   overlay_cast_test.py HOLD_TOOL CLICK_WINDOW cizim|cubuk
#
# With BZ_SCREENSHOT_DIR set, the cast's picture with the overlay is saved there as
# wayland-cizim.png or wayland-cubuk.png.
import glob, os, shutil, subprocess, sys, tempfile, threading, time, queue

from gi.repository import GLib

W, H = 1280, 720
WINDOW = (0x33, 0x66, 0xCC)
RED = (230, 30, 40)

from child_lines import Child, fail

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts"))
from mutter_bus import bus, call, first_monitor_connector

RD, SC = "org.gnome.Mutter.RemoteDesktop", "org.gnome.Mutter.ScreenCast"

def start_cast():
    (rd,) = call(RD, "/org/gnome/Mutter/RemoteDesktop", RD, "CreateSession", None, "(o)")
    (sid,) = call(RD, rd, "org.freedesktop.DBus.Properties", "Get",
                  GLib.Variant("(ss)", (RD + ".Session", "SessionId")), "(v)")
    (sc,) = call(SC, "/org/gnome/Mutter/ScreenCast", SC, "CreateSession",
                 GLib.Variant("(a{sv})", ({"remote-desktop-session-id": GLib.Variant("s", sid)},)),
                 "(o)")
    connector = first_monitor_connector()
    (stream,) = call(SC, sc, SC + ".Session", "RecordMonitor",
                     GLib.Variant("(sa{sv})", (connector, {"cursor-mode": GLib.Variant("u", 2)})),
                     "(o)")
    node = {}
    def added(conn, sender, path, iface, signal, params, data):
        node["id"] = params.unpack()[0]
    bus.signal_subscribe(SC, SC + ".Stream", "PipeWireStreamAdded", stream, None, 0, added, None)
    call(RD, rd, RD + ".Session", "Start", None, "()")
    ctx = GLib.MainContext.default()
    end = time.time() + 10
    while "id" not in node and time.time() < end:
        ctx.iteration(False)
        time.sleep(0.01)
    if "id" not in node:
        fail("ekran yayını PipeWire akışı vermedi")
    return rd, stream, node["id"]

class Pictures:
    """One consumer of the cast for the whole test, writing every picture as W×H RGB. The
    compositor also places absolute pointer motion on a stream only while it has a consumer."""
    def __init__(self, node, folder):
        self.folder = folder
        self.p = subprocess.Popen(
            ["gst-launch-1.0", "-q", "pipewiresrc", f"path={node}", "!", "videoconvert", "!",
             f"video/x-raw,format=RGB,width={W},height={H}", "!", "multifilesink",
             f"location={folder}/f%08d.rgb", "max-files=4"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    def newest(self):
        """The newest whole picture, or None."""
        for name in sorted(os.listdir(self.folder), reverse=True):
            try:
                data = open(os.path.join(self.folder, name), "rb").read()
            except FileNotFoundError:
                continue
            if len(data) == W * H * 3:
                return data
        return None
    def stop(self):
        self.p.terminate()
        try:
            self.p.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.p.kill()
            self.p.wait()

def pixel(data, x, y):
    i = (y * W + x) * 3
    return tuple(data[i:i + 3])

def near(a, b, tolerance=12):
    return all(abs(p - q) <= tolerance for p, q in zip(a, b))

def picture_where(pictures, checks, limit=20):
    """Waits until every (x, y, colour) of `checks` holds in one picture; the last picture."""
    end = time.time() + limit
    data = None
    while time.time() < end:
        data = pictures.newest()
        if data and all(near(pixel(data, x, y), c) for x, y, c in checks):
            return data, True
        time.sleep(0.05)
    return data, False

def save_png(raw, path):
    subprocess.run(["gst-launch-1.0", "-q", "filesrc", f"location={raw}",
                    f"blocksize={W * H * 3}", "!",
                    f"video/x-raw,format=RGB,width={W},height={H},framerate=1/1", "!",
                    "videoconvert", "!", "pngenc", "!", "filesink", f"location={path}"],
                   check=False, timeout=20)

def click(rd, stream, window, x, y):
    """A left click at (x, y) of the stream; the window beneath must report it there."""
    session = RD + ".Session"
    def at(line, want_x, want_y):
        parts = line.split()
        return len(parts) == 3 and abs(int(parts[1]) - want_x) <= 3 and abs(int(parts[2]) - want_y) <= 3
    # The compositor can drop motion that comes while it is still setting the stream's device up:
    # move until the window has seen the pointer there.
    arrived = False
    for attempt in range(20):
        for dx in (-1, 0):
            call(RD, rd, session, "NotifyPointerMotionAbsolute",
                 GLib.Variant("(sdd)", (stream, float(x + dx), float(y))), "()")
        if window.wait_line(lambda l: l.startswith("hareket ") and at(l, x, y), 0.5):
            arrived = True
            break
    if not arrived:
        fail(f"imleç {x},{y} noktasına gelmedi")
    call(RD, rd, session, "NotifyPointerButton", GLib.Variant("(ib)", (272, True)), "()")
    call(RD, rd, session, "NotifyPointerButton", GLib.Variant("(ib)", (272, False)), "()")
    line = window.wait_line(lambda l: l.startswith("tik "), 10)
    if not line:
        fail(f"{x},{y} noktasına tıklama alttaki pencereye ulaşmadı")
    if not at(line, x, y):
        fail(f"tıklama yanlış yerde: {line} (beklenen {x},{y})")
    print(f"tıklama alttaki pencereye ulaştı ({line})", flush=True)

def bar_shown(data):
    """The bar's strip at the top centre differs from the window's colour; the middle and the
    bottom corners do not (a cast picture the compositor had not wholly drawn is not taken)."""
    return any(not near(pixel(data, x, y), WINDOW)
               for x in range(W // 2 - 100, W // 2 + 100, 10) for y in range(2, 40, 4)) \
        and all(near(pixel(data, x, y), WINDOW)
                for x, y in ((W // 2, H // 2), (20, H - 20), (W - 20, H - 20)))

def main():
    hold_tool, click_tool, mode = sys.argv[1:4]
    if not os.environ.get("DISPLAY"):
        fail("XWayland'ın DISPLAY değeri yok (with-mutter.sh --xwayland)")
    if not os.environ.get("XAUTHORITY"):
        # XWayland admits only holders of mutter's cookie; in a desktop session XAUTHORITY names
        # it, here it is found in the runtime folder.
        cookies = glob.glob(os.path.join(os.environ["XDG_RUNTIME_DIR"], ".mutter-Xwaylandauth.*"))
        if not cookies:
            fail("XWayland'ın yetki dosyası bulunamadı")
        os.environ["XAUTHORITY"] = cookies[0]
    work = tempfile.mkdtemp()
    shots = os.environ.get("BZ_SCREENSHOT_DIR", work)
    os.makedirs(shots, exist_ok=True)

    native_env = dict(os.environ, QT_QPA_PLATFORM="wayland")
    native_env.pop("DISPLAY", None)
    window = Child([click_tool], native_env)
    overlay = None
    pictures = None
    try:
        if not window.wait_line(lambda l: l == "hazir", 20):
            fail("yerel Wayland penceresi açılmadı")
        rd, stream, node = start_cast()
        pictures = Pictures(node, work)
        data, shown = picture_where(pictures, [(W // 2, H // 2, WINDOW), (20, H - 20, WINDOW)])
        if not shown:
            fail("yerel pencerenin rengi yayında görünmüyor (orta "
                 f"{pixel(data, W // 2, H // 2) if data else 'resim yok'})")
        # The window takes clicks of the remote-desktop session before any overlay is there.
        click(rd, stream, window, W // 8, H // 4)

        args = [hold_tool, "cizim", str(W), str(H)] if mode == "cizim" else [hold_tool, "cubuk"]
        overlay = Child(args, dict(os.environ))
        if overlay.wait_line(lambda l: l in ("hazir", "yok"), 20) != "hazir":
            fail("katman penceresi XWayland üzerinde açılamadı")
        if mode == "cizim":
            # The stroke runs across the middle from W/4 to 3W/4; elsewhere the window shows.
            data, shown = picture_where(pictures, [(W // 2, H // 2, RED), (W // 3, H // 2, RED),
                                                   (W // 2, H // 4, WINDOW),
                                                   (W // 8, H // 2, WINDOW)])
        else:
            end = time.time() + 20
            data, shown = None, False
            while time.time() < end and not shown:
                data = pictures.newest()
                shown = bool(data) and bar_shown(data)
                time.sleep(0.05)
        if data:
            raw = os.path.join(work, "shot.rgb")
            with open(raw, "wb") as f:
                f.write(data)
            save_png(raw, os.path.join(shots, f"wayland-{mode}.png"))
        if not shown:
            fail("katman yayında görünmüyor")
        print(f"katman yayında görünüyor ({mode})", flush=True)
        if mode == "cizim":
            # Off the stroke, then on it: the overlay takes neither.
            for x, y in ((W // 8, H // 4), (W // 2, H // 2)):
                click(rd, stream, window, x, y)
    finally:
        if overlay:
            overlay.stop()
        window.stop()
        if pictures:
            pictures.stop()
        shutil.rmtree(work, ignore_errors=True)
    print("tamam", flush=True)

main()
