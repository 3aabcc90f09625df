#!/usr/bin/python3
"""window_texts.py [--hidden-too] PID: the texts of all labels the program PID shows, one a line,
read through the accessibility bus (AT-SPI) as a screen reader would: the window's own words,
with no pixels to interpret. Labels that are not on the screen (a box closed whose object is not
yet gone) are left out, as a screen reader leaves them, unless --hidden-too asks for them."""
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def texts(node, hidden_too, out):
    if node is None:
        return
    showing = node.get_state_set().contains(Atspi.StateType.SHOWING)
    if node.get_role() == Atspi.Role.LABEL and node.get_name() and (showing or hidden_too):
        out.append(node.get_name())
    for i in range(node.get_child_count()):
        texts(node.get_child_at_index(i), hidden_too, out)


def main():
    hidden_too = sys.argv[1] == "--hidden-too"
    pid = int(sys.argv[-1])
    desktop = Atspi.get_desktop(0)
    out = []
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() == pid:
            texts(app, hidden_too, out)
    print("\n".join(out))


main()
