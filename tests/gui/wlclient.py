"""A native Wayland test window (GTK 3 with GDK_BACKEND=wayland): the title given, its client area
painted in 8 x 8 blocks whose colours all differ in every channel, so that a shifted, flipped or
channel-swapped grab cannot match. Usage: wlclient.py TITLE WIDTH HEIGHT"""
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402


def main():
    title, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    win = Gtk.Window(title=title)
    win.set_default_size(w, h)
    area = Gtk.DrawingArea()

    def draw(widget, cr):
        a = widget.get_allocation()
        for y in range(0, a.height, 8):
            for x in range(0, a.width, 8):
                cr.set_source_rgb((x // 8 * 37 % 256) / 255, (y // 8 * 53 % 256) / 255, ((x + y) // 8 * 17 % 256) / 255)
                cr.rectangle(x, y, 8, 8)
                cr.fill()

    area.connect("draw", draw)
    win.add(area)
    win.connect("destroy", Gtk.main_quit)
    win.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
