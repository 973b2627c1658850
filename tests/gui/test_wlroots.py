"""vantix-grab on headless labwc, a wlroots compositor without an IPC of its own. Where labwc lists
and captures its toplevels (ext-foreign-toplevel-list, ext-image-copy-capture: labwc 0.9 on), a
native GTK window and an XWayland window are listed once each (the X window with its process id,
which only X11 tells), every way of choosing grabs the window as it stands, pixel for pixel what
`grim -T` reads of the same toplevel (a covered window too), --clipboard hands the same picture to
wl-paste, --select takes a dragged rectangle and a monitor (never a window: no protocol tells where one
is), and a closed window and a labwc that goes away each get their exit status and one line.
Where labwc captures no toplevel (labwc 0.8, Debian 13) the list holds the X11 programs' windows and
says why the native ones are missing, and a native window is never grabbed."""
import io
import json
import os
import re
import subprocess
import time
import unittest

from PIL import Image, ImageChops

from labwcharness import LabwcSession, labwc_available, labwc_version
from swayharness import selections_match_grim, wait_for
from wlclient import block_colour, corner_alpha

GRAB = os.environ.get("VANTIX_GRAB", os.path.join(os.path.dirname(__file__), "../../build/grab/vantix-grab"))
CLIENT = os.environ.get("VANTIX_TEST_CLIENT", os.path.join(os.path.dirname(__file__), "../../build/tests/vx_test_client"))


def captures_toplevels():
    """labwc 0.9 on (wlroots 0.19) hands out toplevels' pixels; grim reads them with -T from 1.5 on."""
    return labwc_available() and labwc_version() >= (0, 9)


class LabwcCase(unittest.TestCase):
    @classmethod
    def start(cls):
        cls.s = LabwcSession(programs=[GRAB, CLIENT])
        cls.addClassCleanup(cls.s.close)
        cls.grab_bin = cls.s.programs["vantix-grab"]
        cls.native_proc = cls.s.spawn(["/usr/bin/python3", cls.s.programs["wlclient.py"], "Native one", "320", "200"],
                                      env={"GDK_BACKEND": "wayland"})
        cls.x_proc = cls.s.spawn([cls.s.programs["vx_test_client"], "-t", "X client", "-g", "300x200+10+10"])

    def grab(self, *args, env=None):
        return self.s.run([self.grab_bin] + [str(a) for a in args], env=env)

    def rows(self):
        out = self.grab("--list")
        self.assertEqual(out.returncode, 0, out.stderr.decode())
        return [line.split("\t") for line in out.stdout.decode().splitlines()], out.stderr.decode()

    def x_pid(self):
        """The X client's own process: the descendant of the command started for it that runs it."""
        def children(pid):
            out = []
            for task in os.listdir("/proc/%d/task" % pid):
                with open("/proc/%d/task/%s/children" % (pid, task)) as f:
                    out += [int(c) for c in f.read().split()]
            return out
        todo = [self.x_proc.pid]
        while todo:
            pid = todo.pop()
            with open("/proc/%d/comm" % pid) as f:
                if f.read().strip() == "vx_test_client":
                    return pid
            todo += children(pid)
        raise AssertionError("the X client runs no more")


@unittest.skipUnless(captures_toplevels(), "labwc is not installed, or captures no toplevel before 0.9")
class LabwcGrabTest(LabwcCase):
    @classmethod
    def setUpClass(cls):
        cls.start()
        # The covering window comes last, over the first one.
        wait_for(lambda: {"Native one", "X client"} <= set(cls.titles()), 15)
        cls.cover_proc = cls.s.spawn(["/usr/bin/python3", cls.s.programs["wlclient.py"], "Cover", "600", "500"],
                                     env={"GDK_BACKEND": "wayland"})
        wait_for(lambda: "Cover" in cls.titles(), 15)
        time.sleep(0.5)  # first frames painted

    @classmethod
    def titles(cls):
        out = cls.s.run([cls.grab_bin, "--list"])
        return [line.split("\t")[3] for line in out.stdout.decode().splitlines()]

    def entry(self, title):
        entries = json.loads(self.grab("--list", "--json").stdout)
        found = [e for e in entries if e["title"] == title]
        self.assertEqual(len(found), 1, entries)
        return found[0]

    def grim(self, identifier):
        out = self.s.run(["grim", "-T", identifier, "-"])
        self.assertEqual(out.returncode, 0, out.stderr.decode())
        return Image.open(io.BytesIO(out.stdout)).convert("RGB")

    def same_as_grim(self, out, identifier, what):
        self.assertEqual(out.returncode, 0, out.stderr.decode())
        mine = Image.open(io.BytesIO(out.stdout)).convert("RGB")
        theirs = self.grim(identifier)
        self.assertEqual(mine.size, theirs.size, what)
        self.assertIsNone(ImageChops.difference(mine, theirs).getbbox(), what)

    def test_select_takes_rectangles_and_monitors_not_windows(self):
        # No protocol tells where labwc's windows are: --select-window is refused in one line; a
        # drag takes the rectangle, a click (on a window too) the monitor, each as grim read the
        # screen before the overlay came. The pointer, which labwc draws into the screen, is parked
        # in the bottom-right corner before each.
        path = os.path.join(self.s.work, "picked.png")
        out = self.grab("--select-window", "-o", path)
        self.assertEqual(out.returncode, 7, out.stderr.decode())
        err = out.stderr.decode().strip().splitlines()
        self.assertEqual(len(err), 1, err)
        self.assertIn("this compositor tells no program where its windows are", err[0])
        self.assertFalse(os.path.exists(path))
        w, h = Image.open(io.BytesIO(self.s.run(["grim", "-"]).stdout)).size
        pointer = self.s.input_device((0, 0, w, h))
        self.addCleanup(self.s.stop, pointer.proc)
        selections_match_grim(self, self.s, self.grab_bin, pointer, (w - 1, h - 1),
                              (("a drag", ["--select-region"], lambda: pointer.drag(20, 30, 220, 130), (20, 30, 220, 130)),
                               ("a click", ["--select"], lambda: pointer.click(w // 2, h // 2), (0, 0, w, h))), path)

    def test_list_shows_each_window_once_with_what_the_compositor_tells(self):
        rows, _ = self.rows()
        by_title = {r[3]: r for r in rows}
        self.assertEqual(len(rows), len(by_title), rows)
        self.assertEqual(by_title["X client"][1:3], [str(self.x_pid()), "vx_test_client"])
        self.assertEqual(by_title["Native one"][1], "0")  # no protocol tells a native window's process
        native = self.entry("Native one")
        self.assertEqual(native["id_text"], by_title["Native one"][0])

    def test_each_way_of_choosing_grabs_the_window_as_grim_reads_it(self):
        native = self.entry("Native one")["id_text"]
        x = self.entry("X client")["id_text"]
        for what, args, identifier in (("--id native (covered)", ("--id", native), native),
                                       ("--title native", ("--title", "^Native one$"), native),
                                       ("--id X", ("--id", x), x),
                                       ("--pid X", ("--pid", self.x_pid()), x)):
            with self.subTest(what):
                self.same_as_grim(self.grab(*args, "-o", "-"), identifier, what)

    def test_alpha_where_the_capture_keeps_it_and_said_where_not(self):
        proc = self.s.spawn(["/usr/bin/python3", self.s.programs["wlclient.py"], "Rounded", "300", "200", "rgba"],
                            env={"GDK_BACKEND": "wayland"})
        self.addCleanup(self.s.stop, proc)
        wait_for(lambda: "Rounded" in self.titles(), 15)
        rounded = self.entry("Rounded")["id_text"]
        alpha = json.loads(self.grab("--check", "--json").stdout)["capabilities"]["alpha"]
        out = self.grab("--id", rounded, "--alpha", "--shadow", "-o", "-")
        said = ["vantix-grab: --shadow: the compositor's window capture holds the window alone, without a shadow; "
                "the picture is without it"]
        if alpha["state"] != "works":
            # wlroots 0.19 and 0.20 hand out a window in their outputs' opaque format only: said in
            # --check's own sentence, the window as grim reads it.
            self.assertEqual(out.stderr.decode().splitlines(), said + ["vantix-grab: --alpha: %s; the picture is opaque" % alpha["why"].split("; --shadow: ")[0]])
            self.same_as_grim(out, rounded, "the window, opaque")
            return
        self.assertEqual((out.returncode, out.stderr.decode().splitlines()), (0, said))
        picture = Image.open(io.BytesIO(out.stdout))
        self.assertEqual(picture.mode, "RGBA")
        # labwc's frame (where it draws one) lies around the client: borders alike left, right and
        # below, the title bar above.
        ox = (picture.width - 300) // 2
        oy = picture.height - 200 - ox
        for x, y in ((0, 0), (299, 0), (0, 199), (299, 199), (2, 197), (297, 2), (150, 100), (0, 100), (150, 199)):
            r, g, b, a = picture.getpixel((ox + x, oy + y))
            self.assertEqual(a, corner_alpha(x, y, 300, 200), (x, y))
            if a == 255:
                self.assertEqual((r, g, b), block_colour(x, y), (x, y))

    def test_like_dialog_and_clipboard(self):
        x = self.entry("X client")["id_text"]
        out = self.grab("--like-dialog", "--id", x, "-o", "-")
        self.assertEqual(out.returncode, 0, out.stderr.decode())
        picture = Image.open(io.BytesIO(out.stdout)).convert("RGB")
        whole = self.grim(x)
        # The capture's size rule and three-column cut apply to the window as it stands.
        self.assertEqual(picture.height, whole.height)
        self.assertIsNone(ImageChops.difference(picture, whole.crop((3, 0, 3 + picture.width, whole.height))).getbbox())
        copy = self.grab("--id", x, "--clipboard")
        self.assertEqual(copy.returncode, 0, copy.stderr.decode())
        pasted = wait_for(lambda: self.s.run(["wl-paste", "-t", "image/png"]).stdout, 5)
        self.assertIsNone(ImageChops.difference(Image.open(io.BytesIO(pasted)).convert("RGB"), self.grim(x)).getbbox())

    def test_closed_window(self):
        proc = self.s.spawn(["/usr/bin/python3", self.s.programs["wlclient.py"], "Short lived", "200", "100"],
                            env={"GDK_BACKEND": "wayland"})
        wait_for(lambda: "Short lived" in self.titles(), 15)
        identifier = self.entry("Short lived")["id_text"]
        self.s.stop(proc)
        wait_for(lambda: "Short lived" not in self.titles(), 10)
        out = self.grab("--id", identifier, "-o", "-")
        self.assertEqual(out.returncode, 4, out.stderr.decode())
        self.assertEqual(out.stdout, b"")


@unittest.skipUnless(captures_toplevels(), "labwc is not installed, or captures no toplevel before 0.9")
class LabwcGoneTest(LabwcCase):
    def test_compositor_gone(self):
        self.start()
        wait_for(lambda: self.grab("--list").stdout, 15)
        self.s.stop(self.s.labwc)
        out = self.grab("--title", "Native one", "-o", "-", env={"DISPLAY": ""})
        self.assertNotEqual(out.returncode, 0)
        self.assertEqual(out.stdout, b"")
        self.assertEqual(len(out.stderr.decode().strip().splitlines()), 1, out.stderr.decode())


@unittest.skipUnless(labwc_available() and not captures_toplevels(), "labwc is not installed, or it captures toplevels")
class LabwcWithoutCaptureTest(LabwcCase):
    @classmethod
    def setUpClass(cls):
        cls.start()
        wait_for(lambda: "X client" in cls.s.run([cls.grab_bin, "--list"]).stdout.decode(), 15)
        time.sleep(0.5)

    def test_list_holds_x11_windows_and_says_why(self):
        rows, err = self.rows()
        titles = [r[3] for r in rows]
        self.assertIn("X client", titles)
        self.assertNotIn("Native one", titles)
        self.assertIn("lets no program read a window's pixels", err)
        out = self.grab("--title", "^Native one$", "-o", "-")
        self.assertEqual(out.returncode, 4, out.stderr.decode())
        self.assertEqual(out.stdout, b"")


if __name__ == "__main__":
    unittest.main()
