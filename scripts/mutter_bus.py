# The GNOME compositor's interfaces on the session bus, for the Python tools that hold a screen
# cast of their own: the Wayland overlay tests and the session benchmark's GStreamer reference.
from gi.repository import Gio, GLib

bus = Gio.bus_get_sync(Gio.BusType.SESSION)


def call(name, path, iface, method, args, rtype):
    return bus.call_sync(name, path, iface, method, args, GLib.VariantType(rtype), 0, 10000,
                         None).unpack()


def first_monitor_connector():
    """The connector of the compositor's first monitor, as DisplayConfig lists them."""
    state = call("org.gnome.Mutter.DisplayConfig", "/org/gnome/Mutter/DisplayConfig",
                 "org.gnome.Mutter.DisplayConfig", "GetCurrentState", None,
                 "(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})")
    return state[1][0][0][0]
