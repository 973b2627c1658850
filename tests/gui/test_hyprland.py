"""vantix-grab natively under headless Hyprland: a floating and a tiled native GTK window are listed
with their process ids and Hyprland's addresses; each way of choosing grabs the window with its
border, pixel for pixel what `grim -g` reads of the same rectangle; --like-dialog moves a floating
window to the work area's corner; a closed window and a Hyprland that goes away each get their exit
status and one line. Skips where Hyprland is not installed (Debian has it from unstable on) and
where it cannot start (it needs a GPU's DRM device), saying so."""
import io
import json
import os
import subprocess
import time
import unittest

from PIL import Image, ImageChops

from hyprharness import HyprlandSession, HyprlandUnavailable, hyprland_installed
from swayharness import wait_for

GRAB = os.environ.get("VANTIX_GRAB", os.path.join(os.path.dirname(__file__), "../../build/grab/vantix-grab"))


def same(test, a, b, what):
    test.assertEqual(a.size, b.size, what)
    test.assertIsNone(ImageChops.difference(a.convert("RGB"), b.convert("RGB")).getbbox(), what)


def session(**kw):
    try:
        return HyprlandSession(**kw)
    except HyprlandUnavailable as e:
        raise unittest.SkipTest(str(e))


@unittest.skipUnless(hyprland_installed(), "Hyprland, hyprctl and grim are not installed (Debian has Hyprland from unstable on)")
class HyprlandGrabTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.s = session(programs=[GRAB])
        cls.addClassCleanup(cls.s.close)
        cls.grab_bin = cls.s.programs["vantix-grab"]
        cls.tiled_proc, _ = cls.s.native_window("Tiled native", 400, 300)
        cls.float_proc, _ = cls.s.native_window("Floating native", 300, 200)
        time.sleep(0.3)

    def grab(self, *args):
        return self.s.run([self.grab_bin] + [str(a) for a in args])

    def png(self, out):
        self.assertEqual(out.returncode, 0, out.stderr.decode())
        return Image.open(io.BytesIO(out.stdout))

    def focused(self, title):
        c = self.s.window(title)
        self.s.focus(c)
        wait_for(lambda: self.s.query("activewindow").get("address") == c["address"], 3)
        time.sleep(0.1)  # the redraw with the active border
        return self.s.window(title)

    def test_list_shows_each_window_with_its_process_and_address(self):
        out = self.grab("--list")
        self.assertEqual(out.returncode, 0, out.stderr.decode())
        rows = {r.split("\t")[3]: r.split("\t") for r in out.stdout.decode().splitlines()}
        for title in ("Tiled native", "Floating native"):
            c = self.s.window(title)
            self.assertEqual(rows[title][:3], [c["address"], str(c["pid"]), "python3"])
        entries = json.loads(self.grab("--list", "--json").stdout)
        e = [e for e in entries if e["title"] == "Floating native"][0]
        c = self.s.window("Floating native")
        self.assertEqual((e["x"], e["y"], e["width"], e["height"]), HyprlandSession.frame(c))

    def test_each_way_of_choosing_grabs_what_grim_reads(self):
        for title in ("Tiled native", "Floating native"):
            c = self.s.window(title)
            for way in (("--id", c["address"]), ("--title", "^%s$" % title), ("--pid", c["pid"])):
                with self.subTest(title=title, way=way[0]):
                    self.focused(title)
                    picture = self.png(self.grab(*way, "-o", "-"))
                    same(self, picture, self.s.grim(*HyprlandSession.frame(self.s.window(title))), "%s by %s" % (title, way[0]))
            with self.subTest(title=title, way="--no-frame"):
                c = self.focused(title)
                picture = self.png(self.grab("--id", c["address"], "--no-frame", "-o", "-"))
                same(self, picture, self.s.grim(*HyprlandSession.client(c)), title + " client area")

    def test_like_dialog_moves_a_floating_window_to_the_corner(self):
        path = os.path.join(self.s.work, "dialog.bmp")
        out = self.grab("--like-dialog", "--title", "^Floating native$", "-o", path)
        self.assertEqual(out.returncode, 0, out.stderr.decode())
        c = self.s.window("Floating native")
        x, y, w, h = HyprlandSession.frame(c)
        self.assertEqual((x, y), self.s.work_area(c))
        same(self, Image.open(path), self.s.grim(x, y, w, h).crop((3, 0, w, h)), "the dialog's picture")

    def test_a_closed_window_is_said_in_one_line(self):
        proc, c = self.s.native_window("Closing native", 200, 100)
        proc.terminate()
        proc.wait(5)
        wait_for(lambda: not [x for x in self.s.clients() if x.get("title") == "Closing native"], 5)
        out = self.grab("--id", c["address"], "-o", "-")
        self.assertEqual(out.returncode, 4, out.stderr.decode())
        self.assertEqual(len(out.stderr.decode().strip().splitlines()), 1, out.stderr.decode())
        self.assertEqual(out.stdout, b"")


@unittest.skipUnless(hyprland_installed(), "Hyprland, hyprctl and grim are not installed (Debian has Hyprland from unstable on)")
class HyprlandScaledAndGoneTest(unittest.TestCase):
    def test_scale_2_and_a_vanished_hyprland(self):
        s = session(scale=2, programs=[GRAB])
        try:
            s.native_window("Floating scaled", 200, 120)
            c = s.window("Floating scaled")
            x, y, w, h = HyprlandSession.frame(c)
            out = s.run([s.programs["vantix-grab"], "--id", c["address"], "-o", "-"])
            self.assertEqual(out.returncode, 0, out.stderr.decode())
            picture = Image.open(io.BytesIO(out.stdout))
            self.assertEqual(picture.size, (2 * w, 2 * h))
            same(self, picture, s.grim(x, y, w, h), "scale 2")
            # Hyprland goes away during the dialog's half-second wait.
            gone = os.path.join(s.work, "gone.png")
            grab = subprocess.Popen(s._command([s.programs["vantix-grab"], "--like-dialog", "--id", c["address"], "-o", gone], s.env),
                                    cwd=s.work, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            time.sleep(0.25)
            s.stop_hyprland()
            _, err = grab.communicate(timeout=20)
            self.assertIn(grab.returncode, (4, 7), err.decode())
            self.assertEqual(len(err.decode().strip().splitlines()), 1, err.decode())
            self.assertFalse(os.path.exists(gone))
        finally:
            s.close()


if __name__ == "__main__":
    unittest.main()
