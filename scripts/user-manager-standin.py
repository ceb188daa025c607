#!/usr/bin/python3
# Stands in for a user's systemd manager on that user's session bus, as far as its environment
# goes: org.freedesktop.systemd1 at /org/freedesktop/systemd1 with the Manager's Environment and
# the calls that change it (SetEnvironment, UnsetEnvironment, UnsetAndSetEnvironment), which
# gnome-session and "systemctl --user set-environment/unset-environment" make, and StartUnit as
# GNOME Shell calls it when its XWayland starts (gnome-session-x11-services-ready.target): the job
# ends "done" at once, JobRemoved reporting it after the reply, as for a unit with nothing left to
# start (this stand-in runs no units). Other methods are not there (the caller gets
# UnknownMethod). Prints "hazir" once the name is taken.
from gi.repository import Gio, GLib

XML = """<node><interface name="org.freedesktop.systemd1.Manager">
<property name="Environment" type="as" access="read"/>
<method name="SetEnvironment"><arg name="assignments" type="as" direction="in"/></method>
<method name="UnsetEnvironment"><arg name="names" type="as" direction="in"/></method>
<method name="UnsetAndSetEnvironment"><arg name="names" type="as" direction="in"/>
<arg name="assignments" type="as" direction="in"/></method>
<method name="StartUnit"><arg name="name" type="s" direction="in"/>
<arg name="mode" type="s" direction="in"/><arg name="job" type="o" direction="out"/></method>
<signal name="JobRemoved"><arg name="id" type="u"/><arg name="job" type="o"/>
<arg name="unit" type="s"/><arg name="result" type="s"/></signal>
</interface></node>"""
environment = {}
jobs = 0


def unset(names):
    for name in names:
        # systemd takes a bare name or a whole assignment
        environment.pop(name.split("=", 1)[0], None)


def assign(assignments):
    for item in assignments:
        name, _, value = item.partition("=")
        environment[name] = value


def job_removed(connection, job_id, job, unit):
    connection.emit_signal(None, "/org/freedesktop/systemd1", "org.freedesktop.systemd1.Manager",
                           "JobRemoved", GLib.Variant("(uoss)", (job_id, job, unit, "done")))
    return GLib.SOURCE_REMOVE


def call(connection, sender, path, interface, method, parameters, invocation):
    global jobs
    arguments = parameters.unpack()
    if method == "StartUnit":
        jobs += 1
        job = f"/org/freedesktop/systemd1/job/{jobs}"
        invocation.return_value(GLib.Variant("(o)", (job,)))
        # The caller knows its job only once the reply is in, as with systemd's own.
        GLib.timeout_add(50, job_removed, connection, jobs, job, arguments[0])
        return
    if method == "SetEnvironment":
        assign(arguments[0])
    elif method == "UnsetEnvironment":
        unset(arguments[0])
    elif method == "UnsetAndSetEnvironment":
        unset(arguments[0])
        assign(arguments[1])
    invocation.return_value(None)


def read(connection, sender, path, interface, name):
    return GLib.Variant("as", sorted(f"{k}={v}" for k, v in environment.items()))


bus = Gio.bus_get_sync(Gio.BusType.SESSION)
info = Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0]
bus.register_object("/org/freedesktop/systemd1", info, call, read, None)
Gio.bus_own_name_on_connection(bus, "org.freedesktop.systemd1", 0,
                               lambda *a: print("hazir", flush=True), None)
GLib.MainLoop().run()
