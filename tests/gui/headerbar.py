"""A GTK 3 window with a header bar (client-side decorations) for the capture tests: prints its X
window id once it is on screen. Usage: headerbar.py TITLE X Y"""
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import GdkX11, GLib, Gtk  # noqa: E402,F401

title, x, y = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
win = Gtk.Window()
bar = Gtk.HeaderBar(title=title, show_close_button=True)
win.set_titlebar(bar)
win.set_title(title)
area = Gtk.DrawingArea()
area.set_size_request(280, 160)


def draw(widget, cr):
    # Stripes that show any shift: a blue and yellow band every 20 pixels, a red corner mark.
    w, h = widget.get_allocated_width(), widget.get_allocated_height()
    for i in range(0, w, 20):
        cr.set_source_rgb(0.1, 0.3, 0.9) if (i // 20) % 2 else cr.set_source_rgb(0.95, 0.85, 0.1)
        cr.rectangle(i, 0, 20, h)
        cr.fill()
    cr.set_source_rgb(0.9, 0.1, 0.1)
    cr.rectangle(0, 0, 12, 12)
    cr.fill()


area.connect("draw", draw)
win.add(area)
win.move(x, y)
win.connect("destroy", Gtk.main_quit)


def shown(*_):
    print(win.get_window().get_xid(), flush=True)
    return False


win.connect("map-event", shown)
win.show_all()
Gtk.main()
