#!/usr/bin/python3
"""The window as a screen reader sees it: the real program on an X server, read over the
AT-SPI bus. Every focusable object and every label has a name, and after the peer's move the
reader is sent the cell's new name with its mark, the new turn line and the announcement.
Run by atspi_check.sh inside a D-Bus session of its own, with its own X server and network."""
import os
import socket
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import GLib  # noqa: E402
import pyatspi  # noqa: E402

program = sys.argv[1]
failures = []


def check(ok, what):
    print(("PASS: " if ok else "FAIL: ") + what, flush=True)
    if not ok:
        failures.append(what)


def pump(seconds, until=lambda: False):
    end = time.monotonic() + seconds
    context = GLib.MainContext.default()
    while time.monotonic() < end and not until():
        while context.pending():
            context.iteration(False)
        time.sleep(0.01)
    return until()


def walk(node, depth=0, out=None):
    out = [] if out is None else out
    try:
        out.append((depth, node))
        for i in range(node.childCount):
            child = node.getChildAtIndex(i)
            if child is not None:
                walk(child, depth + 1, out)
    except Exception:  # an object that went away while it was read
        pass
    return out


def dump(app, title):
    print(f"--- {title}")
    for depth, node in walk(app):
        states = node.getState()
        flags = "focusable" if states.contains(pyatspi.STATE_FOCUSABLE) else ""
        print(f"{'  ' * depth}[{node.getRoleName()}] {node.name!r} {flags}".rstrip())


def find(app, predicate):
    for _, node in walk(app):
        try:
            if predicate(node):
                return node
        except Exception:
            pass
    return None


def press(node):
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i).lower() in ("press", "click", "нажать"):
            return action.doAction(i)
    return action.doAction(0)


events = []


def on_event(event):
    try:
        events.append((event.type, event.source.getRoleName(), event.source.name, event.detail1))
    except Exception:
        pass


config = tempfile.mkdtemp()
env = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1",
           XDG_CONFIG_HOME=config, LANG="C.UTF-8")
window = subprocess.Popen([program], env=env)
try:
    app = None
    deadline = time.monotonic() + 30
    while app is None and time.monotonic() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            a = desktop.getChildAtIndex(i)
            if a is not None and a.name == os.path.basename(program):
                app = a
        pump(0.2)
    check(app is not None, "the program is on the AT-SPI bus")
    if app is None:
        sys.exit(1)
    pump(30, lambda: find(app, lambda n: n.name.startswith("Клетка 9")) is not None)
    dump(app, "the window's accessible tree after start-up")

    # Every focusable object and every label has a name; scroll bars and a text box's inner
    # viewport are exempt.
    unnamed = []
    for _, node in walk(app):
        role = node.getRole()
        if role in (pyatspi.ROLE_SCROLL_BAR, pyatspi.ROLE_APPLICATION):
            continue
        focusable = node.getState().contains(pyatspi.STATE_FOCUSABLE)
        if (focusable or role == pyatspi.ROLE_LABEL) and not node.name:
            parent = node.parent
            if parent is not None and parent.getRole() in (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY, pyatspi.ROLE_SCROLL_PANE):
                continue  # the inner viewport of a text box
            unnamed.append(f"[{node.getRoleName()}]")
    check(not unnamed, "every focusable object and every label is named" + (f" (unnamed: {unnamed})" if unnamed else ""))

    pyatspi.Registry.registerEventListener(on_event, "object:property-change:accessible-name",
                                           "object:state-changed:showing")

    # A peer introduces itself; the accept prompt is answered by its Yes button.
    peer = socket.create_connection(("127.0.0.1", 2100), timeout=10)
    peer.sendall("infПетя".encode("cp1251") + b"\0")
    yes = None
    if pump(20, lambda: find(app, lambda n: n.getRole() == pyatspi.ROLE_PUSH_BUTTON and n.name in ("Да", "&Да")) is not None):
        yes = find(app, lambda n: n.getRole() == pyatspi.ROLE_PUSH_BUTTON and n.name in ("Да", "&Да"))
    check(yes is not None, "the accept prompt's Yes button is readable")
    if yes is not None:
        press(yes)
    peer.settimeout(10)
    received = b""
    while b"in2" not in received:
        received += peer.recv(4096)
    check(b"in2" in received, "the peer is accepted")

    # The window holds X: its player presses cell 5 through the reader's action.
    pump(30, lambda: find(app, lambda n: n.name == "Клетка 5, центральная: пусто") is not None)
    cell5 = find(app, lambda n: n.name == "Клетка 5, центральная: пусто")
    check(cell5 is not None, "cell 5 is read as empty")
    press(cell5)
    received = b""
    while b"HOD5" not in received:
        received += peer.recv(4096)
    check(True, "the cell's press action plays it: the peer got HOD5")

    # The peer moves: what is the reader sent?
    events.clear()
    peer.sendall(b"HOD1\0")
    wanted_cell = "Клетка 1, верхняя левая: нолик"
    pump(15, lambda: any(e[2] == wanted_cell for e in events)
         and any(e[2] == "Ваш ход..." for e in events)
         and any(e[0].startswith("object:state-changed:showing") and e[1] == "notification" for e in events))
    print("--- what the reader is sent when the peer moves")
    for e in events:
        print(f"{e[0]} [{e[1]}] {e[2]!r} {e[3]}")
    check(any(e[0].endswith("accessible-name") and e[2] == wanted_cell for e in events),
          "the reader is sent the cell's new name with its mark")
    check(any(e[0].endswith("accessible-name") and e[2] == "Ваш ход..." for e in events),
          "the reader is sent the new turn line")
    check(any(e[0].startswith("object:state-changed:showing") and e[1] == "notification"
              and wanted_cell in e[2] and "Ваш ход..." in e[2] for e in events),
          "a notification with the move and the turn line shows")
    dump(app, "the window's accessible tree after the peer's move")
    peer.close()
finally:
    window.terminate()
    try:
        window.wait(10)
    except subprocess.TimeoutExpired:
        window.kill()

print(f"{0 if failures else 1} passed, {1 if failures else 0} failed")
sys.exit(1 if failures else 0)
