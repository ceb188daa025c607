#!/usr/bin/python3
# Sets the GNOME compositor's first monitor to SCALE (in its current mode), as the person at the
# computer does in the display settings; with "logical", the layout is asked to count in logical
# pixels too where the compositor lets it change that. Prints "layout-mode N" (1 logical,
# 2 physical) and "scale S" once applied; fails when the monitor's mode does not offer SCALE.
#   monitor_scale.py SCALE [logical]
import os, sys

from gi.repository import GLib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts"))
from mutter_bus import call

DC = "org.gnome.Mutter.DisplayConfig"
STATE = "(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})"


def state():
    return call(DC, "/org/gnome/Mutter/DisplayConfig", DC, "GetCurrentState", None, STATE)


def main():
    want = float(sys.argv[1])
    serial, monitors, logical, props = state()
    (connector, _, _, _), modes, _ = monitors[0]
    mode = next(m for m in modes if m[6].get("is-current"))
    scales = mode[5]
    scale = next((s for s in scales if abs(s - want) < 0.01), None)
    if scale is None:
        print(f"{connector} {mode[1]}x{mode[2]} offers no scale {want}: {scales}", file=sys.stderr)
        sys.exit(1)
    properties = {}
    if len(sys.argv) > 2 and sys.argv[2] == "logical":
        if not props.get("supports-changing-layout-mode"):
            print("the compositor does not let the layout mode change", file=sys.stderr)
            sys.exit(1)
        properties["layout-mode"] = GLib.Variant("u", 1)
    config = GLib.Variant("(uua(iiduba(ssa{sv}))a{sv})", (
        serial, 1, [(0, 0, scale, 0, True, [(connector, mode[0], {})])], properties))
    call(DC, "/org/gnome/Mutter/DisplayConfig", DC, "ApplyMonitorsConfig", config, "()")
    _, _, logical, props = state()
    print(f"layout-mode {props.get('layout-mode')}")
    print(f"scale {logical[0][2]}", flush=True)


if __name__ == "__main__":
    try:
        main()
    except GLib.Error as e:
        print(f"ölçek değiştirilemedi: {e.message}", file=sys.stderr)
        sys.exit(1)
