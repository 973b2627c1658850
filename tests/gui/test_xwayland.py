"""An X11 program's window in a Wayland session, grabbed through XWayland with vantix-grab: on GNOME
(mutter draws the title bar into X), on KWin that does not trust Vantix and on labwc (both draw
their decorations outside X). XWayland's root holds no window's pixels there, so each grab must be
the window's own: its client area is the test client's pattern pixel for pixel, the rest is what
ImageMagick's `import` reads of the window's top-level, a window covered by another keeps its own
pixels, and a closed window is said, never grabbed black. Each desktop is skipped where missing."""
import json
import os
import re
import subprocess
import time
import unittest

from PIL import Image

import gnome_session as gs
from kwinharness import KWinSession, kwin_available
from labwcharness import LabwcSession, labwc_available, labwc_version
from swayharness import wait_for
from test_capture import pattern_pixel

GRAB = os.environ.get("VANTIX_GRAB", os.path.join(os.path.dirname(__file__), "../../build/grab/vantix-grab"))
CLIENT = os.environ.get("VANTIX_TEST_CLIENT", os.path.join(os.path.dirname(__file__), "../../build/tests/vx_test_client"))


class Gnome:
    """GNOME (gnome-shell with XWayland), as the tests of the portal run it."""
    why_not = staticmethod(gs.available)

    def __init__(self):
        self.s = gs.GnomeSession({"vantix-grab": GRAB, "vx_test_client": CLIENT}, xwayland=True)
        self.work, self.programs = self.s.work, self.s.tools

    def run(self, args):
        return self.s.run(args, timeout=60)

    def popen(self, args):
        p = self.s.popen(args, stdout=subprocess.PIPE)
        self.s.procs.append(p)
        return p

    def close(self):
        self.s.close()


class UserCompositor:
    """KWin or labwc through the harness the Wayland tests share; X programs get its X display."""

    def __init__(self, session):
        self.s = session
        self.work, self.programs = session.work, session.programs
        self.x_env = dict(session.env, DISPLAY=session.x_display)

    def run(self, args):
        out = self.s.run(args, env={"DISPLAY": self.s.x_display}, timeout=60)
        return out.returncode, out.stdout, out.stderr.decode(errors="replace")

    def popen(self, args):
        return self.s._spawn(args, self.x_env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)

    def close(self):
        self.s.close()


class KWinUntrusted(UserCompositor):
    @staticmethod
    def why_not():
        return None if kwin_available() else "kwin_wayland is not installed"

    def __init__(self):
        super().__init__(KWinSession(trusted=False, programs=[GRAB, CLIENT]))


class Labwc(UserCompositor):
    @staticmethod
    def why_not():
        if not labwc_available():
            return "labwc is not installed (Debian 13 on)"
        if labwc_version() >= (0, 9):
            # labwc hands out toplevels' pixels from 0.9 on: the wlroots back end takes X11 programs'
            # windows there as every other (gui_wlroots), not through X.
            return "labwc %d.%d captures toplevels: its X11 windows are the wlroots back end's (gui_wlroots)" % labwc_version()[:2]
        return None

    def __init__(self):
        super().__init__(LabwcSession(programs=[GRAB, CLIENT]))


class XWaylandGrab:
    """The cases, run on each desktop by the classes below."""
    DESKTOP = None

    @classmethod
    def setUpClass(cls):
        why = cls.DESKTOP.why_not()
        if why:
            raise unittest.SkipTest(why)
        cls.d = cls.DESKTOP()
        cls.addClassCleanup(cls.d.close)
        cls.wid, _ = cls.client("XWayland target", "200x120+300+300")

    @classmethod
    def client(cls, title, geometry, *options):
        p = cls.d.popen([cls.d.programs["vx_test_client"], "-t", title, "-g", geometry, "-P"] + list(options))
        wid = int(p.stdout.readline())
        # Listed once the window manager has it, then a moment for its first paint.
        if not wait_for(lambda: any(e["id"] == wid for e in cls.listed()), 10):
            raise AssertionError("%s is not listed: %r" % (title, cls.listed()))
        time.sleep(0.5)
        return wid, p

    @classmethod
    def listed(cls):
        rc, out, _ = cls.d.run([cls.d.programs["vantix-grab"], "--list", "--json"])
        return json.loads(out) if rc == 0 else []

    def grab(self, *args):
        name = "grab-%d.png" % time.monotonic_ns()
        rc, _, err = self.d.run([self.d.programs["vantix-grab"]] + [str(a) for a in args] + ["-o", name])
        path = os.path.join(self.d.work, name)
        return rc, err, (Image.open(path).convert("RGB") if rc == 0 and os.path.exists(path) else None)

    def xwininfo(self, wid, *opts):
        rc, out, err = self.d.run(["xwininfo", "-id", str(wid)] + list(opts))
        self.assertEqual(rc, 0, err)
        return out.decode()

    def place(self, wid):
        text = self.xwininfo(wid)
        num = lambda key: int(re.search(key + r":\s+(-?\d+)", text).group(1))  # noqa: E731
        return num("Absolute upper-left X"), num("Absolute upper-left Y")

    def top_level(self, wid):
        while True:
            parent = re.search(r"Parent window id: (0x[0-9a-f]+)( \(the root window\))?", self.xwininfo(wid, "-children"))
            if parent.group(2):
                return wid
            wid = int(parent.group(1), 16)

    def check_client(self, picture, at, what, size=(200, 120)):
        """The test client's pattern, every pixel, with its top-left corner at `at` in `picture`."""
        px = picture.load()
        bad = [(x, y) for y in range(size[1]) for x in range(size[0]) if px[at[0] + x, at[1] + y] != pattern_pixel(x, y)]
        self.assertEqual(bad[:5], [], "%s: %d pixels of the client differ from its pattern" % (what, len(bad)))

    def test_the_window_as_seen_is_what_xwayland_holds_of_it(self):
        entry = [e for e in self.listed() if e["id"] == self.wid][0]
        rc, err, picture = self.grab("--id", self.wid)
        self.assertEqual(rc, 0, err)
        self.assertEqual(picture.size, (entry["width"], entry["height"]))
        cx, cy = self.place(self.wid)
        self.check_client(picture, (cx - entry["x"], cy - entry["y"]), "the window with its frame")
        # The rest (mutter's title bar) as ImageMagick reads it from the window's top-level.
        top = self.top_level(self.wid)
        tx, ty = self.place(top)
        ref = os.path.join(self.d.work, "import.png")
        rc, _, err = self.d.run(["import", "-window", str(top), ref])
        self.assertEqual(rc, 0, err)
        box = (entry["x"] - tx, entry["y"] - ty, entry["x"] - tx + entry["width"], entry["y"] - ty + entry["height"])
        expected = Image.open(ref).convert("RGB").crop(box)
        self.assertEqual(expected.size, picture.size)
        got, want = picture.load(), expected.load()
        bad = [(x, y, got[x, y], want[x, y]) for y in range(picture.size[1]) for x in range(picture.size[0]) if got[x, y] != want[x, y]]
        self.assertEqual(bad[:5], [], "%d pixels differ from import's read of the window" % len(bad))

    def test_the_client_area_and_a_covered_window(self):
        rc, err, picture = self.grab("--id", self.wid, "--no-frame")
        self.assertEqual(rc, 0, err)
        self.assertEqual(picture.size, (200, 120))
        self.check_client(picture, (0, 0), "the client area")
        # Another window over most of it: on the screen it covers the target, in the grab it does not.
        _, cover = self.client("Cover", "200x120+320+320")
        try:
            rc, err, picture = self.grab("--id", self.wid, "--no-frame")
            self.assertEqual(rc, 0, err)
            self.check_client(picture, (0, 0), "the covered client area")
        finally:
            cover.terminate()

    def test_a_window_of_depth_32(self):
        # As toolkits make them under a compositor: its top-level (mutter's frame too) has depth 32.
        wid, p = self.client("Deep", "160x100+500+420", "-A")
        try:
            rc, err, picture = self.grab("--id", wid)
            self.assertEqual(rc, 0, err)
            entry = [e for e in self.listed() if e["id"] == wid][0]
            cx, cy = self.place(wid)
        finally:
            p.terminate()
        self.assertEqual(picture.size, (entry["width"], entry["height"]))
        self.check_client(picture, (cx - entry["x"], cy - entry["y"]), "a window of depth 32", (160, 100))

    def test_like_dialog_moves_and_grabs_it(self):
        # A window of its own: the others stay where they are for the other cases.
        wid, p = self.client("Moved", "200x120+400+250")
        try:
            rc, err, picture = self.grab("--id", wid, "--like-dialog")
            self.assertEqual(rc, 0, err)
            entry = [e for e in self.listed() if e["id"] == wid][0]
            cx, cy = self.place(wid)
        finally:
            p.terminate()
        # The dialog's picture leaves out the grab's first three columns.
        self.assertEqual(picture.size, (entry["width"] - 3, entry["height"]))
        px = picture.load()
        ox, oy = cx - entry["x"] - 3, cy - entry["y"]
        bad = [(x, y) for y in range(120) for x in range(max(0, -ox), 200) if px[ox + x, oy + y] != pattern_pixel(x, y)]
        self.assertEqual(bad[:5], [], "%d pixels of the client differ from its pattern" % len(bad))

    def test_a_closed_window_is_said_not_grabbed(self):
        wid, p = self.client("Closing", "120x80+600+100")
        p.terminate()
        p.wait(5)
        wait_for(lambda: all(e["id"] != wid for e in self.listed()), 5)
        rc, err, picture = self.grab("--id", wid)
        self.assertIn(rc, (4, 7), err)
        self.assertIsNone(picture)
        self.assertEqual(len(err.strip().splitlines()), 1, err)


class GnomeXWaylandTest(XWaylandGrab, unittest.TestCase):
    DESKTOP = Gnome


class KWinUntrustedXWaylandTest(XWaylandGrab, unittest.TestCase):
    DESKTOP = KWinUntrusted


class LabwcXWaylandTest(XWaylandGrab, unittest.TestCase):
    DESKTOP = Labwc


if __name__ == "__main__":
    unittest.main()
