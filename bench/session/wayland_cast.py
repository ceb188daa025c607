#!/usr/bin/python3
# Holds a screen cast of the compositor's first monitor (org.gnome.Mutter.ScreenCast, the cursor
# as metadata as the host asks for it) for the session benchmark's GStreamer reference on Wayland:
# prints "dugum N", N being the cast's PipeWire node for pipewiresrc, and keeps the cast until
# SIGTERM or SIGINT. The cast belongs to this process's bus connection, so it ends with it.
import os, signal, sys

from gi.repository import GLib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from mutter_bus import bus, call, first_monitor_connector

SC = "org.gnome.Mutter.ScreenCast"


def main():
    (session,) = call(SC, "/org/gnome/Mutter/ScreenCast", SC, "CreateSession",
                      GLib.Variant("(a{sv})", ({},)), "(o)")
    connector = first_monitor_connector()
    (stream,) = call(SC, session, SC + ".Session", "RecordMonitor",
                     GLib.Variant("(sa{sv})", (connector, {"cursor-mode": GLib.Variant("u", 2)})),
                     "(o)")
    loop = GLib.MainLoop()

    def added(conn, sender, path, iface, signal_name, params, data):
        print(f"dugum {params.unpack()[0]}", flush=True)

    bus.signal_subscribe(SC, SC + ".Stream", "PipeWireStreamAdded", stream, None, 0, added, None)
    call(SC, session, SC + ".Session", "Start", None, "()")
    for number in (signal.SIGTERM, signal.SIGINT):
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, number, loop.quit)
    loop.run()
    try:
        call(SC, session, SC + ".Session", "Stop", None, "()")
    except GLib.Error:
        pass


if __name__ == "__main__":
    try:
        main()
    except GLib.Error as e:
        print(f"ekran yayını başlatılamadı: {e.message}", file=sys.stderr)
        sys.exit(1)
