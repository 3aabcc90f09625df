#!/usr/bin/python3
"""window_state.py PID: what the window of the program PID shows, read over the accessibility bus
(AT-SPI), one NAME=VALUE a line: the previews Volt and Amper, the readouts VoltAkt and AmperAkt
(labels' texts) and the bars sbVolt and sbAmper (their positions). AT-SPI gives no object names;
the window's children come in the order of its form (panel/main_window.ui), which places the
previews first among the labels, the readouts eighth and ninth, and sbVolt before sbAmper."""
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def collect(node, labels, bars):
    if node is None:
        return
    role = node.get_role()
    if role == Atspi.Role.LABEL:
        # A label named for what it shows gives its text through the Text interface.
        has_text = "Text" in node.get_interfaces()
        labels.append(Atspi.Text.get_text(node, 0, -1) if has_text else node.get_name())
    elif role == Atspi.Role.SCROLL_BAR:
        bars.append(int(node.get_current_value()))
    for i in range(node.get_child_count()):
        collect(node.get_child_at_index(i), labels, bars)


def main():
    pid = int(sys.argv[1])
    desktop = Atspi.get_desktop(0)
    labels, bars = [], []
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() == pid:
            collect(app, labels, bars)
    if len(labels) < 9 or len(bars) != 2:
        sys.exit(f"window_state.py: not the window's form ({len(labels)} labels, {len(bars)} bars)")
    for name, value in [("Volt", labels[0]), ("Amper", labels[1]), ("VoltAkt", labels[7]),
                        ("AmperAkt", labels[8]), ("sbVolt", bars[0]), ("sbAmper", bars[1])]:
        print(f"{name}={value}")


main()
