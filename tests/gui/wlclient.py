"""A native Wayland test window (GTK 3 with GDK_BACKEND=wayland): the title given, its client area
painted in 8 x 8 blocks whose colours all differ in every channel, so that a shifted, flipped or
channel-swapped grab cannot match (block_colour gives them). Usage: wlclient.py TITLE WIDTH HEIGHT
[maximised|minimised|rgba|COUNT] (COUNT windows titled TITLE 1 ... TITLE COUNT; rgba: the four corners'
quarter circles of radius 12 transparent, drawn through an RGBA visual, as corner_alpha gives them)"""
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402


def block_colour(x, y):
    """The colour of pixel (x, y) of the client area, as 8-bit R, G, B."""
    bx, by = x // 8 * 8, y // 8 * 8
    return (bx // 8 * 37 % 256, by // 8 * 53 % 256, (bx + by) // 8 * 17 % 256)


def corner_alpha(x, y, w, h):
    """The alpha of pixel (x, y) of an rgba window's w x h client area: 0 outside the quarter circles
    of radius 12 in its corners, else 255 (a pixel on a circle's edge is partly covered: take points
    clear of them)."""
    cx = 12 if x < 12 else w - 13 if x >= w - 12 else x
    cy = 12 if y < 12 else h - 13 if y >= h - 12 else y
    return 0 if (cx != x or cy != y) and (x - cx) ** 2 + (y - cy) ** 2 > 144 else 255


def main():
    title, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    state = sys.argv[4] if len(sys.argv) > 4 else ""
    if state.isdigit():
        for i in range(int(state)):
            window("%s %d" % (title, i + 1), w, h, "")
    else:
        window(title, w, h, state)
    Gtk.main()


def window(title, w, h, state):
    win = Gtk.Window(title=title)
    win.set_default_size(w, h)
    area = Gtk.DrawingArea()
    if state == "rgba":
        win.set_visual(win.get_screen().get_rgba_visual())
        win.set_app_paintable(True)

    def draw(widget, cr):
        a = widget.get_allocation()
        if state == "rgba":
            # Cleared to transparent, then the pattern within the corners' quarter circles.
            cr.set_operator(0)  # CAIRO_OPERATOR_CLEAR
            cr.paint()
            cr.set_operator(2)  # CAIRO_OPERATOR_OVER
            cr.new_path()
            r = 12.5
            for x, y, a0 in ((a.width - r, r, -1.5708), (a.width - r, a.height - r, 0), (r, a.height - r, 1.5708), (r, r, 3.1416)):
                cr.arc(x, y, r, a0, a0 + 1.5708)
            cr.close_path()
            cr.clip()
        for y in range(0, a.height, 8):
            for x in range(0, a.width, 8):
                r, g, b = block_colour(x, y)
                cr.set_source_rgb(r / 255, g / 255, b / 255)
                cr.rectangle(x, y, 8, 8)
                cr.fill()

    area.connect("draw", draw)
    win.add(area)
    win.connect("destroy", Gtk.main_quit)
    if state == "maximised":
        win.maximize()
    win.show_all()
    if state == "minimised":
        win.iconify()


if __name__ == "__main__":
    main()
