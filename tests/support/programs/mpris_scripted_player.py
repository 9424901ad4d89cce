#!/usr/bin/env python3
"""A media player on a session bus whose every word a test decides, for the tests of the now-playing query.

Usage: mpris_scripted_player.py FOLDER BUS-ADDRESS NAME STATUS [repeats-when-asked] [changes-quietly]

Owns "org.mpris.MediaPlayer2.NAME", reports STATUS ("Playing", "Paused" or "Stopped") as its PlaybackStatus and NAME as
its DesktopEntry, and takes Play, Pause, PlayPause and Stop. A change of status is announced with PropertiesChanged,
unless changes-quietly is given. With repeats-when-asked, every Get or GetAll of its status is preceded by a
PropertiesChanged that repeats the status unchanged, as players do now and then (mpv at every loop of a file): the
repeat reaches whoever listens before the answer does, so it falls within the question of whoever asked.

Every PropertiesChanged it sends is written as one line (the status it carries) into FOLDER/announced.txt;
FOLDER/ready appears once it owns its name.
"""

import os
import sys

from gi.repository import Gio, GLib

MPRIS_PATH = "/org/mpris/MediaPlayer2"
ROOT_INTERFACE = "org.mpris.MediaPlayer2"
PLAYER_INTERFACE = "org.mpris.MediaPlayer2.Player"
PROPERTIES_INTERFACE = "org.freedesktop.DBus.Properties"
COMMANDS = {"Play": lambda _: "Playing", "Pause": lambda _: "Paused", "Stop": lambda _: "Stopped",
            "PlayPause": lambda status: "Paused" if status == "Playing" else "Playing"}

folder, address, name, status = sys.argv[1:5]
repeats_when_asked = "repeats-when-asked" in sys.argv[5:]
changes_quietly = "changes-quietly" in sys.argv[5:]
connection = Gio.DBusConnection.new_for_address_sync(
    address,
    Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
    None,
    None,
)
announced = open(os.path.join(folder, "announced.txt"), "a", buffering=1)


def properties(interface):
    if interface == PLAYER_INTERFACE:
        return {"PlaybackStatus": status}
    if interface == ROOT_INTERFACE:
        return {"DesktopEntry": name, "Identity": name}
    return {}


def announce():
    changed = {"PlaybackStatus": GLib.Variant("s", status)}
    connection.emit_signal(None, MPRIS_PATH, PROPERTIES_INTERFACE, "PropertiesChanged",
                           GLib.Variant("(sa{sv}as)", (PLAYER_INTERFACE, changed, [])))
    announced.write(status + "\n")


def error(message, text):
    return Gio.DBusMessage.new_method_error_literal(message, "org.freedesktop.DBus.Error.InvalidArgs", text)


def answer(message):
    """The reply to a call to the player's object, after whatever the call makes the player announce."""
    global status
    member, interface = message.get_member(), message.get_interface()
    reply = Gio.DBusMessage.new_method_reply(message)
    if interface == PROPERTIES_INTERFACE and member == "Get":
        asked_interface, asked = message.get_body().unpack()
        value = properties(asked_interface).get(asked)
        if value is None:
            return error(message, "no such property")
        if asked == "PlaybackStatus" and repeats_when_asked:
            announce()
        reply.set_body(GLib.Variant("(v)", (GLib.Variant("s", value),)))
    elif interface == PROPERTIES_INTERFACE and member == "GetAll":
        (asked_interface,) = message.get_body().unpack()
        values = properties(asked_interface)
        if "PlaybackStatus" in values and repeats_when_asked:
            announce()
        reply.set_body(GLib.Variant("(a{sv})", ({key: GLib.Variant("s", value) for key, value in values.items()},)))
    elif interface == PLAYER_INTERFACE and member in COMMANDS:
        now = COMMANDS[member](status)
        if now != status:
            status = now
            if not changes_quietly:
                announce()
    else:
        return error(message, "not a call this player takes")
    return reply


def heard(_connection, message, incoming):
    if not incoming or message.get_message_type() != Gio.DBusMessageType.METHOD_CALL or \
            message.get_path() != MPRIS_PATH:
        return message
    connection.send_message(answer(message), Gio.DBusSendMessageFlags.NONE)
    return None


connection.add_filter(heard)
connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                     GLib.Variant("(su)", ("org.mpris.MediaPlayer2." + name, 4)), GLib.VariantType("(u)"),
                     Gio.DBusCallFlags.NONE, -1, None)
open(os.path.join(folder, "ready"), "w").close()
GLib.MainLoop().run()
