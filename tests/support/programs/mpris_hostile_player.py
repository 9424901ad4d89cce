#!/usr/bin/env python3
"""A client that misbehaves as a media player on a session bus, for the tests of the now-playing query.

Usage: mpris_hostile_player.py FOLDER BUS-ADDRESS MODE NAMES

  silent        owns NAMES player names ("org.mpris.MediaPlayer2.silent<n>") and never answers a call to any of them;
  huge-identity owns one player name, answers that it plays, and names a desktop entry of 8 MiB.

Every call it receives is written as one line into FOLDER/calls.txt; FOLDER/ready appears once it owns its names.
"""

import os
import sys

from gi.repository import Gio, GLib

HUGE_IDENTITY_BYTES = 8 * 1024 * 1024

folder, address, mode, count = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
connection = Gio.DBusConnection.new_for_address_sync(
    address,
    Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
    None,
    None,
)
calls = open(os.path.join(folder, "calls.txt"), "a", buffering=1)
held = []  # calls never answered stay referenced, so that nothing answers them on their release


def answer(message):
    """What a playing player would answer, with an identity far beyond any desktop id."""
    reply = Gio.DBusMessage.new_method_reply(message)
    if message.get_member() == "Get":
        _, name = message.get_body().unpack()
        value = {"PlaybackStatus": "Playing", "DesktopEntry": "x" * HUGE_IDENTITY_BYTES}.get(name)
        if value is None:
            reply = Gio.DBusMessage.new_method_error_literal(
                message, "org.freedesktop.DBus.Error.InvalidArgs", "no such property")
        else:
            reply.set_body(GLib.Variant("(v)", (GLib.Variant("s", value),)))
    connection.send_message(reply, Gio.DBusSendMessageFlags.NONE)


def heard(_connection, message, incoming):
    if not incoming or message.get_message_type() != Gio.DBusMessageType.METHOD_CALL:
        return message
    calls.write("%s %s\n" % (message.get_destination(), message.get_member()))
    if mode == "silent":
        held.append(message)
    else:
        answer(message)
    return None


connection.add_filter(heard)
names = ["org.mpris.MediaPlayer2.silent%d" % n for n in range(count)] if mode == "silent" else [
    "org.mpris.MediaPlayer2.huge"]
for name in names:
    connection.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
                         GLib.Variant("(su)", (name, 4)), GLib.VariantType("(u)"), Gio.DBusCallFlags.NONE, -1, None)
open(os.path.join(folder, "ready"), "w").close()
GLib.MainLoop().run()
