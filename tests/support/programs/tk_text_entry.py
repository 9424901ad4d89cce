#!/usr/bin/env python3
"""A text-entry application for the X11 tests: one Tk entry field, focused.

Prints "ready" once its window is mapped, "changed:<content>" after every change of the entry, and
"entry:<content>" when it closes (its window closed, or SIGTERM).

As a busy application: SIGUSR1 makes its loop stop for BUSY_SECONDS (printing "busy" before and "free" after), so
that it answers nobody meanwhile, selection requests included. As the holder of a large selection: SIGUSR2 makes it
take the PRIMARY selection with LARGE_BYTES of text of its own (printing "owning"), served in Tk's chunks.

Usage: tk_text_entry.py TITLE [BUSY_SECONDS [LARGE_BYTES]]
"""
import signal
import sys
import time
import tkinter as tk

busy_seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 0.0
large_bytes = int(sys.argv[3]) if len(sys.argv) > 3 else 0

root = tk.Tk()
root.title(sys.argv[1] if len(sys.argv) > 1 else "entry")
content = tk.StringVar(root)
entry = tk.Entry(root, width=40, textvariable=content)
entry.pack(padx=4, pady=4)
entry.focus_set()
closing = False


def finish(*_):
    global closing
    if closing:
        return
    closing = True
    sys.stdout.write("entry:" + entry.get() + "\n")
    sys.stdout.flush()
    root.destroy()


def announce():
    sys.stdout.write("ready\n")
    sys.stdout.flush()


def let_python_see_signals():
    # Tk's loop runs in C; a short timer gives Python's signal handlers a turn.
    root.after(50, let_python_see_signals)


def report_change(*_):
    sys.stdout.write("changed:" + content.get() + "\n")
    sys.stdout.flush()


def become_busy(*_):
    sys.stdout.write("busy\n")
    sys.stdout.flush()
    time.sleep(busy_seconds)
    sys.stdout.write("free\n")
    sys.stdout.flush()


large_text = "".join(chr(ord("a") + index % 26) for index in range(26)) * (large_bytes // 26 + 1)
large_text = large_text[:large_bytes]


def serve_large(offset, length):
    start = int(offset)
    return large_text[start:start + int(length)]


def own_large_selection(*_):
    for target in ("UTF8_STRING", "STRING"):
        root.selection_handle(serve_large, selection="PRIMARY", type=target)
    root.selection_own(selection="PRIMARY")
    sys.stdout.write("owning\n")
    sys.stdout.flush()


content.trace_add("write", report_change)
root.protocol("WM_DELETE_WINDOW", finish)
signal.signal(signal.SIGTERM, lambda *_: root.after(0, finish))
signal.signal(signal.SIGUSR1, lambda *_: root.after(0, become_busy))
signal.signal(signal.SIGUSR2, lambda *_: root.after(0, own_large_selection))
root.after(0, let_python_see_signals)
root.bind("<Map>", lambda event: announce() if event.widget is root else None, add="+")
root.mainloop()
