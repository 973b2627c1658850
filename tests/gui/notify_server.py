"""A small notification server for the tests (org.freedesktop.Notifications on the session bus it
is started on): it writes what it was sent as JSON lines to the file named by its first argument.
Modes (second argument): "actions" offers actions and, a moment after each notification, invokes
its "default" action; "plain" offers none; "hang" never answers."""
import json
import sys

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

XML = """<node><interface name="org.freedesktop.Notifications">
<method name="GetCapabilities"><arg type="as" direction="out"/></method>
<method name="Notify"><arg type="s"/><arg type="u"/><arg type="s"/><arg type="s"/><arg type="s"/><arg type="as"/>
<arg type="a{sv}"/><arg type="i"/><arg type="u" direction="out"/></method>
<method name="GetServerInformation"><arg type="s" direction="out"/><arg type="s" direction="out"/>
<arg type="s" direction="out"/><arg type="s" direction="out"/></method>
<signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
<signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
</interface></node>"""

log_path, mode = sys.argv[1], sys.argv[2]
loop = GLib.MainLoop()
counter = [0]


def record(entry):
    with open(log_path, "a") as f:
        f.write(json.dumps(entry) + "\n")


def on_call(conn, sender, path, iface, method, params, invocation):
    if mode == "hang":
        record({"method": method, "answered": False})
        return  # never answered
    if method == "GetCapabilities":
        caps = ["body", "actions", "body-markup"] if mode == "actions" else ["body"]
        invocation.return_value(GLib.Variant("(as)", (caps,)))
    elif method == "GetServerInformation":
        invocation.return_value(GLib.Variant("(ssss)", ("vx-test", "vantix", "1", "1.2")))
    elif method == "Notify":
        # Answered first, and the picture's bytes never unpacked into a list: on a loaded machine that
        # took longer than the second a client waits.
        counter[0] += 1
        nid = counter[0]
        invocation.return_value(GLib.Variant("(u)", (nid,)))
        fields = [params.get_child_value(i).unpack() for i in (0, 3, 4, 5)]
        image = params.get_child_value(6).lookup_value("image-data", None)
        shape = [image.get_child_value(i).unpack() for i in range(6)] + [image.get_child_value(6).get_size()] if image else None
        record({"method": "Notify", "app": fields[0], "summary": fields[1], "body": fields[2], "actions": fields[3],
                "image": shape, "id": nid})
        if mode == "actions":
            def invoke():
                conn.emit_signal(None, "/org/freedesktop/Notifications", "org.freedesktop.Notifications", "ActionInvoked",
                                 GLib.Variant("(us)", (nid, "default")))
                record({"method": "ActionInvoked", "id": nid})
                return False
            GLib.timeout_add(1500, invoke)


def on_bus(conn, name):
    info = Gio.DBusNodeInfo.new_for_xml(XML)
    conn.register_object("/org/freedesktop/Notifications", info.interfaces[0], on_call, None, None)


def on_name(conn, name):
    record({"ready": True})


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.Notifications", Gio.BusNameOwnerFlags.NONE, on_bus, on_name, None)
loop.run()
