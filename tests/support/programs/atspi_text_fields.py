#!/usr/bin/python3
"""Prints the editable text fields one application serves over AT-SPI, read with libatspi's own client (Debian's
gir1.2-atspi-2.0), so that a test reads what the application itself answers, not what our accessibility port makes of
it.

Usage: atspi_text_fields.py PID. Output: one JSON list on standard output, one object per editable field with text, in
tree order: {"role": the AT-SPI role name, "text": the whole text, "caret": the caret offset in characters}. An
application that is not (yet) on the accessibility bus gives an empty list. The walk is bounded in depth and nodes.
"""

import json
import sys
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

# get_text_iface is the interface test of bookworm's libatspi; newer releases only warn about its name.
warnings.filterwarnings("ignore", category=DeprecationWarning)

MAX_DEPTH = 60
MAX_NODES = 5000


def fields_of(application):
    found = []
    stack = [(application, 0)]
    visited = 0
    while stack and visited < MAX_NODES:
        node, depth = stack.pop()
        visited += 1
        try:
            states = node.get_state_set()
            if states.contains(Atspi.StateType.EDITABLE) and node.get_text_iface() is not None:
                found.append(
                    {
                        "role": node.get_role_name(),
                        "text": Atspi.Text.get_text(node, 0, -1),
                        "caret": Atspi.Text.get_caret_offset(node),
                    }
                )
            if depth < MAX_DEPTH:
                children = [node.get_child_at_index(i) for i in range(node.get_child_count())]
                stack.extend((child, depth + 1) for child in reversed(children) if child is not None)
        except gi.repository.GLib.Error:
            continue  # a node that went away while we walked
    return found


def main():
    pid = int(sys.argv[1])
    desktop = Atspi.get_desktop(0)
    result = []
    for index in range(desktop.get_child_count()):
        application = desktop.get_child_at_index(index)
        try:
            if application is not None and application.get_process_id() == pid:
                result = fields_of(application)
                break
        except gi.repository.GLib.Error:
            continue
    json.dump(result, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
