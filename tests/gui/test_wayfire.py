"""vantix-grab on headless wayfire 0.10 with its IPC plugins: a native GTK window and an XWayland
window (which wayfire's decoration plugin frames) listed with their processes, every way of choosing
grabs the frame pixel for pixel as `grim -g` reads the same rectangle (at scale 2 in device pixels),
--like-dialog restores a minimised window, brings one from another workspace and moves it to the
work area's corner, --select takes a window clicked and a rectangle dragged, and a closed window and
a wayfire that goes away each get their exit status and one line. Without the IPC plugins the list holds the X11 programs' windows and says how to load them."""
import io
import json
import os
import time
import unittest

from PIL import Image, ImageChops

from swayharness import selections_match_grim, wait_for
from wayfireharness import WayfireSession, wayfire_usable

GRAB = os.environ.get("VANTIX_GRAB", os.path.join(os.path.dirname(__file__), "../../build/grab/vantix-grab"))
CLIENT = os.environ.get("VANTIX_TEST_CLIENT", os.path.join(os.path.dirname(__file__), "../../build/tests/vx_test_client"))
SKIP = "wayfire 0.10 or later, Xwayland and grim are not installed (Debian 13's wayfire 0.9 does not start headless)"


class WayfireCase(unittest.TestCase):
    @classmethod
    def start(cls, **kw):
        cls.s = WayfireSession(programs=[GRAB, CLIENT], **kw)
        cls.addClassCleanup(cls.s.close)
        cls.grab_bin = cls.s.programs["vantix-grab"]
        cls.native_proc = cls.s.spawn(["/usr/bin/python3", cls.s.programs["wlclient.py"], "Native one", "320", "200"],
                                      env={"GDK_BACKEND": "wayland"})
        cls.x_proc = cls.s.spawn([cls.s.programs["vx_test_client"], "-t", "X client", "-g", "300x200+10+10"])

    @classmethod
    def titles(cls):
        return [line.split("\t")[3] for line in cls.s.run([cls.grab_bin, "--list"]).stdout.decode().splitlines()]

    def grab(self, *args, env=None):
        return self.s.run([self.grab_bin] + [str(a) for a in args], env=env)

    def entries(self):
        out = self.grab("--list", "--json")
        self.assertEqual(out.returncode, 0, out.stderr.decode())
        return {e["title"]: e for e in json.loads(out.stdout)}

    def grim(self, e):
        out = self.s.run(["grim", "-g", "%d,%d %dx%d" % (e["x"], e["y"], e["width"], e["height"]), "-"])
        self.assertEqual(out.returncode, 0, out.stderr.decode())
        return Image.open(io.BytesIO(out.stdout)).convert("RGB")

    def same_as_grim(self, out, entry, what):
        self.assertEqual(out.returncode, 0, out.stderr.decode())
        mine = Image.open(io.BytesIO(out.stdout)).convert("RGB")
        theirs = self.grim(entry)
        self.assertEqual(mine.size, theirs.size, what)
        self.assertIsNone(ImageChops.difference(mine, theirs).getbbox(), what)
        return mine


@unittest.skipUnless(wayfire_usable(), SKIP)
class WayfireGrabTest(WayfireCase):
    @classmethod
    def setUpClass(cls):
        cls.start()
        wait_for(lambda: {"Native one", "X client"} <= set(cls.titles()), 15)
        # wayfire centres both: the X window goes beside the native one, so that the focus given back
        # after a grab raises nothing over it.
        x = cls.s.view("X client")
        cls.s.ipc("window-rules/configure-view", {"id": x["id"], "geometry": dict(x["geometry"], x=850, y=0)})
        time.sleep(0.5)  # first frames painted

    def test_select_takes_a_window_and_a_rectangle(self):
        # The layer-shell overlay with the views' places from the IPC: a click takes the X window's
        # frame, a drag a rectangle, each as grim read the screen before the overlay came (the
        # pointer, drawn into the screen headless, parked in the bottom-right corner before each).
        path = os.path.join(self.s.work, "picked.png")
        pointer = self.s.input_device((0, 0, 1280, 800))
        self.addCleanup(self.s.stop, pointer.proc)
        e = self.entries()["X client"]
        frame = (e["x"], e["y"], e["x"] + e["width"], e["y"] + e["height"])
        selections_match_grim(self, self.s, self.grab_bin, pointer, (1279, 799),
                              (("a window", ["--select"], lambda: pointer.click(e["x"] + 100, e["y"] + 100), frame),
                               ("a drag", ["--select-region"], lambda: pointer.drag(20, 30, 220, 130), (20, 30, 220, 130))), path)

    def test_list_shows_each_window_with_its_process_and_frame(self):
        out = self.grab("--list")
        self.assertEqual(out.returncode, 0, out.stderr.decode())
        self.assertEqual(out.stderr, b"")  # every window listed: nothing to tell
        rows = {r[3]: r for r in (line.split("\t") for line in out.stdout.decode().splitlines())}
        self.assertEqual(rows["Native one"][1:3], [str(self.native_proc_pid()), "python3"])
        self.assertEqual(rows["X client"][2], "vx_test_client")
        e = self.entries()
        # The X window's frame is wayfire's: 4-pixel borders and a 30-pixel title bar round 300 x 200.
        self.assertEqual((e["X client"]["width"], e["X client"]["height"]), (308, 238))

    def native_proc_pid(self):
        pid = self.native_proc.pid
        # runuser's child runs the client when the test runs as root.
        for _ in range(3):
            with open("/proc/%d/comm" % pid) as f:
                if f.read().strip().startswith("python3"):
                    return pid
            with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
                pid = int(f.read().split()[0])
        return pid

    def test_each_way_of_choosing_grabs_the_frame_as_grim_reads_it(self):
        e = self.entries()
        # The window focused beforehand: the grabbed one (a grab of another would raise it and give
        # the focus back afterwards, and wayfire's title bar shows the change), or for --no-raise the other.
        for what, args, title, focus in (("--id native", ("--id", e["Native one"]["id_text"]), "Native one", "Native one"),
                                         ("--title X", ("--title", "^X client$"), "X client", "X client"),
                                         ("--pid native", ("--pid", e["Native one"]["pid"]), "Native one", "Native one"),
                                         ("--no-raise X", ("--no-raise", "--id", e["X client"]["id_text"]), "X client",
                                          "Native one")):
            with self.subTest(what):
                self.s.ipc("window-rules/focus-view", {"id": e[focus]["id"]})
                time.sleep(0.2)  # the title bar repainted
                out = self.grab(*args, "-o", "-")
                self.same_as_grim(out, self.entries()[title], what)

    def test_like_dialog_restores_brings_and_moves_the_window_to_the_corner(self):
        def minimise(v):
            self.s.ipc("wm-actions/set-minimized", {"view_id": v["id"], "state": True})

        def other_workspace(v):
            self.s.ipc("window-rules/configure-view", {"id": v["id"], "geometry": dict(v["geometry"], x=1280 + 100)})

        for what, prepare in (("shown", None), ("minimised", minimise), ("on another workspace", other_workspace)):
            with self.subTest(what):
                if prepare:
                    prepare(self.s.view("X client"))
                    time.sleep(0.2)
                out = self.grab("--like-dialog", "--title", "^X client$", "-o", "-")
                self.assertEqual(out.returncode, 0, out.stderr.decode())
                v = self.s.view("X client")
                self.assertFalse(v["minimized"])
                e = self.entries()["X client"]
                self.assertEqual((e["x"], e["y"]), (0, 0))
                picture = Image.open(io.BytesIO(out.stdout)).convert("RGB")
                whole = self.grim(e)
                # The capture's three-column cut of the frame as it stands in the corner.
                self.assertEqual(picture.size, (whole.width - 3, whole.height))
                self.assertIsNone(ImageChops.difference(picture, whole.crop((3, 0, whole.width, whole.height))).getbbox())

    def test_closed_window(self):
        proc = self.s.spawn(["/usr/bin/python3", self.s.programs["wlclient.py"], "Short lived", "200", "100"],
                            env={"GDK_BACKEND": "wayland"})
        wait_for(lambda: "Short lived" in self.titles(), 15)
        identifier = self.entries()["Short lived"]["id_text"]
        self.s.stop(proc)
        wait_for(lambda: "Short lived" not in self.titles(), 10)
        out = self.grab("--id", identifier, "-o", "-")
        self.assertEqual(out.returncode, 4, out.stderr.decode())
        self.assertEqual(out.stdout, b"")
        self.assertEqual(len(out.stderr.decode().strip().splitlines()), 1, out.stderr.decode())


@unittest.skipUnless(wayfire_usable(), SKIP)
class WayfireScaleTwoTest(WayfireCase):
    def test_grab_in_device_pixels(self):
        self.start(width=1280, height=800, scale=2)
        wait_for(lambda: "Native one" in self.titles(), 15)
        time.sleep(0.5)
        e = self.entries()["Native one"]
        mine = self.same_as_grim(self.grab("--id", e["id_text"], "-o", "-"), e, "scale 2")
        self.assertEqual(mine.size, (2 * e["width"], 2 * e["height"]))


@unittest.skipUnless(wayfire_usable(), SKIP)
class WayfireGoneTest(WayfireCase):
    def test_compositor_gone(self):
        self.start()
        wait_for(lambda: "Native one" in self.titles(), 15)
        self.s.stop(self.s.wayfire)
        out = self.grab("--title", "Native one", "-o", "-", env={"DISPLAY": ""})
        self.assertNotEqual(out.returncode, 0)
        self.assertEqual(out.stdout, b"")
        self.assertEqual(len(out.stderr.decode().strip().splitlines()), 1, out.stderr.decode())


@unittest.skipUnless(wayfire_usable(), SKIP)
class WayfireWithoutIpcTest(WayfireCase):
    def test_list_holds_x11_windows_and_says_how_to_get_the_rest(self):
        self.start(ipc=False)
        wait_for(lambda: "X client" in self.titles(), 15)
        out = self.grab("--list")
        self.assertEqual(out.returncode, 0, out.stderr.decode())
        titles = [line.split("\t")[3] for line in out.stdout.decode().splitlines()]
        self.assertIn("X client", titles)
        self.assertNotIn("Native one", titles)
        self.assertIn("add ipc and ipc-rules to the plugins line of [core] in wayfire.ini", out.stderr.decode())


if __name__ == "__main__":
    unittest.main()
