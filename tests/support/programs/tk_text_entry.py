#!/usr/bin/env python3
"""A text-entry application for the X11 tests: one Tk entry field, focused.

Prints "ready" once its window is mapped, "changed:<content>" after every change of the entry, and
"entry:<content>" when it closes (its window closed, or SIGTERM). Usage: tk_text_entry.py TITLE
"""
import signal
import sys
import tkinter as tk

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


content.trace_add("write", report_change)
root.protocol("WM_DELETE_WINDOW", finish)
signal.signal(signal.SIGTERM, lambda *_: root.after(0, finish))
root.after(0, let_python_see_signals)
root.bind("<Map>", lambda event: announce() if event.widget is root else None, add="+")
root.mainloop()
