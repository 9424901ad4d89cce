#!/usr/bin/env python3
"""A password prompt for the X11 tests, as pinentry, a polkit agent or ssh-askpass shows one: a window the window
manager does not manage (so the active window stays what it was) with one masked entry, which takes the whole
keyboard with a global grab as soon as no other client holds it.

Prints "ready" once its window is mapped, "grabbed" once it holds the keyboard, "changed:<content>" after every change
of the entry, and "entry:<content>" when it closes (SIGTERM). Usage: tk_password_prompt.py
"""
import signal
import sys
import tkinter as tk

root = tk.Tk()
root.overrideredirect(True)
root.geometry("+40+40")
content = tk.StringVar(root)
entry = tk.Entry(root, width=30, show="*", textvariable=content)
entry.pack(padx=4, pady=4)
closing = False


def say(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def finish(*_):
    global closing
    if closing:
        return
    closing = True
    say("entry:" + entry.get())
    root.destroy()


def grab():
    # Another client's grab (a hot key held down) refuses ours until it ends: try again shortly, as prompts do.
    try:
        entry.grab_set_global()
    except tk.TclError:
        root.after(5, grab)
        return
    entry.focus_force()
    say("grabbed")


def let_python_see_signals():
    root.after(50, let_python_see_signals)


def on_map(event):
    if event.widget is root:
        say("ready")
        grab()


content.trace_add("write", lambda *_: say("changed:" + content.get()))
signal.signal(signal.SIGTERM, lambda *_: root.after(0, finish))
root.after(0, let_python_see_signals)
root.bind("<Map>", on_map, add="+")
root.mainloop()
