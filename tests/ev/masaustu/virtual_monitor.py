#!/usr/bin/python3
# Adds a monitor to the running GNOME compositor for as long as it runs: a screen cast of a
# virtual monitor (org.gnome.Mutter.ScreenCast RecordVirtual), which the compositor lays out as
# one more monitor while something reads its stream (GStreamer's pipewiresrc here, at WxH).
# Prints "hazir" once the stream runs; on SIGTERM the cast stops and the monitor goes.
#   virtual_monitor.py WIDTH HEIGHT
import os, signal, subprocess, sys, time

from gi.repository import GLib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts"))
from mutter_bus import bus, call

SC = "org.gnome.Mutter.ScreenCast"


def main():
    width, height = int(sys.argv[1]), int(sys.argv[2])
    (session,) = call(SC, "/org/gnome/Mutter/ScreenCast", SC, "CreateSession",
                      GLib.Variant("(a{sv})", ({},)), "(o)")
    (stream,) = call(SC, session, SC + ".Session", "RecordVirtual",
                     GLib.Variant("(a{sv})", ({"cursor-mode": GLib.Variant("u", 1)},)), "(o)")
    node = {}

    def added(conn, sender, path, iface, signal_name, params, data):
        node["id"] = params.unpack()[0]

    bus.signal_subscribe(SC, SC + ".Stream", "PipeWireStreamAdded", stream, None, 0, added, None)
    call(SC, session, SC + ".Session", "Start", None, "()")
    context = GLib.MainContext.default()
    end = time.monotonic() + 10
    while "id" not in node and time.monotonic() < end:
        context.iteration(False)
        time.sleep(0.01)
    if "id" not in node:
        print("sanal ekranın akışı gelmedi", file=sys.stderr)
        sys.exit(1)
    reader = subprocess.Popen(
        ["gst-launch-1.0", "-q", "pipewiresrc", f"path={node['id']}", "!",
         f"video/x-raw,width={width},height={height}", "!", "fakesink"])
    print("hazir", flush=True)
    loop = GLib.MainLoop()
    for number in (signal.SIGTERM, signal.SIGINT):
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, number, loop.quit)
    loop.run()
    reader.terminate()
    reader.wait()
    call(SC, session, SC + ".Session", "Stop", None, "()")


if __name__ == "__main__":
    try:
        main()
    except GLib.Error as e:
        print(f"sanal ekran eklenemedi: {e.message}", file=sys.stderr)
        sys.exit(1)
