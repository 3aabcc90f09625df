#!/usr/bin/python3
"""window_texts.py [--hidden-too | --named | --changes] PID: what the program PID shows, read
through the accessibility bus (AT-SPI) as a screen reader reads it: the window's own words, with
no pixels to interpret.

  (none)        the texts of all labels on the screen, one a line: a label's text (through its
                text interface), or its name where it has no text interface
  --hidden-too  the same, with the labels that are not on the screen (a box closed whose object is
                not yet gone), which a screen reader leaves out
  --named       every object on the screen that has a name, one a line, as "ROLE: NAME: SAYS",
                where SAYS is its text, its value or its description, in that order of preference
  --changes     listens: prints "listening" once registered, then "EVENT: ROLE: NAME: SAYS" for
                each change of a name, a description or a value that the program announces,
                until it is ended"""
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def has(node, interface):
    return interface in node.get_interfaces()


def text_of(node):
    return Atspi.Text.get_text(node, 0, -1) if has(node, "Text") else None


def says(node):
    text = text_of(node)
    if text is not None:
        return text
    if has(node, "Value"):
        return f"{Atspi.Value.get_current_value(node):g}"
    return node.get_description()


def described(node):
    return f"{node.get_role_name()}: {node.get_name()}: {says(node)}"


def showing(node):
    return node.get_state_set().contains(Atspi.StateType.SHOWING)


def walk(node, visit):
    if node is None:
        return
    visit(node)
    for i in range(node.get_child_count()):
        walk(node.get_child_at_index(i), visit)


def label_texts(hidden_too):
    def visit(node, out):
        if node.get_role() != Atspi.Role.LABEL or not (showing(node) or hidden_too):
            return
        text = text_of(node)
        shown = text if text is not None else node.get_name()
        if shown:
            out.append(shown)

    return visit


def named(node, out):
    if node.get_name() and showing(node):
        out.append(described(node))


def listen(pid):
    def heard(event):
        if event.source.get_process_id() == pid:
            print(f"{event.type}: {described(event.source)}", flush=True)

    listener = Atspi.EventListener.new(heard)
    listener.register("object:property-change")
    print("listening", flush=True)
    Atspi.event_main()


def main():
    option = sys.argv[1] if len(sys.argv) > 2 else None
    pid = int(sys.argv[-1])
    if option == "--changes":
        listen(pid)
        return
    visit = named if option == "--named" else label_texts(option == "--hidden-too")
    desktop = Atspi.get_desktop(0)
    out = []
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() == pid:
            walk(app, lambda node: visit(node, out))
    print("\n".join(out))


main()
