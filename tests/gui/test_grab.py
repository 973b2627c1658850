"""vantix-grab under Xvfb + openbox: the list, grabs by id, title, process and the active window
checked against an independent root grab, the client area, standard output, the dialog's picture
byte for byte, and an exit status for each failure."""
import io
import json
import os
import pty
import subprocess
import tempfile
import time
import unittest

from PIL import Image

from test_capture import CLIENT, CaptureSteps, Target, pattern_pixel
from vxharness import SessionTest, XSession, desktop_available, wait_for

GRAB = os.environ.get("VANTIX_GRAB", os.path.join(os.path.dirname(__file__), "../../build/grab/vantix-grab"))


class GrabSteps(CaptureSteps):
    def grab(self, *args, env=None, cwd=None):
        return subprocess.run([GRAB] + [str(a) for a in args], env=env or self.x.env, cwd=cwd or self.tmp,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="vantix-grab-")
        self.addCleanup(subprocess.run, ["rm", "-rf", self.tmp])


class GrabTest(GrabSteps, SessionTest):
    def seen(self, target):
        """The window as the user sees it, from an independent root grab: client plus frame extents.
        The target is activated for the look, as the grab had it: the grab gives the focus (and the
        top) back to the window that had it."""
        self.x.xdotool("windowactivate", "--sync", target.id)
        time.sleep(0.3)
        cx, cy, cw, ch = self.x.geometry(target.id)
        left, right, top, bottom = target.extents()
        box = (cx - left, cy - top, cx + cw + right, cy + ch + bottom)
        return self.x.screenshot().crop(box), (cx, cy, cw, ch)

    def test_list_and_json_show_the_window_its_process_and_state(self):
        target = self.target("-t", "Grab list target", "-g", "200x120+300+200")
        out = self.grab("--list")
        self.assertEqual(out.returncode, 0, out.stderr)
        rows = [line.split("\t") for line in out.stdout.decode().splitlines()]
        mine = [r for r in rows if r[3] == "Grab list target"]
        self.assertEqual(len(mine), 1, rows)
        self.assertEqual(int(mine[0][0], 16), target.id)
        self.assertEqual(int(mine[0][1]), target.proc.pid)
        self.assertEqual(mine[0][2], "vx_test_client")
        out = self.grab("--list", "--json")
        self.assertEqual(out.returncode, 0, out.stderr)
        entry = [e for e in json.loads(out.stdout) if e["id"] == target.id][0]
        cx, cy, cw, ch = self.x.geometry(target.id)
        left, right, top, bottom = target.extents()
        self.assertEqual((entry["pid"], entry["process"], entry["title"], entry["state"]),
                         (target.proc.pid, "vx_test_client", "Grab list target", "normal"))
        self.assertEqual((entry["x"], entry["y"], entry["width"], entry["height"]),
                         (cx - left, cy - top, cw + left + right, ch + top + bottom))

    def test_each_way_of_choosing_grabs_the_window_as_seen(self):
        target = self.target("-t", "Grab me 42", "-g", "220x140+400+260")
        # Another window of another title on top of part of it: the grab raises the target.
        other = self.target("-t", "Cover", "-g", "200x200+450+300")
        ways = [("--id", hex(target.id)), ("--id", str(target.id)), ("--title", "^Grab me [0-9]+$"),
                ("--pid", target.proc.pid), ("--active",)]
        for way in ways:
            with self.subTest(way=way):
                if way[0] == "--active":
                    self.x.xdotool("windowactivate", "--sync", target.id)
                    time.sleep(0.3)
                else:
                    self.x.xdotool("windowactivate", "--sync", other.id)
                    time.sleep(0.3)
                out_file = os.path.join(self.tmp, "shot.png")
                out = self.grab(*way, "-o", out_file)
                self.assertEqual(out.returncode, 0, out.stderr)
                expected, _ = self.seen(target)
                with Image.open(out_file) as got:
                    self.assertEqual(got.convert("RGB").tobytes(), expected.tobytes())

    def test_client_area_standard_output_and_a_minimised_window(self):
        target = self.target("-t", "Grab client", "-g", "160x100+200+150")
        out = self.grab("--id", target.id, "--no-frame", "-o", "-")
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertTrue(out.stdout.startswith(b"\x89PNG\r\n\x1a\n"))
        img = Image.open(io.BytesIO(out.stdout)).convert("RGB")
        self.assertEqual(img.size, (160, 100))
        for x, y in ((0, 0), (159, 0), (0, 99), (77, 45), (159, 99)):
            self.assertEqual(img.getpixel((x, y)), pattern_pixel(x, y), (x, y))
        # A minimised window is brought back and grabbed whole; no -o names a dated file.
        self.x.xdotool("windowminimize", "--sync", target.id)
        time.sleep(0.3)
        out = self.grab("--title", "^Grab client$")
        self.assertEqual(out.returncode, 0, out.stderr)
        name = out.stdout.decode().strip()
        self.assertRegex(name, r"^vantix-\d{8}-\d{6}\.png$")
        expected, _ = self.seen(target)
        with Image.open(os.path.join(self.tmp, name)) as got:
            self.assertEqual(got.convert("RGB").tobytes(), expected.tobytes())

    def test_like_dialog_gives_the_dialogs_file_byte_for_byte(self):
        target = self.target("-t", "Vantix test target", "-g", "300x200+350+250")
        app = self.app()
        self.capture_first_row(app)
        with Image.open(self.wait_grab(app).filename):
            pass
        with open(app.path("temp.bmp"), "rb") as f:
            dialog_file = f.read()
        app.stop()
        self.x.xdotool("windowmove", "--sync", target.id, 500, 300)
        time.sleep(0.3)
        out_file = os.path.join(self.tmp, "like.bmp")
        out = self.grab("--like-dialog", "--id", target.id, "-o", out_file)
        self.assertEqual(out.returncode, 0, out.stderr)
        with open(out_file, "rb") as f:
            self.assertEqual(f.read(), dialog_file)

    def test_each_failure_has_its_exit_status_and_keeps_existing_files(self):
        target = self.target("-t", "Grab errors", "-g", "100x80+100+100")
        keep = os.path.join(self.tmp, "keep.png")
        with open(keep, "wb") as f:
            f.write(b"the user's file")
        os.mkdir(os.path.join(self.tmp, "folder.png"))
        rows = [
            (["--bogus"], None, 2),
            (["--id", target.id, "--pid", 1], None, 2),
            (["--title", "("], None, 2),
            (["--title", "^no such window$", "-o", keep], None, 4),
            (["--id", "0x7fffffff", "-o", keep], None, 4),
            (["--id", target.id, "-o", os.path.join(self.tmp, "shot.tiff")], None, 5),
            (["--id", target.id, "-o", os.path.join(self.tmp, "folder.png")], None, 6),
            (["--id", target.id, "-o", os.path.join(self.tmp, "missing", "x.png")], None, 6),
            (["--active", "-o", keep], dict(self.x.env, DISPLAY=":999"), 3),
        ]
        for args, env, status in rows:
            with self.subTest(args=args):
                out = self.grab(*args, env=env)
                self.assertEqual(out.returncode, status, out.stderr)
                self.assertEqual(len(out.stderr.decode().strip().splitlines()), 1, out.stderr)
                with open(keep, "rb") as f:
                    self.assertEqual(f.read(), b"the user's file")
        # The message names the system's own reason.
        out = self.grab("--id", target.id, "-o", os.path.join(self.tmp, "missing", "x.png"))
        self.assertIn(b"the folder does not exist", out.stderr)
        out = self.grab("--help")
        self.assertEqual(out.returncode, 0)
        self.assertIn(b"--like-dialog", out.stdout)
        self.assertRegex(self.grab("--version").stdout.decode(), r"^vantix-grab \d+\.\d+")

    def test_titles_and_process_names_with_control_characters_stay_one_line(self):
        """Other programs' text is escaped: one window a line, four fields, no control character
        (an escape sequence among them) reaches the terminal; JSON keeps its own escaping."""
        title = b"Tab\there\nnext \x1b[31mred\x1b[0m \xff\xfe back\\slash"
        shown = "Tab\\there\\nnext \\x1b[31mred\\x1b[0m \\xff\\xfe back\\\\slash"
        # The process name is the name the program was started by: a link with a tab and an escape.
        exe = os.path.join(self.tmp, "vx\tcl\x1bient")
        os.symlink(os.path.abspath(CLIENT), exe)
        proc = subprocess.Popen([exe.encode(), b"-t", title, b"-g", b"200x120+300+200"], env=self.x.env, stdout=subprocess.PIPE)
        self.addCleanup(lambda: (proc.kill(), proc.wait(), proc.stdout.close()))
        wid = int(proc.stdout.readline())
        time.sleep(1.0)
        out = self.grab("--list")
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertFalse([c for c in out.stdout if c < 0x20 and c not in b"\t\n"], "no control character in the list")
        lines = out.stdout.decode(errors="strict").splitlines()
        self.assertTrue(all(line.count("\t") == 3 for line in lines), lines)
        mine = [line.split("\t") for line in lines if int(line.split("\t")[0], 16) == wid]
        self.assertEqual(len(mine), 1, lines)
        self.assertEqual(mine[0][2], "vx\\tcl\\x1bient")
        self.assertEqual(mine[0][3], shown)
        # JSON: its own escapes, the title whole.
        entry = [e for e in json.loads(self.grab("--list", "--json").stdout.decode(errors="surrogateescape"))
                 if e["id"] == wid][0]
        self.assertEqual(entry["title"].encode(errors="surrogateescape"), title)
        # --verbose quotes the title escaped too.
        out = self.grab("--title", "red", "-v", "-o", os.path.join(self.tmp, "red.png"))
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertNotIn(b"\x1b", out.stderr)
        self.assertIn(shown.encode(), out.stderr)

    def test_the_keyboard_focus_returns_after_an_in_place_grab(self):
        typist = self.target("-t", "Typist", "-g", "200x150+100+100")
        covered = self.target("-t", "Covered", "-g", "200x150+600+300")
        self.target("-t", "Cover", "-g", "300x300+550+250")
        minimised = self.target("-t", "Minimised", "-g", "200x150+200+400")
        self.x.xdotool("windowminimize", "--sync", minimised.id)
        for target in (covered, minimised):
            with self.subTest(target=target.id):
                self.x.xdotool("windowactivate", "--sync", typist.id)
                time.sleep(0.3)
                out = self.grab("--id", target.id, "-o", os.path.join(self.tmp, "g.png"))
                self.assertEqual(out.returncode, 0, out.stderr)
                self.assertTrue(wait_for(lambda: int(self.x.xdotool("getactivewindow") or 0) == typist.id, 2),
                                "the typing goes on in the window that had it")

    def test_standard_output_on_a_terminal_is_refused(self):
        target = self.target("-t", "To a terminal", "-g", "100x80+100+100")
        master, slave = pty.openpty()
        try:
            run = subprocess.run([GRAB, "--id", str(target.id), "-o", "-"], env=self.x.env, stdout=slave,
                                 stderr=subprocess.PIPE, timeout=30)
            self.assertEqual(run.returncode, 2)
            self.assertIn(b"redirect", run.stderr)
            os.set_blocking(master, False)
            try:
                written = os.read(master, 4096)
            except (BlockingIOError, OSError):
                written = b""
            self.assertEqual(written, b"", "nothing binary reached the terminal")
        finally:
            os.close(master)
            os.close(slave)

    def test_quiet_unless_asked(self):
        target = self.target("-t", "Quiet target", "-g", "120x90+300+300")
        self.x.xdotool("windowminimize", "--sync", target.id)
        out = self.grab("--id", target.id, "-o", os.path.join(self.tmp, "q.png"))
        self.assertEqual((out.returncode, out.stderr), (0, b""))
        for extra, env in ((["-v"], None), ([], dict(self.x.env, VANTIX_TRACE_WAITS="1"))):
            with self.subTest(extra=extra):
                self.x.xdotool("windowminimize", "--sync", target.id)
                out = self.grab("--id", target.id, "-o", os.path.join(self.tmp, "q.png"), *extra, env=env)
                self.assertEqual(out.returncode, 0, out.stderr)
                self.assertIn(b"vantix: wait at line", out.stderr)


class ScreenGrabTest(GrabSteps, SessionTest):
    """--screen, --monitor, --region and --no-raise on two monitors of different heights (M1
    1280 x 800 at 0,0 and M2 1024 x 768 at 1280,0), checked against ImageMagick's root grab."""
    screen = "2304x800x24"
    monitors = [(1280, 800, 0, 0), (1024, 768, 1280, 0)]

    @classmethod
    def setUpClass(cls):
        cls.x = XSession(cls.screen, monitors=cls.monitors)

    def test_screen_monitor_and_region_equal_an_independent_root_grab(self):
        self.target("-t", "On the seam", "-g", "300x200+1150+500")
        rows = [
            (["--screen"], (0, 0, 2304, 800), None),
            (["--monitor", "M2"], (1280, 0, 2304, 768), None),
            (["--region", "100,50,300x200"], (100, 50, 400, 250), None),
            (["--region", "1100,450 400x300"], (1100, 450, 1500, 750), None),  # across both, slurp's form
            # Partly off the monitors: cut to what they show, and said.
            (["--region", "2200,700,300x200"], (2200, 700, 2304, 768), "grabbing 2200,700,104x68"),
            (["--region", "-50,-20,100x100"], (0, 0, 50, 80), "grabbing 0,0,50x80"),
        ]
        for args, box, notice in rows:
            with self.subTest(args=args):
                out_file = os.path.join(self.tmp, "screen.png")
                out = self.grab(*args, "-o", out_file)
                self.assertEqual(out.returncode, 0, out.stderr)
                if notice:
                    self.assertIn(notice.encode(), out.stderr)
                else:
                    self.assertEqual(out.stderr, b"")
                expected = self.x.screenshot().crop(box)
                with Image.open(out_file) as got:
                    self.assertEqual(got.size, expected.size)
                    self.assertEqual(got.convert("RGB").tobytes(), expected.tobytes())

    def test_faults_say_one_sentence_and_write_nothing(self):
        keep = os.path.join(self.tmp, "keep.png")
        with open(keep, "wb") as f:
            f.write(b"the user's file")
        rows = [
            (["--monitor", "HDMI-9"], 4, "the monitors are: M1, M2"),
            (["--region", "5000,5000,10x10"], 4, "lies off every monitor"),
            (["--region", "10,10,0x10"], 2, "has no area"),
            (["--screen", "--delay", "soon"], 2, "--delay"),
            (["--screen", "--quality", "0"], 2, "--quality"),
            (["--screen", "--png-level", "10"], 2, "--png-level"),
            (["--screen", "--no-raise"], 2, "--no-raise"),
        ]
        for args, status, said in rows:
            with self.subTest(args=args):
                out = self.grab(*args, "-o", keep)
                self.assertEqual(out.returncode, status, out.stderr)
                self.assertEqual(len(out.stderr.decode().strip().splitlines()), 1, out.stderr)
                self.assertIn(said.encode(), out.stderr)
                with open(keep, "rb") as f:
                    self.assertEqual(f.read(), b"the user's file")

    def test_delay_counts_down_on_a_terminal_only(self):
        out_file = os.path.join(self.tmp, "later.png")
        master, slave = pty.openpty()
        try:
            run = subprocess.run([GRAB, "--screen", "--delay", "1.5", "-o", out_file], env=self.x.env,
                                 stdout=subprocess.PIPE, stderr=slave, timeout=30)
            self.assertEqual(run.returncode, 0)
            os.set_blocking(master, False)
            said = os.read(master, 4096)
        finally:
            os.close(master)
            os.close(slave)
        self.assertIn(b"grabbing in 2 s", said)
        self.assertIn(b"grabbing in 1 s", said)
        self.assertTrue(os.path.getsize(out_file) > 0)
        out = self.grab("--screen", "--delay", "0.2", "-o", out_file)
        self.assertEqual((out.returncode, out.stderr), (0, b""))

    def test_no_raise_takes_what_the_screen_shows_and_moves_nothing(self):
        covered = self.target("-t", "Left covered", "-g", "300x200+200+200")
        cover = self.target("-t", "The cover", "-g", "200x200+400+300")
        self.x.xdotool("windowactivate", "--sync", cover.id)
        time.sleep(0.3)
        out_file = os.path.join(self.tmp, "as-is.png")
        out = self.grab("--id", covered.id, "--no-raise", "-o", out_file)
        self.assertEqual(out.returncode, 0, out.stderr)
        cx, cy, cw, ch = self.x.geometry(covered.id)
        left, right, top, bottom = covered.extents()
        expected = self.x.screenshot().crop((cx - left, cy - top, cx + cw + right, cy + ch + bottom))
        with Image.open(out_file) as got:
            self.assertEqual(got.convert("RGB").tobytes(), expected.tobytes())
        self.assertEqual(int(self.x.xdotool("getactivewindow")), cover.id, "the cover stays on top, active")
        # A minimised window is not on the screen: said, nothing written.
        self.x.xdotool("windowminimize", "--sync", covered.id)
        time.sleep(0.3)
        os.remove(out_file)
        out = self.grab("--id", covered.id, "--no-raise", "-o", out_file)
        self.assertEqual(out.returncode, 7, out.stderr)
        self.assertFalse(os.path.exists(out_file))


@unittest.skipUnless(desktop_available("openbox+picom"), "picom is not installed")
class CompositedNoRaiseTest(GrabSteps, SessionTest):
    """Under a compositing manager --no-raise reads the window's own pixels: a covered window
    comes back whole, and stays covered."""

    @classmethod
    def setUpClass(cls):
        cls.x = XSession(cls.screen, wm="openbox+picom")

    def test_a_covered_window_comes_back_whole(self):
        covered = self.target("-t", "Under picom", "-g", "300x200+200+200")
        cover = self.target("-t", "Picom cover", "-g", "200x200+350+250")
        self.x.xdotool("windowactivate", "--sync", cover.id)
        time.sleep(0.5)
        out = self.grab("--id", covered.id, "--no-raise", "--no-frame", "-o", "-")
        self.assertEqual(out.returncode, 0, out.stderr)
        img = Image.open(io.BytesIO(out.stdout)).convert("RGB")
        self.assertEqual(img.size, (300, 200))
        self.assertEqual(img.tobytes(), bytes(v for y in range(200) for x in range(300) for v in pattern_pixel(x, y)))
        out = self.grab("--id", covered.id, "--no-raise", "-o", "-")
        self.assertEqual(out.returncode, 0, out.stderr)
        framed = Image.open(io.BytesIO(out.stdout)).convert("RGB")
        left, right, top, bottom = covered.extents()
        self.assertEqual(framed.size, (300 + left + right, 200 + top + bottom))
        self.assertEqual(framed.crop((left, top, left + 300, top + 200)).tobytes(), img.tobytes())
        self.assertEqual(int(self.x.xdotool("getactivewindow")), cover.id)


if __name__ == "__main__":
    unittest.main()
