#!/usr/bin/python3
"""A GTK 3 window with the fields a dictation lands in, driven by the test that starts it.

Fields: "plain" (a one-line entry), "password" (an entry that hides its text), "notes" (a multi-line text view) and a
"send" button. The test sends one JSON request per line on standard input and reads one JSON answer per line on
standard output; the first line out says the window is up, with this process's pid. Offsets are GTK's: characters.

Requests: {"command": "focus" | "get" | "set" | "select" | "hang" | "quit", "field": ..., "text": ..., "start": ...,
"end": ..., "seconds": ...}. "quit" answers every field's text before the window closes, so a test can see what landed.
"""

import json
import os
import sys
import time

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402


class FieldsWindow(Gtk.Window):
    def __init__(self):
        super().__init__(title="Orvane fields")
        box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=2)
        self.add(box)
        self.fields = {
            "plain": Gtk.Entry(),
            "password": Gtk.Entry(visibility=False),
            "notes": Gtk.TextView(),
            "send": Gtk.Button(label="Send"),
        }
        self.fields["notes"].set_size_request(200, 60)
        for field in self.fields.values():
            box.pack_start(field, False, False, 0)
        self.connect("destroy", Gtk.main_quit)

    def text(self, name):
        field = self.fields[name]
        if isinstance(field, Gtk.TextView):
            buffer = field.get_buffer()
            return buffer.get_text(buffer.get_start_iter(), buffer.get_end_iter(), True)
        if isinstance(field, Gtk.Entry):
            return field.get_text()
        return field.get_label()

    def set_text(self, name, text):
        field = self.fields[name]
        if isinstance(field, Gtk.TextView):
            field.get_buffer().set_text(text)
        else:
            field.set_text(text)

    def select(self, name, start, end):
        field = self.fields[name]
        if isinstance(field, Gtk.TextView):
            buffer = field.get_buffer()
            buffer.select_range(buffer.get_iter_at_offset(end), buffer.get_iter_at_offset(start))
        else:
            field.select_region(start, end)

    def selection(self, name):
        field = self.fields[name]
        if isinstance(field, Gtk.TextView):
            buffer = field.get_buffer()
            bounds = buffer.get_selection_bounds()
            if bounds:
                return [bounds[0].get_offset(), bounds[1].get_offset()]
            caret = buffer.get_iter_at_mark(buffer.get_insert()).get_offset()
            return [caret, caret]
        bounds = field.get_selection_bounds()
        if bounds:
            return [min(bounds), max(bounds)]
        return [field.get_position(), field.get_position()]


def answer(message):
    sys.stdout.write(json.dumps(message, ensure_ascii=False) + "\n")
    sys.stdout.flush()


def main():
    window = FieldsWindow()
    window.show_all()

    def handle(request):
        command = request.get("command")
        name = request.get("field", "plain")
        if command == "focus":
            window.present()
            window.fields[name].grab_focus()
            return {"ok": True}
        if command == "get":
            return {"ok": True, "text": window.text(name), "selection": window.selection(name)}
        if command == "set":
            window.set_text(name, request.get("text", ""))
            return {"ok": True}
        if command == "select":
            window.select(name, request["start"], request["end"])
            return {"ok": True, "selection": window.selection(name)}
        if command == "quit":
            texts = {field: window.text(field) for field in window.fields}
            GLib.idle_add(window.destroy)
            return {"ok": True, "texts": texts}
        return {"ok": False, "error": "unknown command"}

    def on_input(source, condition):
        line = sys.stdin.readline()
        if not line:
            Gtk.main_quit()
            return False
        try:
            request = json.loads(line)
        except ValueError:
            answer({"ok": False, "error": "not JSON"})
            return True
        if request.get("command") == "hang":
            # Stops answering anyone, the accessibility bus included, as a busy application does.
            answer({"ok": True})
            time.sleep(float(request.get("seconds", 1)))
            return True
        answer(handle(request))
        return True

    GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_input)
    GLib.idle_add(lambda: answer({"ready": True, "pid": os.getpid()}) and False)
    Gtk.main()


if __name__ == "__main__":
    main()
