"""A drop target for the drag tests: a GTK window that takes a drop of text/uri-list and image/png,
or (--refuse) answers every drag over it with a refusal. Usage: drop_target.py [--refuse] OUT TITLE.
What arrives goes to OUT: uri-list.txt with the list, from-uri.png a copy of the file it names,
data.png the image/png bytes, then done; seen when a drag first passed over the window."""
import os
import shutil
import sys
import urllib.parse

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, Gtk  # noqa: E402

URI_LIST, PNG = "text/uri-list", "image/png"


def main():
    refuse = "--refuse" in sys.argv
    out, title = [a for a in sys.argv[1:] if a != "--refuse"]
    win = Gtk.Window(title=title)
    win.set_default_size(300, 300)
    win.set_keep_above(True)  # beside the maximised program, which a press on it raises
    win.connect("destroy", Gtk.main_quit)
    box = Gtk.EventBox()
    box.add(Gtk.Label(label="refuses drops" if refuse else "drop here"))
    win.add(box)
    box.drag_dest_set(0, [Gtk.TargetEntry.new(URI_LIST, 0, 0), Gtk.TargetEntry.new(PNG, 0, 1)], Gdk.DragAction.COPY)
    wanted = []

    def mark(name, data=b""):
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)

    def on_motion(widget, context, x, y, time):
        if not os.path.exists(os.path.join(out, "seen")):
            mark("seen")
        Gdk.drag_status(context, 0 if refuse else Gdk.DragAction.COPY, time)
        return True

    def on_drop(widget, context, x, y, time):
        if refuse:
            Gtk.drag_finish(context, False, False, time)
            return True
        offered = [t.name() for t in context.list_targets()]
        wanted[:] = [t for t in (URI_LIST, PNG) if t in offered]
        mark("offered.txt", "\n".join(offered).encode())
        if not wanted:
            Gtk.drag_finish(context, False, False, time)
            return True
        widget.drag_get_data(context, Gdk.Atom.intern(wanted[0], False), time)
        return True

    def on_received(widget, context, x, y, selection, info, time):
        target = selection.get_target().name()
        data = selection.get_data() or b""
        if target == URI_LIST:
            mark("uri-list.txt", data)
            for line in data.decode().splitlines():
                if line.startswith("file://"):
                    shutil.copyfile(urllib.parse.unquote(urllib.parse.urlparse(line.strip()).path),
                                    os.path.join(out, "from-uri.png"))
                    break
        elif target == PNG:
            mark("data.png", data)
        wanted.remove(target)
        if wanted:
            widget.drag_get_data(context, Gdk.Atom.intern(wanted[0], False), time)
        else:
            Gtk.drag_finish(context, True, False, time)
            mark("done")

    box.connect("drag-motion", on_motion)
    box.connect("drag-drop", on_drop)
    box.connect("drag-data-received", on_received)
    win.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
