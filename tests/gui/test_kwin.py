"""vantix-grab natively under headless KWin (permission checks off, as for an uninstalled build):
restored, maximised and minimised native windows and an XWayland window are listed with KWin's
uuids and their process ids; each grab has the size of the frame KWin reports and the client's
pattern stands in it exactly; the dialog's capture restores, maximises and moves as KWin allows.
In sessions of their own: output scale 2 gives device pixels; with the checks on, the desktop
entry earns trust, a refused screenshot is one line, and an untrusted vantix-grab says in one line
what is missing and lists the XWayland windows it can."""
import io
import json
import os
import subprocess
import sys
import time
import unittest

from PIL import Image, ImageChops

from kwinharness import KWinSession, kwin_available
from swayharness import check_closed_in_the_wait, end_selection, record, start_selection, stop_selection, wait_for
from test_capture import pattern_pixel
from wlclient import block_colour, corner_alpha

VANTIX = os.environ.get("VANTIX_BIN", os.path.join(os.path.dirname(__file__), "../../build/app/vantix"))
GRAB = os.environ.get("VANTIX_GRAB", os.path.join(os.path.dirname(__file__), "../../build/grab/vantix-grab"))
CLIENT = os.environ.get("VANTIX_TEST_CLIENT", os.path.join(os.path.dirname(__file__), "../../build/tests/vx_test_client"))


def check_pattern(test, picture, colour, what, skip_left=0):
    """Every pixel of `picture` is the client's pattern (offset by the columns cut off the left)."""
    rgb = picture.convert("RGB")
    w, h = rgb.size
    px = rgb.load()
    for y in range(0, h):
        for x in range(0, w):
            if px[x, y] != colour(x + skip_left, y):
                test.fail("%s: pixel (%d, %d) is %r, the pattern has %r" % (what, x, y, px[x, y], colour(x + skip_left, y)))


@unittest.skipUnless(kwin_available(), "kwin_wayland is not installed")
class KWinGrabTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.s = KWinSession(programs=[GRAB, CLIENT])
        cls.addClassCleanup(cls.s.close)  # also when the rest of the set-up fails
        cls.grab_bin = cls.s.programs["vantix-grab"]
        cls.s.native_window("Restored native", 240, 160)
        cls.s.native_window("Maximised native", 240, 160, "maximised")
        cls.s.native_window("Minimised native", 240, 160, "minimised")
        cls.s.x11_window(cls.s.programs["vx_test_client"], "-t", "X client", "-g", "200x120+300+300", "-P")
        cls.s.window("X client")

    def grab(self, *args):
        return self.s.run([self.grab_bin] + [str(a) for a in args])

    def needs_screenshots(self):
        if not self.s.screenshots():
            self.skipTest("KWin offers no screenshot service here (test_without_screenshots_the_grab_says_why)")

    def test_without_screenshots_the_grab_says_why(self):
        # KWin 6 headless draws with QPainter and hands out no screenshots (6.3 registers no service,
        # 6.7 cancels each capture): each grab says so, in one line, instead of a general read failure.
        if self.s.screenshots():
            self.skipTest("KWin offers its screenshot service here")
        entry = self.s.window("Restored native")
        for way in (("--id", entry["id_text"]), ("--like-dialog", "--id", entry["id_text"]), ("--no-raise", "--id", entry["id_text"]),
                    ("--screen",), ("--region", "10,10,100x100"), ("--select",), ("--select-window",)):
            with self.subTest(way=way):
                out = self.grab(*way, "-o", os.path.join(self.s.work, "none.png"))
                self.assertEqual(out.returncode, 7, out.stderr.decode())
                err = out.stderr.decode().strip().splitlines()
                self.assertEqual(len(err), 1, err)
                self.assertIn("KWin offers no screenshot service in this session: it draws the screen without OpenGL", err[0])
                self.assertFalse(os.path.exists(os.path.join(self.s.work, "none.png")))

    def test_list_has_uuids_processes_and_states(self):
        rows = [line.split("\t") for line in self.grab("--list").stdout.decode().splitlines()]
        titles = [r[3] for r in rows]
        for title, comm, state in (("Restored native", "python3", "normal"), ("Maximised native", "python3", "maximised"),
                                   ("Minimised native", "python3", "minimised"), ("X client", "vx_test_client", "normal")):
            with self.subTest(title=title):
                self.assertEqual(titles.count(title), 1, rows)
                row = rows[titles.index(title)]
                entry = self.s.window(title)
                info = self.s.info(row[0])  # KWin takes the uuid as we print it
                self.assertEqual(info["caption"], title)
                self.assertEqual((row[2], entry["pid"], entry["state"]), (comm, int(row[1]), state))
                self.assertEqual(entry["id_text"], row[0])

    def test_grabs_are_the_frame_with_the_pattern_in_it(self):
        self.needs_screenshots()
        for title, colour in (("Restored native", block_colour), ("X client", pattern_pixel)):
            entry = self.s.window(title)
            # KWin tells no client area: --no-frame gives the frame too.
            for way in (("--id", entry["id_text"]), ("--title", "^%s$" % title), ("--pid", entry["pid"]),
                        ("--id", entry["id_text"], "--no-frame")):
                with self.subTest(title=title, way=way):
                    out = self.grab(*way, "-o", "-")
                    self.assertEqual(out.returncode, 0, out.stderr.decode())
                    picture = Image.open(io.BytesIO(out.stdout))
                    info = self.s.info(entry["id_text"])
                    self.assertEqual(picture.size, (info["width"], info["height"]))
                    # KWin draws no decoration without a theme installed: the frame is the client.
                    check_pattern(self, picture, colour, title)
        # The dialog's way activates the X client: --active finds it.
        self.assertEqual(self.grab("--like-dialog", "--title", "^X client$", "-o", os.path.join(self.s.work, "x.bmp")).returncode, 0)
        out = self.grab("--active", "-o", "-")
        self.assertEqual(out.returncode, 0, out.stderr.decode())
        check_pattern(self, Image.open(io.BytesIO(out.stdout)), pattern_pixel, "the active window")

    def test_a_script_names_the_file_runs_a_command_and_gets_lossless_webp(self):
        self.needs_screenshots()
        entry = self.s.window("Restored native")
        info = self.s.info(entry["id_text"])
        command = 'printf "%s|%s" "$VANTIX_FILE" "$VANTIX_TITLE" > exec.txt'
        out = self.grab("--id", entry["id_text"], "-o", "{app}-{title}-{monitor}-{w}x{h}-{n}.webp", "--exec", command)
        self.assertEqual(out.returncode, 0, out.stderr.decode())
        name = out.stdout.decode().strip()
        self.assertRegex(name, r"^python3-Restored native-Virtual-\d+-%dx%d-1\.webp$" % (info["width"], info["height"]))
        with open(os.path.join(self.s.work, "exec.txt")) as f:
            self.assertEqual(f.read(), name + "|Restored native")
        with Image.open(os.path.join(self.s.work, name)) as picture:
            check_pattern(self, picture.convert("RGB"), block_colour, "the WebP file")

    def picker(self, args, path, act):
        """vantix-grab through KWin's own window picker: `act` (a click, a key) is repeated until
        vantix-grab ends, as KWin may not have its picker up when the first comes (what comes
        before reaches the window under the pointer, which changes nothing here)."""
        proc = subprocess.Popen(self.s._command([self.grab_bin] + args + ["-o", path], dict(self.s.env, VANTIX_TRACE_WAITS="1")),
                                cwd=self.s.work, stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
        try:
            for line in iter(proc.stderr.readline, b""):
                if b"KWin's window picker asked for" in line:
                    break
            for _ in range(20):
                act()
                if wait_for(lambda: proc.poll() is not None, 1):
                    break
            return end_selection(proc)
        finally:
            stop_selection(proc)

    def test_kwins_picker_and_the_overlay_take_a_window_and_a_rectangle(self):
        # KWin's picker (--select-window) gives the window KWin draws alone; the layer-shell overlay
        # over KWin's screenshots gives a window clicked (--select) and a rectangle dragged. KWin
        # draws no decoration here: each is the client's pattern.
        self.needs_screenshots()
        self.s.native_window("Select target", 240, 160)
        uuid = self.s.window("Select target")["id_text"]
        info = self.s.info(uuid)
        x, y = info["x"], info["y"]
        pointer = self.s.input_device((0, 0, 1280, 800))
        self.addCleanup(self.s.stop, pointer.proc)
        path = os.path.join(self.s.work, "picked.png")
        rows = [
            ("KWin's picker", lambda: self.picker(["--select-window"], path, lambda: pointer.click(x + 120, y + 80)),
             (240, 160), block_colour),
            ("a click on the overlay", lambda: self.overlay(["--select"], path, lambda: pointer.click(x + 120, y + 80)),
             (240, 160), block_colour),
            ("a drag on the overlay", lambda: self.overlay(["--select-region"], path, lambda: pointer.drag(x + 10, y + 10, x + 110, y + 60)),
             (100, 50), lambda px, py: block_colour(px + 10, py + 10)),
        ]
        for what, run, size, colour in rows:
            with self.subTest(what=what):
                if os.path.exists(path):
                    os.remove(path)
                self.assertEqual(run(), (0, []))
                picture = Image.open(path)
                self.assertEqual(picture.size, size)
                check_pattern(self, picture, colour, what)
        # Escape in KWin's picker: nothing taken, status 8.
        os.remove(path)
        self.assertEqual(self.picker(["--select-window"], path, lambda: pointer.key(1)),
                         (8, ["vantix-grab: nothing was taken: the selection was cancelled"]))
        self.assertFalse(os.path.exists(path))

    def overlay(self, args, path, act):
        proc = start_selection(self.s, self.grab_bin, args, path)
        try:
            act()
            return end_selection(proc)
        finally:
            stop_selection(proc)

    def test_alpha_keeps_a_windows_transparent_corners(self):
        proc, _ = self.s.native_window("Rounded", 300, 200, "rgba")
        self.addCleanup(self.s.stop, proc)
        entry = self.s.window("Rounded")
        if not self.s.screenshots():
            self.skipTest("KWin offers no screenshot service here (test_without_screenshots_the_grab_says_why)")
        for way in (("--no-raise",), ()):
            out = self.grab("--id", entry["id_text"], "--alpha", *way, "-o", "-")
            self.assertEqual((out.returncode, out.stderr), (0, b""))
            picture = Image.open(io.BytesIO(out.stdout))
            self.assertEqual((picture.mode, picture.size), ("RGBA", (300, 200)))
            for x, y in ((0, 0), (299, 0), (0, 199), (299, 199), (2, 2), (297, 197), (150, 100), (0, 100), (150, 0)):
                with self.subTest(way=way, x=x, y=y):
                    r, g, b, a = picture.getpixel((x, y))
                    self.assertEqual(a, corner_alpha(x, y, 300, 200))
                    if a == 255:
                        self.assertEqual((r, g, b), block_colour(x, y))

    def test_like_dialog_restores_maximises_and_moves(self):
        path = os.path.join(self.s.work, "dialog.png")
        for title, start, state in (("Restored for the dialog", (), "normal"), ("Minimised for the dialog", ("minimised",), "normal"),
                                    ("Maximised for the dialog", ("maximised",), "maximised")):
            with self.subTest(title=title):
                self.s.native_window(title, 200, 140, *start)
                uuid = self.s.window(title)["id_text"]
                out = self.grab("--like-dialog", "--id", uuid, "-o", path)
                # Restored, maximised and moved by then, whether or not KWin hands out the pixels.
                info = self.s.info(uuid)
                self.assertFalse(info["minimized"])
                self.assertEqual(info["maximized"], state == "maximised")
                self.assertEqual((info["x"], info["y"]), (0, 0))
                if not self.s.screenshots():
                    self.assertEqual(out.returncode, 7, out.stderr.decode())
                    self.assertIn("KWin offers no screenshot service", out.stderr.decode())
                    continue
                self.assertEqual(out.returncode, 0, out.stderr.decode())
                picture = Image.open(path)
                self.assertEqual(picture.size, (info["width"] - 3, info["height"]))
                check_pattern(self, picture, block_colour, title, skip_left=3)

    def test_a_window_closed_during_the_wait_is_said(self):
        self.needs_screenshots()
        proc, entry = self.s.native_window("Closing in the wait", 100, 80)
        check_closed_in_the_wait(self, self.s, self.grab_bin, proc, entry["id_text"], os.path.join(self.s.work, "closing.png"))

    def test_a_closed_window_is_said_in_one_line(self):
        proc, entry = self.s.native_window("Closing native", 100, 80)
        proc.terminate()
        proc.wait(5)
        wait_for(lambda: not [e for e in self.s.listed() if e["title"] == "Closing native"], 5)
        out = self.grab("--id", entry["id_text"], "-o", "-")
        self.assertEqual(out.returncode, 4, out.stderr.decode())
        self.assertEqual(len(out.stderr.decode().strip().splitlines()), 1)


# KWin's own screenshot of an area (ScreenShot2.CaptureArea at native resolution), as a PNG file:
# the reference for the screen grabs. Run as the session's user: KWIN_SHOT X Y W H OUT.
KWIN_SHOT = """
import os, sys, threading
from gi.repository import Gio, GLib
from PIL import Image, ImageChops
x, y, w, h = (int(v) for v in sys.argv[1:5])
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
r, wfd = os.pipe()
data = []
reader = threading.Thread(target=lambda: data.append(b"".join(iter(lambda: os.read(r, 1 << 16), b""))))
reader.start()
fds = Gio.UnixFDList.new_from_array([wfd])
reply, _ = bus.call_with_unix_fd_list_sync("org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2", "CaptureArea",
    GLib.Variant("(iiuua{sv}h)", (x, y, w, h, {"native-resolution": GLib.Variant("b", True)}, 0)),
    GLib.VariantType("(a{sv})"), Gio.DBusCallFlags.NONE, 5000, fds, None)
del fds
reader.join()
info = reply.unpack()[0]
assert info["format"] in (4, 5, 6), info
Image.frombuffer("RGBA", (info["width"], info["height"]), data[0], "raw", "BGRA", info["stride"], 1).convert("RGB").save(sys.argv[5])
"""


@unittest.skipUnless(kwin_available(), "kwin_wayland is not installed")
class KWinScreenTest(unittest.TestCase):
    """--screen, --monitor, --region and --no-raise on two outputs side by side (Virtual-0 and
    Virtual-1, 1280 x 800 each): each picture against KWin's own screenshot of the same area, and
    the windows' patterns where they stand; --no-raise gives a covered window whole."""

    @classmethod
    def setUpClass(cls):
        cls.s = KWinSession(programs=[GRAB], outputs=2)
        cls.addClassCleanup(cls.s.close)
        cls.grab_bin = cls.s.programs["vantix-grab"]
        cls.shot = os.path.join(cls.s.work, "kwin_shot.py")
        with open(cls.shot, "w") as f:
            f.write(KWIN_SHOT)
        cls.s.native_window("Covered native", 240, 160)
        cls.s.native_window("Cover", 200, 200)

    def setUp(self):
        if not self.s.screenshots():
            self.skipTest("KWin offers no screenshot service here (test_without_screenshots_screen_grabs_say_why)")

    def grab(self, *args):
        out = self.s.run([self.grab_bin] + [str(a) for a in args])
        self.assertEqual(out.returncode, 0, out.stderr.decode())
        return Image.open(io.BytesIO(out.stdout)).convert("RGB"), out.stderr.decode()

    def kwin(self, x, y, w, h):
        path = os.path.join(self.s.work, "ref.png")
        out = self.s.run(["/usr/bin/python3", self.shot, str(x), str(y), str(w), str(h), path])
        self.assertEqual(out.returncode, 0, out.stderr.decode())
        return Image.open(path).convert("RGB")

    def same(self, a, b, what):
        self.assertEqual(a.size, b.size, what)
        self.assertIsNone(ImageChops.difference(a, b).getbbox(), what)

    def test_screen_monitor_and_region(self):
        cover = self.s.info(self.s.window("Cover")["id_text"])
        screen, _ = self.grab("--screen", "-o", "-")
        self.same(screen, self.kwin(0, 0, 2560, 800), "--screen")
        # The window on top stands in the picture with its pattern, wherever KWin put it.
        check_pattern(self, screen.crop((cover["x"], cover["y"], cover["x"] + cover["width"], cover["y"] + cover["height"])),
                      block_colour, "the top window in the screen")
        for name, x in (("Virtual-0", 0), ("Virtual-1", 1280)):
            with self.subTest(monitor=name):
                picture, _ = self.grab("--monitor", name, "-o", "-")
                self.same(picture, screen.crop((x, 0, x + 1280, 800)), name)
        with self.subTest("--region over both outputs"):
            picture, _ = self.grab("--region", "1200,100,200x100", "-o", "-")
            self.same(picture, self.kwin(1200, 100, 200, 100), "over both")
        with self.subTest("--region partly off the screen"):
            picture, err = self.grab("--region", "%d,-40,300x200" % (cover["x"] - 20), "-o", "-")
            self.assertIn("reaches past the monitors", err)
            self.same(picture, self.kwin(cover["x"] - 20, 0, 300, 160), "clipped")

    def test_no_raise_gives_the_covered_window_whole(self):
        covered, cover = self.s.window("Covered native"), self.s.window("Cover")
        info, over = self.s.info(covered["id_text"]), self.s.info(cover["id_text"])
        # The cover lies over a part of it (KWin cascades new windows).
        self.assertTrue(over["x"] < info["x"] + info["width"] and over["y"] < info["y"] + info["height"], (info, over))
        picture, _ = self.grab("--no-raise", "--id", covered["id_text"], "-o", "-")
        self.assertEqual(picture.size, (info["width"], info["height"]))
        check_pattern(self, picture, block_colour, "the covered window, whole")
        # Not raised: the cover still shows whole over it.
        screen, _ = self.grab("--screen", "-o", "-")
        check_pattern(self, screen.crop((over["x"], over["y"], over["x"] + over["width"], over["y"] + over["height"])), block_colour,
                      "the cover, still on top")
        # A minimised window is not restored: said in one line, nothing written.
        _, minimised = self.s.native_window("Minimised native", 120, 80, "minimised")
        out = self.s.run([self.grab_bin, "--no-raise", "--id", minimised["id_text"], "-o", os.path.join(self.s.work, "min.png")])
        self.assertEqual(out.returncode, 7, out.stderr.decode())
        self.assertIn("does not show the window", out.stderr.decode())
        self.assertFalse(os.path.exists(os.path.join(self.s.work, "min.png")))
        self.assertTrue(self.s.info(minimised["id_text"])["minimized"])

    def test_an_unknown_monitor_is_said_in_one_line(self):
        out = self.s.run([self.grab_bin, "--monitor", "HDMI-9", "-o", os.path.join(self.s.work, "none.png")])
        self.assertEqual(out.returncode, 4, out.stderr.decode())
        err = out.stderr.decode().strip().splitlines()
        self.assertEqual(len(err), 1, err)
        self.assertIn("Virtual-0, Virtual-1", err[0])
        self.assertFalse(os.path.exists(os.path.join(self.s.work, "none.png")))


@unittest.skipUnless(kwin_available(), "kwin_wayland is not installed")
class KWinDialogTest(unittest.TestCase):
    def test_the_dialog_lists_and_captures_a_native_window(self):
        s = KWinSession(programs=[VANTIX, GRAB])
        try:
            if not s.screenshots():
                self.skipTest("KWin offers no screenshot service here")
            s.native_window("Native for the dialog", 220, 150)
            x = {"DISPLAY": s.x_display}

            def key(k):
                s.run(["xdotool", "key", k], env=x)
                time.sleep(0.1)
            s.spawn([s.programs["vantix"]], env=x)
            s.window("Screen Capture by Lumora")
            time.sleep(0.5)
            key("alt+d")
            dialog = s.window("Capture Window")
            time.sleep(0.5)
            # The first row (the only process of the test user with a window): a click selects it.
            s.run(["xdotool", "mousemove", str(dialog["x"] + dialog["width"] // 2), str(dialog["y"] + 86)], env=x)
            time.sleep(0.1)
            s.run(["xdotool", "click", "1"], env=x)
            time.sleep(0.3)
            key("Escape")  # the dialog's cancel command is the capture
            s.window("Confirmation")
            time.sleep(0.2)
            t0 = time.perf_counter()
            key("Return")
            temp = os.path.join(s.work, "temp.bmp")
            self.assertTrue(wait_for(lambda: os.path.exists(temp), 10, 0.002))
            took = time.perf_counter() - t0
            self.assertTrue(s.window("Screen Capture by Lumora"), "the main window came back")
            target = s.window("Native for the dialog")
            info = s.info(target["id_text"])
            self.assertEqual((info["x"], info["y"]), (0, 0))
            with Image.open(temp) as picture:
                self.assertEqual(picture.size, (info["width"] - 3, info["height"]))
                check_pattern(self, picture, block_colour, "the dialog's picture", skip_left=3)
            print("\nKWin / native: %.3f s from Return to the picture" % took, file=sys.stderr)
            record("KWin (Wayland)", "restored native", took, temp)
            # The last row, "Pick a window on the screen…": KWin's own picker, clicked through its
            # fake input (again until KWin has it up); KWin tells the window picked, which the
            # usual capture then takes (moved to the corner).
            s.native_window("Picked for the dialog", 200, 120)
            picked = s.window("Picked for the dialog")["id_text"]
            info = s.info(picked)
            self.assertNotEqual((info["x"], info["y"]), (0, 0))
            pointer = s.input_device((0, 0, 1280, 800))
            pointer.click(1000, 700)  # Vantix's main window (maximised) active again, for its keys
            time.sleep(0.3)
            key("alt+d")
            dialog = s.window("Capture Window")
            time.sleep(0.5)
            s.run(["xdotool", "mousemove", str(dialog["x"] + dialog["width"] // 2), str(dialog["y"] + 86 + 2 * 19)], env=x)
            time.sleep(0.1)
            s.run(["xdotool", "click", "1"], env=x)
            time.sleep(0.3)
            before = os.stat(temp).st_mtime_ns
            key("Escape")
            confirmation = lambda: [e for e in s.listed() if e["title"] == "Confirmation"]  # noqa: E731
            for _ in range(20):
                pointer.click(info["x"] + 100, info["y"] + 60)
                if wait_for(confirmation, 1):
                    break
            s.window("Confirmation")
            time.sleep(0.2)
            key("Return")
            self.assertTrue(wait_for(lambda: os.stat(temp).st_mtime_ns != before, 10))
            time.sleep(0.2)
            info = s.info(picked)
            self.assertEqual((info["x"], info["y"]), (0, 0))
            with Image.open(temp) as picture:
                self.assertEqual(picture.size, (info["width"] - 3, info["height"]))
                check_pattern(self, picture, block_colour, "the picked window's capture", skip_left=3)
        finally:
            s.close()


@unittest.skipUnless(kwin_available(), "kwin_wayland is not installed")
class KWinOwnSessionTest(unittest.TestCase):
    def test_the_desktop_entry_earns_trust(self):
        # KWin's checks on; vantix-grab's installed entry (Exec made the copy's absolute path).
        entry = os.path.join(os.path.dirname(__file__), "../../res/install/io.github.vantix.Vantix.Grab.desktop")
        s = KWinSession(trusted=False, programs=[GRAB], entries=[entry])
        try:
            s.native_window("Native seen", 120, 80)
            uuid = s.window("Native seen")["id_text"]  # listed: the window list is shown to it
            out = s.run([s.programs["vantix-grab"], "--id", uuid, "-o", "-"])
            if not s.screenshots():
                self.assertEqual(out.returncode, 7, out.stderr.decode())
                self.assertIn("KWin offers no screenshot service", out.stderr.decode())
                return
            self.assertEqual(out.returncode, 0, out.stderr.decode())
            check_pattern(self, Image.open(io.BytesIO(out.stdout)), block_colour, "trusted by its entry")
        finally:
            s.close()

    def test_scale_2_gives_device_pixels(self):
        s = KWinSession(programs=[GRAB], scale=2)
        try:
            if not s.screenshots():
                self.skipTest("KWin offers no screenshot service here")
            s.native_window("Native scaled", 120, 80)
            entry = s.window("Native scaled")
            out = s.run([s.programs["vantix-grab"], "--id", entry["id_text"], "-o", "-"])
            self.assertEqual(out.returncode, 0, out.stderr.decode())
            picture = Image.open(io.BytesIO(out.stdout))
            info = s.info(entry["id_text"])
            self.assertEqual(picture.size, (2 * info["width"], 2 * info["height"]))
            check_pattern(self, picture, lambda x, y: block_colour(x // 2, y // 2), "scale 2")
            # The screen and the window as it stands in device pixels too.
            out = s.run([s.programs["vantix-grab"], "--screen", "-o", "-"])
            self.assertEqual(out.returncode, 0, out.stderr.decode())
            screen = Image.open(io.BytesIO(out.stdout))
            self.assertEqual(screen.size, (2560, 1600))
            x, y = 2 * info["x"], 2 * info["y"]
            check_pattern(self, screen.crop((x, y, x + picture.size[0], y + picture.size[1])), lambda x, y: block_colour(x // 2, y // 2),
                          "scale 2 screen")
            out = s.run([s.programs["vantix-grab"], "--no-raise", "--id", entry["id_text"], "-o", "-"])
            self.assertEqual(out.returncode, 0, out.stderr.decode())
            self.assertEqual(Image.open(io.BytesIO(out.stdout)).size, picture.size)
        finally:
            s.close()

    def test_a_refused_screenshot_is_said_in_one_line(self):
        # The window list allowed, the screenshot not: the grab fails and says why.
        s = KWinSession(trusted="list", programs=[GRAB])
        try:
            if not s.screenshots():
                self.skipTest("KWin offers no screenshot service here")
            s.native_window("Native refused", 120, 80)
            out = s.run([s.programs["vantix-grab"], "--title", "^Native refused$", "-o", "-"])
            self.assertEqual(out.returncode, 7, out.stderr.decode())
            err = out.stderr.decode().strip().splitlines()
            self.assertEqual(len(err), 1, err)
            self.assertIn("does not let", err[0])
        finally:
            s.close()


@unittest.skipUnless(kwin_available(), "kwin_wayland is not installed")
@unittest.skipUnless(kwin_available(), "kwin_wayland is not installed")
class KWinLookTest(unittest.TestCase):
    """--alpha, --shadow, --pointer and --check under KWin with Breeze's title bars and shadows: a
    native window drawn through an RGBA visual with transparent rounded corners."""

    @classmethod
    def setUpClass(cls):
        cls.s = KWinSession(programs=[GRAB], breeze=True)
        cls.addClassCleanup(cls.s.close)
        if not cls.s.screenshots():
            raise unittest.SkipTest("KWin offers no screenshot service here (test_without_screenshots_the_grab_says_why)")
        cls.s.native_window("Rounded", 300, 200, "rgba")
        cls.id = cls.s.window("Rounded")["id_text"]
        cls.mouse = cls.s.input_device((0, 0, 1280, 800))

    def grab(self, *args):
        out = self.s.run([self.s.programs["vantix-grab"]] + [str(a) for a in args] + ["-o", "-"])
        self.assertEqual(out.returncode, 0, out.stderr.decode())
        self.assertEqual(out.stderr, b"")
        return Image.open(io.BytesIO(out.stdout)).convert("RGBA")

    def test_alpha_keeps_the_rounded_corners_and_shadow_adds_a_margin(self):
        # (Breeze's shadow lies under the whole window, so a client's transparent corners show it:
        # their exact alpha is KWinGrabTest's, without a shadow.)
        self.mouse.move(5, 5)  # off the window
        info = self.s.info(self.id)
        framed = self.grab("--id", self.id, "--alpha")
        self.assertEqual(framed.size, (info["width"], info["height"]))
        self.assertLess(framed.getpixel((0, 0))[3], 255, "Breeze's rounded top corner")
        self.assertEqual(framed.getpixel((info["width"] // 2, info["height"] // 2))[3], 255)
        shadow = self.grab("--id", self.id, "--shadow")
        w, h = shadow.size
        self.assertGreater(w, info["width"])
        self.assertGreater(h, info["height"])
        alphas = shadow.getchannel("A")
        self.assertEqual(alphas.getpixel((0, 0)), 0, "the margin's far corner")
        opaque = alphas.point(lambda v: 255 if v == 255 else 0).getbbox()
        self.assertEqual((opaque[2] - opaque[0], opaque[3] - opaque[1]), (info["width"], info["height"]), "the window within")
        self.assertTrue(any(0 < alphas.getpixel((x, opaque[3] + 4)) < 255 for x in range(opaque[0], opaque[2])), "the shadow below")

    def test_pointer_is_kwins_cursor_where_it_stands(self):
        info = self.s.info(self.id)
        px, py = info["x"] + 150, info["y"] + 150
        self.mouse.move(px, py)
        for way, origin in ((("--id", self.id), (info["x"], info["y"])), (("--id", self.id, "--no-raise"), (info["x"], info["y"])),
                            (("--id", self.id, "--alpha"), (info["x"], info["y"])), (("--screen",), (0, 0)),
                            (("--region", "%d,%d,200x200" % (px - 100, py - 100)), (px - 100, py - 100))):
            with self.subTest(way=way):
                plain, drawn = self.grab(*way), self.grab(*way, "--pointer")
                box = ImageChops.difference(plain.convert("RGB"), drawn.convert("RGB")).getbbox()
                self.assertIsNotNone(box, "no pointer in the picture")
                x, y = px - origin[0], py - origin[1]
                # The arrow's hot spot is its tip, at the box's top-left corner.
                self.assertTrue(box[0] - 2 <= x < box[2] and box[1] - 2 <= y < box[3], (box, x, y))
                self.assertLess(max(box[2] - box[0], box[3] - box[1]), 64, box)

    def test_check_says_what_a_grab_then_does(self):
        report = json.loads(self.s.run([self.s.programs["vantix-grab"], "--check", "--json"]).stdout)
        self.assertEqual(report["backend"], "kwin")
        self.assertRegex(report["desktop"], r"^KWin \d+\.\d+")
        caps = report["capabilities"]
        # What each line promises, the grabs above show: here only that they run and say nothing.
        for what, args in (("alpha", ("--alpha",)), ("alpha", ("--shadow",)), ("pointer", ("--pointer",))):
            with self.subTest(what=what, args=args):
                self.assertEqual(caps[what]["state"], "works")
                self.grab("--id", self.id, *args)


class KWinUntrustedTest(unittest.TestCase):
    def test_untrusted_says_what_is_missing_and_lists_x11_windows(self):
        s = KWinSession(trusted=False, programs=[GRAB, CLIENT])
        try:
            s.spawn(["/usr/bin/python3", s.programs["wlclient.py"], "Native unseen", "120", "80"], env={"GDK_BACKEND": "wayland"})
            s.x11_window(s.programs["vx_test_client"], "-t", "X seen", "-g", "120x80+10+10")
            env = {"DISPLAY": s.x_display}
            out = wait_for(lambda: (lambda o: o if b"X seen" in o.stdout else None)(
                s.run([s.programs["vantix-grab"], "--list"], env=env)), 10)
            self.assertTrue(out, "the XWayland window is listed")
            self.assertNotIn(b"Native unseen", out.stdout)
            err = out.stderr.decode().strip().splitlines()
            self.assertEqual(len(err), 1, err)
            self.assertIn("KDE Plasma", err[0])
            self.assertIn("install", err[0])
            # --check: --alpha and --pointer wait for the window grab's step, where KWin takes
            # screenshots at all (KWin 6 headless does not: not here, and why).
            report = json.loads(s.run([s.programs["vantix-grab"], "--check", "--json"], env=env).stdout)
            self.assertRegex(report["desktop"], r"^KWin \d+\.\d+")
            self.assertEqual(report["capabilities"]["window grab"]["state"], "after-step")
            for what in ("alpha", "pointer"):
                state, why = report["capabilities"][what]["state"], report["capabilities"][what]["why"]
                self.assertEqual((state, "install" in why) if s.screenshots() else (state, "without OpenGL" in why),
                                 ("after-step" if s.screenshots() else "not-here", True), what)
            # Without an X display nothing at all can be listed: the trust is still what is missing.
            for args in (["--list"], ["--active", "-o", "-"]):
                with self.subTest(args=args):
                    out = s.run([s.programs["vantix-grab"]] + args)
                    self.assertEqual(out.returncode, 3, out.stderr.decode())
                    err = out.stderr.decode().strip().splitlines()
                    self.assertEqual(len(err), 1, err)
                    self.assertIn("KDE Plasma", err[0])
                    self.assertIn("install", err[0])
                    self.assertIn("No X display", err[0])
        finally:
            s.close()


if __name__ == "__main__":
    unittest.main()
