#!/usr/bin/python3
"""Finds a top-level X window by its exact title, and closes one as a window manager's close
box does: a WM_DELETE_WINDOW client message (destroying it instead would hang the program).

  xwindow.py wait TITLE SECONDS   prints the id of the first viewable window titled TITLE
  xwindow.py close ID             sends WM_DELETE_WINDOW to window ID
"""
import sys
import time

from Xlib import X, Xatom, display, error
from Xlib.protocol import event


def title_of(disp, window):
    for prop in (disp.intern_atom("_NET_WM_NAME"), Xatom.WM_NAME):
        try:
            value = window.get_full_property(prop, X.AnyPropertyType)
        except error.XError:
            return None
        if value is not None and value.value:
            raw = value.value
            return raw.decode("utf-8", "replace") if isinstance(raw, bytes) else str(raw)
    return None


def find(disp, title):
    stack = [disp.screen().root]
    while stack:
        window = stack.pop()
        try:
            children = window.query_tree().children
        except error.XError:
            continue
        for child in children:
            try:
                viewable = child.get_attributes().map_state == X.IsViewable
            except error.XError:
                continue
            if viewable and title_of(disp, child) == title:
                return child
            stack.append(child)
    return None


def open_display():
    # Say plainly what is missing instead of a traceback from deep inside Xlib.
    try:
        return display.Display()
    except error.DisplayError as e:
        print(f"xwindow: cannot open an X display ({e}); run it in an X server, e.g. under "
              "xvfb-run as scripts/test-windows.sh does", file=sys.stderr)
        sys.exit(2)


def wait(title, seconds):
    disp = open_display()
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        window = find(disp, title)
        if window is not None:
            print(hex(window.id))
            return 0
        time.sleep(0.2)
    print(f"xwindow: no window titled {title!r} within {seconds} s", file=sys.stderr)
    return 1


def close(window_id):
    disp = open_display()
    window = disp.create_resource_object("window", window_id)
    protocols = disp.intern_atom("WM_PROTOCOLS")
    delete = disp.intern_atom("WM_DELETE_WINDOW")
    message = event.ClientMessage(window=window, client_type=protocols,
                                  data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    window.send_event(message, event_mask=X.NoEventMask)
    disp.flush()
    disp.close()
    return 0


def main(argv):
    if len(argv) == 4 and argv[1] == "wait":
        return wait(argv[2], float(argv[3]))
    if len(argv) == 3 and argv[1] == "close":
        return close(int(argv[2], 0))
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
