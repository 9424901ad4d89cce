#!/usr/bin/python3
"""The desktop portal's Settings interface on the session bus, as GLib marshals it, with settings the test gives.

usage: portal_settings.py SETTINGS_JSON

SETTINGS_JSON maps "namespace" to {"key": [GVariant type string, value]}. ReadOne answers a value in one variant, Read
(the older method) in a variant inside a variant, and an unknown setting is org.freedesktop.portal.Error.NotFound, as
the portal does. The test changes a setting with org.orvane.PortalTest.Change(namespace, key, value), which emits
SettingChanged. "ready" on standard output once the portal's name is owned.
"""

import json
import sys

from gi.repository import Gio, GLib

INTERFACES = """
<node>
  <interface name="org.freedesktop.portal.Settings">
    <method name="ReadOne"><arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="v" direction="out"/></method>
    <method name="Read"><arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="v" direction="out"/></method>
    <signal name="SettingChanged"><arg type="s"/><arg type="s"/><arg type="v"/></signal>
    <property name="version" type="u" access="read"/>
  </interface>
  <interface name="org.orvane.PortalTest">
    <method name="Change"><arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="v" direction="in"/></method>
  </interface>
</node>
"""
PATH = "/org/freedesktop/portal/desktop"

settings = {
    namespace: {key: GLib.Variant(kind, value) for key, (kind, value) in keys.items()}
    for namespace, keys in json.loads(sys.argv[1]).items()
}


def on_call(connection, sender, path, interface, method, parameters, invocation):
    if method == "Change":
        namespace, key, value = parameters.unpack()[0], parameters.unpack()[1], parameters.get_child_value(2)
        settings.setdefault(namespace, {})[key] = value.get_variant()
        connection.emit_signal(None, PATH, "org.freedesktop.portal.Settings", "SettingChanged",
                               GLib.Variant("(ssv)", (namespace, key, value.get_variant())))
        invocation.return_value(None)
        return
    namespace, key = parameters.unpack()
    value = settings.get(namespace, {}).get(key)
    if value is None:
        invocation.return_dbus_error("org.freedesktop.portal.Error.NotFound", "Requested setting not found")
    elif method == "ReadOne":
        invocation.return_value(GLib.Variant("(v)", (value,)))
    else:
        invocation.return_value(GLib.Variant("(v)", (GLib.Variant("v", value),)))


def on_bus(connection, name):
    info = Gio.DBusNodeInfo.new_for_xml(INTERFACES)
    for interface in info.interfaces:
        connection.register_object(PATH, interface, on_call, lambda *args: GLib.Variant("u", 2), None)


def on_name(connection, name):
    print("ready", flush=True)


Gio.bus_own_name(Gio.BusType.SESSION, "org.freedesktop.portal.Desktop", Gio.BusNameOwnerFlags.NONE, on_bus, on_name,
                 lambda *args: sys.exit(1))
GLib.MainLoop().run()
