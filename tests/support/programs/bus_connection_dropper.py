#!/usr/bin/env python3
"""A relay between D-Bus clients and their message bus that, once, closes a client's connection where a chosen message
would have reached it: the peer has done what the client asked, and the client never hears of it.

Usage: bus_connection_dropper.py FOLDER BUS-ADDRESS RULE
  Listens on the Unix socket FOLDER/bus and relays every client that connects there to BUS-ADDRESS ("unix:path=...").
  RULE "reply:MEMBER": the first answer (a return or an error) to a call of MEMBER that a client sent is not passed
  on: that client's connection is closed instead. RULE "signal:MEMBER": the same for the first signal MEMBER on its
  way to a client.
  The member of every method call a client sends is appended to FOLDER/calls.txt before the call goes on; each closed
  connection appends a line to FOLDER/dropped.txt before it closes. FOLDER/ready appears once the relay accepts
  connections.
"""
import os
import selectors
import socket
import struct
import sys

METHOD_CALL, METHOD_RETURN, ERROR, SIGNAL = 1, 2, 3, 4
MEMBER_FIELD, REPLY_SERIAL_FIELD = 3, 5
AUTHENTICATED = b"BEGIN\r\n"

folder, bus_address, rule = sys.argv[1], sys.argv[2], sys.argv[3]
drop_kind, _, drop_member = rule.partition(":")
bus_path = dict(part.split("=", 1) for part in bus_address.split(":", 1)[1].split(","))["path"]
calls = open(os.path.join(folder, "calls.txt"), "a", buffering=1)
dropped = open(os.path.join(folder, "dropped.txt"), "a", buffering=1)
selector = selectors.DefaultSelector()
state = {"dropped": False}


def padded(offset, alignment):
    return offset + (-offset) % alignment


def message_length(buffer):
    """The length of the whole message at the buffer's start, or None while its fixed header is incomplete."""
    if len(buffer) < 16:
        return None
    order = "<" if buffer[0:1] == b"l" else ">"
    body_length, _, fields_length = struct.unpack_from(order + "III", buffer, 4)
    return padded(16 + fields_length, 8) + body_length


def header(message):
    """The message's type and serial and its header fields by code (only the string-like and number fields occur)."""
    order = "<" if message[0:1] == b"l" else ">"
    kind = message[1]
    _, serial, fields_length = struct.unpack_from(order + "III", message, 4)
    fields = {}
    offset, end = 16, 16 + fields_length
    while offset < end:
        offset = padded(offset, 8)
        code, signature_length = message[offset], message[offset + 1]
        signature = message[offset + 2:offset + 2 + signature_length].decode()
        offset += 3 + signature_length
        if signature in ("s", "o"):
            offset = padded(offset, 4)
            (length,) = struct.unpack_from(order + "I", message, offset)
            fields[code] = message[offset + 4:offset + 4 + length].decode()
            offset += 5 + length
        elif signature == "g":
            length = message[offset]
            fields[code] = message[offset + 1:offset + 1 + length].decode()
            offset += 2 + length
        elif signature == "u":
            offset = padded(offset, 4)
            (fields[code],) = struct.unpack_from(order + "I", message, offset)
            offset += 4
        else:
            raise ValueError("header field of signature " + signature)
    return kind, serial, fields


class Relay:
    """One client's connection and the relay's own to the bus on its behalf."""

    def __init__(self, client):
        self.client = client
        self.bus = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.bus.connect(bus_path)
        self.authenticated = False
        self.from_client = b""
        self.from_bus = b""
        self.awaited = set()  # serials of the client's calls whose answer is to be dropped
        self.closed = False
        selector.register(client, selectors.EVENT_READ, lambda: self.relaying(self.client_sent))
        selector.register(self.bus, selectors.EVENT_READ, lambda: self.relaying(self.bus_sent))

    def relaying(self, step):
        if self.closed:
            return
        try:
            step()
        except OSError:
            self.close()

    def close(self):
        if self.closed:
            return
        self.closed = True
        for end in (self.client, self.bus):
            selector.unregister(end)
            end.close()

    def client_sent(self):
        data = self.client.recv(65536)
        if not data:
            self.close()
            return
        if not self.authenticated:
            # The authentication's lines pass as they are; the messages start after BEGIN.
            self.from_client += data
            at = self.from_client.find(AUTHENTICATED)
            if at < 0:
                self.bus.sendall(data)
                self.from_client = self.from_client[-len(AUTHENTICATED):]
                return
            self.authenticated = True
            self.bus.sendall(data)
            self.from_client = self.from_client[at + len(AUTHENTICATED):]
        else:
            self.from_client += data
            self.bus.sendall(data)
        for message in self.messages("from_client"):
            kind, serial, fields = header(message)
            if kind == METHOD_CALL:
                calls.write(fields.get(MEMBER_FIELD, "") + "\n")
                if drop_kind == "reply" and fields.get(MEMBER_FIELD) == drop_member:
                    self.awaited.add(serial)

    def bus_sent(self):
        data = self.bus.recv(65536)
        if not data:
            self.close()
            return
        if not self.authenticated:
            self.client.sendall(data)
            return
        self.from_bus += data
        for message in self.messages("from_bus"):
            if self.drops(message):
                dropped.write(rule + "\n")
                state["dropped"] = True
                self.client.shutdown(socket.SHUT_RDWR)
                self.close()
                return
            self.client.sendall(message)

    def drops(self, message):
        if state["dropped"]:
            return False
        kind, _, fields = header(message)
        if kind in (METHOD_RETURN, ERROR):
            return fields.get(REPLY_SERIAL_FIELD) in self.awaited
        return kind == SIGNAL and drop_kind == "signal" and fields.get(MEMBER_FIELD) == drop_member

    def messages(self, buffer_name):
        """Takes the complete messages off the buffer's start."""
        while True:
            buffer = getattr(self, buffer_name)
            length = message_length(buffer)
            if length is None or len(buffer) < length:
                return
            setattr(self, buffer_name, buffer[length:])
            yield buffer[:length]


def accept(listener):
    client, _ = listener.accept()
    Relay(client)


listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
listener.bind(os.path.join(folder, "bus"))
listener.listen(16)
selector.register(listener, selectors.EVENT_READ, lambda: accept(listener))
open(os.path.join(folder, "ready"), "w").close()
while True:
    for key, _ in selector.select():
        key.data()
