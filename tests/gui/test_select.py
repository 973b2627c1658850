"""Pointing on the screen under Xvfb (vantix-grab --select, --select-window, --select-region, and
Capture Window's row "Pick a window on the screen…"), driven through XTest: a click takes a window,
a drag a rectangle across two monitors, a click on the desktop its monitor, the keys move and grow;
each picture against a root grab taken before the overlay came up (so the overlay is never in it).
Escape and a right click cancel: status 8, nothing written, no overlay left. Under a compositor a
covered window comes from its own pixels, checked against the test client's pattern."""
import os
import subprocess
import tempfile
import time
import unittest

from PIL import Image, ImageChops

from test_capture import CAPTURE_BUTTON, CaptureSteps, pattern_pixel
from vxharness import SessionTest, XSession, desktop_available, keep_pictures, wait_for

GRAB = os.environ.get("VANTIX_GRAB", os.path.join(os.path.dirname(__file__), "../../build/grab/vantix-grab"))
OVERLAY = "^vantix-grab selection$"


class SelectSteps(CaptureSteps):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="vantix-select-")
        self.addCleanup(subprocess.run, ["rm", "-rf", self.tmp])

    def start(self, *args, out="picked.png"):
        """vantix-grab pointing, once its overlay is on the screen; the picture goes to `out`."""
        path = os.path.join(self.tmp, out)
        proc = subprocess.Popen([GRAB] + list(args) + ["-o", path], env=self.x.env, cwd=self.tmp,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(lambda: proc.poll() is None and (proc.kill(), proc.wait()))
        if not wait_for(lambda: self.overlays() or proc.poll() is not None, 20):
            self.fail("no overlay within 20 s")
        if proc.poll() is not None:
            self.fail("vantix-grab ended before its overlay showed: %r" % (proc.communicate(),))
        time.sleep(0.3)  # the frozen screen painted and the pointer taken
        return proc, path

    def overlays(self):
        return self.x.xdotool("search", "--onlyvisible", "--name", OVERLAY).split()

    def finish(self, proc):
        out, err = proc.communicate(timeout=30)
        return proc.returncode, err.decode(errors="replace")

    def drag(self, x0, y0, x1, y1, back=False):
        """A drag from (x0, y0) to (x1, y1), through the way as a hand drags (and back to its
        start where `back`)."""
        self.x.xdotool("mousemove", x0, y0)
        time.sleep(0.1)
        self.x.xdotool("mousedown", 1)
        steps = [(x0 + (x1 - x0) * i // 4, y0 + (y1 - y0) * i // 4) for i in range(1, 5)]
        for x, y in steps + (list(reversed(steps[:-1])) + [(x0, y0)] if back else []):
            self.x.xdotool("mousemove", x, y)
            time.sleep(0.05)
        self.x.xdotool("mouseup", 1)

    def same(self, path, expected, what):
        with Image.open(path) as got:
            got = got.convert("RGB")
        if got.size != expected.size or ImageChops.difference(got, expected).getbbox():
            kept = keep_pictures("select-" + what, picture=got, expected=expected)
            self.fail("%s: the picture is not the frozen screen's (pictures: %s)" % (what, kept))

    def seen(self, target):
        cx, cy, cw, ch = self.x.geometry(target.id)
        left, right, top, bottom = target.extents()
        return cx - left, cy - top, cx + cw + right, cy + ch + bottom


class SelectTest(SelectSteps, SessionTest):
    """openbox, two monitors of different heights (M1 1280 x 800 at 0,0 and M2 1024 x 768 at 1280,0)."""
    screen = "2304x800x24"
    monitors = [(1280, 800, 0, 0), (1024, 768, 1280, 0)]

    @classmethod
    def setUpClass(cls):
        cls.x = XSession(cls.screen, monitors=cls.monitors)

    def test_click_a_window_drag_across_monitors_and_click_the_desktop(self):
        a = self.target("-t", "Select A", "-g", "300x200+100+100")
        b = self.target("-t", "Select B", "-g", "300x200+1500+200")
        before = self.x.screenshot()
        rows = [
            ("window on M1", lambda: self.x.click(250, 200), self.seen(a)),
            ("window on M2", lambda: self.x.click(1600, 300), self.seen(b)),
            ("across the monitors", lambda: self.drag(1100, 300, 1500, 500), (1100, 300, 1500, 500)),
            ("dragged up and left", lambda: self.drag(600, 500, 450, 420), (450, 420, 600, 500)),
            ("the desktop of M2", lambda: self.x.click(2000, 700), (1280, 0, 2304, 768)),
        ]
        for what, act, box in rows:
            with self.subTest(what=what):
                proc, path = self.start("--select")
                if what == "window on M1":
                    # The overlay shows the frozen screen, the window under the pointer lit as it is
                    # and the rest dimmed.
                    self.x.xdotool("mousemove", 250, 200)
                    time.sleep(0.5)
                    shot = self.x.screenshot()
                    inner = (box[0] + 4, box[1] + 4, box[2] - 4, box[1] + 60)
                    self.assertIsNone(ImageChops.difference(shot.crop(inner), before.crop(inner)).getbbox(), "lit")
                    px, ref = shot.getpixel((700, 700)), before.getpixel((700, 700))
                    self.assertTrue(all(p <= r for p, r in zip(px, ref)), "dimmed outside")
                act()
                rc, err = self.finish(proc)
                self.assertEqual((rc, err), (0, ""))
                self.same(path, before.crop(box), what)
                self.assertEqual(self.overlays(), [])

    def test_keys_move_the_pointer_and_grow_a_rectangle(self):
        a = self.target("-t", "Keyed", "-g", "300x200+400+300")
        x0, y0, x1, y1 = self.seen(a)
        before = self.x.screenshot()
        # One pixel left of the window: Right then Return takes the window.
        proc, path = self.start("--select")
        self.x.xdotool("mousemove", x0 - 1, y0 + 50)
        time.sleep(0.2)
        self.x.xdotool("key", "Right")
        self.x.xdotool("key", "Return")
        self.assertEqual(self.finish(proc), (0, ""))
        self.same(path, before.crop((x0, y0, x1, y1)), "the window reached by a key")
        # Shift+arrows grow a rectangle from the pointer: 5 right, 3 down.
        proc, path = self.start("--select-region")
        self.x.xdotool("mousemove", 200, 150)
        time.sleep(0.2)
        for key in ["shift+Right"] * 5 + ["shift+Down"] * 3 + ["Return"]:
            self.x.xdotool("key", key)
        self.assertEqual(self.finish(proc), (0, ""))
        self.same(path, before.crop((200, 150, 205, 153)), "the rectangle grown by keys")

    def test_cancel_and_what_takes_nothing(self):
        self.target("-t", "Nothing here", "-g", "300x200+100+100")
        rows = [
            ("Escape", "--select", [], lambda: self.x.xdotool("key", "Escape")),
            ("right click", "--select", [], lambda: (self.x.xdotool("mousemove", 700, 500), self.x.xdotool("click", 3))),
            # These take nothing, and the selection goes on until Escape.
            ("the desktop, windows only", "--select-window", [lambda: self.x.click(900, 600)],
             lambda: self.x.xdotool("key", "Escape")),
            ("a click, rectangles only", "--select-region", [lambda: self.x.click(900, 600)],
             lambda: self.x.xdotool("key", "Escape")),
            ("a drag back to its start", "--select", [lambda: self.drag(900, 600, 950, 650, back=True)],
             lambda: self.x.xdotool("key", "Escape")),
        ]
        for what, mode, nothing, cancel in rows:
            with self.subTest(what=what):
                proc, path = self.start(mode)
                for act in nothing:
                    act()
                    time.sleep(0.5)
                    self.assertIsNone(proc.poll(), "the selection goes on")
                    self.assertTrue(self.overlays())
                cancel()
                rc, err = self.finish(proc)
                self.assertEqual(rc, 8, err)
                self.assertEqual(err, "vantix-grab: nothing was taken: the selection was cancelled\n")
                self.assertFalse(os.path.exists(path))
                self.assertEqual(self.overlays(), [])

    def test_the_dialogs_row_picks_a_window(self):
        target = self.target("-t", "Picked target", "-g", "300x200+500+300")
        app = self.app()
        d = self.open_dialog(app)
        # The row comes last: the target's first.
        self.x.click(*d.row(1))
        time.sleep(0.2)
        self.x.click(*d.at(CAPTURE_BUTTON))
        self.assertTrue(wait_for(self.overlays, 20), "the overlay came up")
        self.assertFalse(self.x.find_windows("Screen Capture by Lumora", pid=app.proc.pid), "Vantix left the screen")
        time.sleep(0.3)
        x0, y0, x1, y1 = self.seen(target)
        self.x.click((x0 + x1) // 2, (y0 + y1) // 2)
        box = self.x.wait_window("Confirmation")
        self.x.key("Return", window=box)
        img = self.wait_grab(app).convert("RGB")
        # The usual capture of the window picked: moved to the corner, less three columns.
        left, right, top, bottom = target.extents()
        self.assertEqual(img.size, (300 + left + right - 3, 200 + top + bottom))
        data = img.load()
        bad = [(x, y) for y in range(200) for x in range(300 - (3 - left)) if data[x, top + y] != pattern_pixel(x + 3 - left, y)]
        self.assertEqual(bad, [])

    def test_the_dialogs_pick_cancelled_opens_the_list_again(self):
        self.target("-t", "Not picked", "-g", "300x200+500+300")
        app = self.app()
        with open(app.path("temp.bmp"), "wb") as f:
            f.write(b"previous")
        d = self.open_dialog(app)
        self.x.click(*d.row(1))
        time.sleep(0.2)
        self.x.click(*d.at(CAPTURE_BUTTON))
        self.assertTrue(wait_for(self.overlays, 20), "the overlay came up")
        time.sleep(0.3)
        self.x.xdotool("key", "Escape")
        self.x.wait_window("Capture Window", pid=app.proc.pid)
        with open(app.path("temp.bmp"), "rb") as f:
            self.assertEqual(f.read(), b"previous")


@unittest.skipUnless(desktop_available("openbox+picom"), "picom is not installed")
class CompositorSelectTest(SelectSteps, SessionTest):
    """openbox with picom's shadows: the overlay shows the frozen screen (no shadow of its own in
    the picture); a covered window comes from its own pixels, and the grab says so."""

    @classmethod
    def setUpClass(cls):
        cls.x = XSession(wm="openbox+picom")

    def test_window_as_shown_and_covered(self):
        a = self.target("-t", "Under", "-g", "300x200+200+150")
        before = self.x.screenshot()
        proc, path = self.start("--select-window")
        self.x.click(350, 250)
        self.assertEqual(self.finish(proc), (0, ""))
        self.same(path, before.crop(self.seen(a)), "a window under a compositor")
        # Covered by another managed window: its own pixels, the client the test pattern.
        self.target("-t", "Over", "-g", "200x150+400+250")
        time.sleep(0.5)
        proc, path = self.start("--select-window")
        self.x.click(250, 200)
        rc, err = self.finish(proc)
        self.assertEqual(rc, 0, err)
        self.assertIn("taken from its own pixels", err)
        x0, y0, x1, y1 = self.seen(a)
        cx, cy, cw, ch = self.x.geometry(a.id)
        with Image.open(path) as got:
            got = got.convert("RGB")
        self.assertEqual(got.size, (x1 - x0, y1 - y0))
        data = got.load()
        bad = [(x, y) for y in range(ch) for x in range(cw) if data[cx - x0 + x, cy - y0 + y] != pattern_pixel(x, y)]
        self.assertEqual(bad[:5], [], "the covered client whole")


if __name__ == "__main__":
    unittest.main()
