"""A tiny GTK 3 window that offers files for a native drag.

Usage: drag_source.py TITLE X Y PATH...

Shows an undecorated 160x160 window named TITLE at X,Y of the screen. A drag
started on it with the first button offers the PATHs as text/uri-list, so a
pointer driven by xdotool performs the same X11 drag and drop a file manager
would. Prints "ready" on standard output once the window is on screen, and
exits when it is closed or killed.
"""
import pathlib
import sys

# GTK reads the command line when gi loads it and wants UTF-8 there; the
# paths may be any bytes (sys.argv holds them surrogate-escaped).
ARGS, sys.argv = sys.argv, sys.argv[:1]

import gi  # noqa: E402

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

SIZE = 160


def main(argv):
    if len(argv) < 5:
        print(__doc__, file=sys.stderr)
        return 2
    title, x, y, paths = argv[1], int(argv[2]), int(argv[3]), argv[4:]
    uris = [pathlib.Path(p).absolute().as_uri() for p in paths]

    window = Gtk.Window(title=title)
    window.set_decorated(False)
    window.set_default_size(SIZE, SIZE)
    window.move(x, y)
    window.connect("destroy", Gtk.main_quit)

    area = Gtk.EventBox()
    area.add(Gtk.Label(label="drag me"))
    area.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [], Gdk.DragAction.COPY)
    area.drag_source_add_uri_targets()
    area.connect("drag-data-get", lambda _w, _ctx, data, _info, _time: data.set_uris(uris))
    window.add(area)

    def announce(*_):
        print("ready", flush=True)
        return False

    window.connect("map-event", lambda *_: GLib.idle_add(announce) and False)
    window.show_all()
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main(ARGS))
