#!/usr/bin/python3
# Stands in for systemd-localed on a private system bus: org.freedesktop.locale1 with the X11
# keyboard layout given as the first argument, which the compositor takes as the session's keymap.
# Prints "hazir" once the name is taken.
import sys
from gi.repository import Gio, GLib

XML = """<node><interface name="org.freedesktop.locale1">
<property name="Locale" type="as" access="read"/>
<property name="X11Layout" type="s" access="read"/>
<property name="X11Model" type="s" access="read"/>
<property name="X11Variant" type="s" access="read"/>
<property name="X11Options" type="s" access="read"/>
<property name="VConsoleKeymap" type="s" access="read"/>
</interface></node>"""
layout = sys.argv[1]
values = {"Locale": GLib.Variant("as", ["LANG=C.UTF-8"]), "X11Layout": GLib.Variant("s", layout),
          "X11Model": GLib.Variant("s", "pc105"), "X11Variant": GLib.Variant("s", ""),
          "X11Options": GLib.Variant("s", ""), "VConsoleKeymap": GLib.Variant("s", layout)}
bus = Gio.bus_get_sync(Gio.BusType.SYSTEM)
info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]
bus.register_object("/org/freedesktop/locale1", info, None,
                    lambda *a: values.get(a[4]), None)
Gio.bus_own_name_on_connection(bus, "org.freedesktop.locale1", 0,
                               lambda *a: print("hazir", flush=True), None)
GLib.MainLoop().run()
