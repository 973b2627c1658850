"""vantix-grab natively under headless sway: a floating and a tiled native GTK window and an
XWayland window are listed once each with their process ids and sway's container ids; every way of
choosing grabs the window as sway draws it, pixel for pixel what `grim -g` reads of the same
rectangle; the dialog's capture moves a floating window to the corner; an output of scale 2 gives
device pixels; a closed window, a sway that goes away and a refused option each get their exit
status and one line. And Vantix itself (an X11 program through XWayland): Alt+D lists the native
window, Return on the confirmation gives its picture, the main window comes back."""
import io
import json
import os
import subprocess
import sys
import time
import unittest

from PIL import Image, ImageChops

from swayharness import (SwaySession, check_closed_in_the_wait, end_selection, record, start_selection, stop_selection,
                         sway_available, wait_for)
from wlclient import block_colour, corner_alpha

GRAB = os.environ.get("VANTIX_GRAB", os.path.join(os.path.dirname(__file__), "../../build/grab/vantix-grab"))
VANTIX = os.environ.get("VANTIX_BIN", os.path.join(os.path.dirname(__file__), "../../build/app/vantix"))
CLIENT = os.environ.get("VANTIX_TEST_CLIENT", os.path.join(os.path.dirname(__file__), "../../build/tests/vx_test_client"))
SCREEN_GRAB = os.environ.get("VANTIX_SCREEN_GRAB", os.path.join(os.path.dirname(__file__), "../../build/tests/vx_screen_grab"))


def same(test, a, b, what):
    test.assertEqual(a.size, b.size, what)
    test.assertIsNone(ImageChops.difference(a.convert("RGB"), b.convert("RGB")).getbbox(), what)


@unittest.skipUnless(sway_available(), "sway and grim are not installed")
class SwayGrabTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.s = SwaySession(programs=[GRAB, CLIENT])
        cls.addClassCleanup(cls.s.close)  # also when the rest of the set-up fails
        cls.grab_bin = cls.s.programs["vantix-grab"]
        cls.tiled_proc, _ = cls.s.native_window("Tiled native", 400, 300)
        cls.x_proc = cls.s.x11_window(cls.s.programs["vx_test_client"], "-t", "X client", "-g", "300x200+10+10")
        cls.s.window("X client")
        cls.float_proc, _ = cls.s.native_window("Floating native", 300, 200)
        time.sleep(0.3)

    def grab(self, *args):
        return self.s.run([self.grab_bin] + [str(a) for a in args])

    def focused(self, title):
        """The window, focused (and so drawn as vantix-grab saw it), read again from the tree."""
        w = self.s.window(title)
        self.s.msg("[con_id=%d] focus" % w["id"])
        wait_for(lambda: self.s.window(title)["focused"], 3)
        time.sleep(0.1)  # the redraw
        return self.s.window(title)

    def png(self, out):
        self.assertEqual(out.returncode, 0, out.stderr.decode())
        return Image.open(io.BytesIO(out.stdout))

    def test_list_shows_every_window_once_with_its_process(self):
        out = self.grab("--list")
        self.assertEqual(out.returncode, 0, out.stderr.decode())
        rows = [line.split("\t") for line in out.stdout.decode().splitlines()]
        by_title = {r[3]: r for r in rows}
        self.assertEqual(len(rows), len(by_title), rows)
        for title, comm in (("Tiled native", "python3"), ("Floating native", "python3"), ("X client", "vx_test_client")):
            w = self.s.window(title)
            self.assertIn(title, by_title, rows)
            self.assertEqual(by_title[title][:3], [str(w["id"]), str(w["pid"]), comm])
        entries = json.loads(self.grab("--list", "--json").stdout)
        floating = [e for e in entries if e["title"] == "Floating native"][0]
        w = self.s.window("Floating native")
        self.assertEqual((floating["id_text"], floating["state"]), (str(w["id"]), "normal"))
        self.assertEqual((floating["x"], floating["y"], floating["width"], floating["height"]), self.s.frame(w))

    def test_each_way_of_choosing_grabs_what_grim_reads(self):
        for title in ("Tiled native", "Floating native", "X client"):
            w = self.s.window(title)
            for way in (("--id", w["id"]), ("--title", "^%s$" % title), ("--pid", w["pid"])):
                with self.subTest(title=title, way=way[0]):
                    # The target focused first: a grab that raises a window gives the focus back
                    # afterwards, and sway draws a focused window's title bar otherwise.
                    self.focused(title)
                    picture = self.png(self.grab(*way, "-o", "-"))
                    w = self.s.window(title)
                    same(self, picture, self.s.grim(*self.s.frame(w)), "%s by %s" % (title, way[0]))
            with self.subTest(title=title, way="--no-frame"):
                w = self.focused(title)
                picture = self.png(self.grab("--id", w["id"], "--no-frame", "-o", "-"))
                same(self, picture, self.s.grim(*self.s.client(w)), title + " client area")
        self.s.msg("[title=\"^Tiled native$\"] focus")
        wait_for(lambda: self.s.window("Tiled native")["focused"], 3)
        picture = self.png(self.grab("--active", "-o", "-"))
        same(self, picture, self.s.grim(*self.s.frame(self.s.window("Tiled native"))), "the active window")

    def test_pointer_is_what_grim_c_reads(self):
        # sway paints the pointer into its screen copy (grim -c reads it the same way), at the
        # pointer's place: the picture less the same one with the pointer parked in a corner. (sway 1.7
        # headless draws its software cursor into the screen itself, so grim without -c has it too.)
        w = self.focused("Floating native")
        x, y, width, height = self.s.frame(w)
        px, py = x + width // 2, y + height // 2
        mouse = self.s.input_device((0, 0, 1280, 800))
        self.addCleanup(mouse.proc.kill)
        mouse.move(px, py)
        self.s.msg("seat", "-", "cursor", "set", str(px), str(py))
        for way, box in ((("--id", w["id"]), (x, y, width, height)), (("--screen",), (0, 0, 1280, 800)),
                         (("--region", "%d,%d,100x80" % (px - 50, py - 40)), (px - 50, py - 40, 100, 80))):
            with self.subTest(way=way):
                picture = self.png(self.grab(*way, "--pointer", "-o", "-"))
                out = self.s.run(["grim", "-c", "-g", "%d,%d %dx%d" % box, "-"])
                same(self, picture, Image.open(io.BytesIO(out.stdout)), "with the pointer")
                self.s.msg("seat", "-", "cursor", "set", "1279", "799")
                parked = wait_for(lambda: (lambda p: p if ImageChops.difference(p.convert("RGB"), picture.convert("RGB")).getbbox()
                                           else None)(self.png(self.grab(*way, "--pointer", "-o", "-"))), 5)
                self.s.msg("seat", "-", "cursor", "set", str(px), str(py))
                self.assertIsNotNone(parked, "the pointer's image did not leave with the pointer")
                # Within 32 pixels of the pointer's place, the arrow's tip at its top-left corner.
                x, y = px - box[0], py - box[1]
                drawn = ImageChops.difference(*(p.convert("RGB").crop((x - 32, y - 32, x + 32, y + 32)) for p in (picture, parked))).getbbox()
                self.assertIsNotNone(drawn, "no pointer at its place")
                self.assertTrue(drawn[0] - 2 <= 32 < drawn[2] and drawn[1] - 2 <= 32 < drawn[3], drawn)

    def test_alpha_inside_sways_frame_where_sway_hands_out_the_window_and_shadow_said(self):
        report = json.loads(self.grab("--check", "--json").stdout)
        self.assertRegex(report["desktop"], r"^sway \d+\.\d+")
        caps = report["capabilities"]
        self.assertEqual(caps["pointer"]["state"], "works")
        shadow = "vantix-grab: --shadow: sway draws no shadows; the picture is without it"
        if caps["alpha"]["state"] != "works":
            # sway before 1.11 hands out no window alone, 1.11 and 1.12 (wlroots 0.19, 0.20) only in
            # an opaque format: said in --check's own sentence, and the picture is the window as
            # the screen shows it.
            w = self.focused("Floating native")
            out = self.grab("--id", w["id"], "--alpha", "--shadow", "-o", "-")
            self.assertEqual(out.returncode, 0, out.stderr.decode())
            self.assertEqual(caps["alpha"]["state"], "not-here")
            self.assertEqual(out.stderr.decode().splitlines(),
                             ["vantix-grab: --alpha: %s; the picture is opaque" % caps["alpha"]["why"].split("; --shadow: ")[0], shadow])
            same(self, Image.open(io.BytesIO(out.stdout)), self.s.grim(*self.s.frame(self.s.window("Floating native"))), "the window, opaque")
            return
        # Where sway hands out a window with alpha: the program's surface with its transparent
        # corners, inside sway's frame as the screen shows it (title bar and border opaque), with and without the frame.
        proc, _ = self.s.native_window("Float rounded", 300, 200, "rgba")
        self.addCleanup(self.s.stop, proc)
        for way in ((), ("--no-frame",), ("--no-raise",)):
            with self.subTest(way=way):
                w = self.focused("Float rounded")
                out = self.grab("--id", w["id"], "--alpha", "--shadow", *way, "-o", "-")
                self.assertEqual((out.returncode, out.stderr.decode().splitlines()), (0, [shadow]))
                picture = Image.open(io.BytesIO(out.stdout))
                frame, client = self.s.frame(w), self.s.client(w)
                box = client if way == ("--no-frame",) else frame
                self.assertEqual((picture.mode, picture.size), ("RGBA", tuple(box[2:])))
                ox, oy = client[0] - box[0], client[1] - box[1]
                for x, y in ((0, 0), (299, 0), (0, 199), (299, 199), (2, 2), (297, 197), (150, 100), (0, 100), (150, 0)):
                    r, g, b, a = picture.getpixel((ox + x, oy + y))
                    self.assertEqual(a, corner_alpha(x, y, 300, 200), (x, y))
                    if a == 255:
                        self.assertEqual((r, g, b), block_colour(x, y), (x, y))
                if box == frame:
                    # The frame as grim reads it, opaque.
                    seen = self.s.grim(*frame).convert("RGB")
                    for x, y in ((1, 1), (frame[2] // 2, 2), (frame[2] - 2, frame[3] - 1), (0, frame[3] // 2)):
                        self.assertEqual(picture.getpixel((x, y)), seen.getpixel((x, y)) + (255,), (x, y))

    def test_like_dialog_moves_a_floating_window_and_leaves_a_tiled_one(self):
        path = os.path.join(self.s.work, "dialog.bmp")
        for title in ("Floating native", "Tiled native"):
            with self.subTest(title=title):
                before = self.s.frame(self.s.window(title))
                out = self.grab("--like-dialog", "--title", "^%s$" % title, "-o", path)
                self.assertEqual(out.returncode, 0, out.stderr.decode())
                w = self.s.window(title)
                x, y, width, height = self.s.frame(w)
                if title.startswith("Floating"):
                    ws = [n for n in json.loads(self.s.msg("-t", "get_workspaces").stdout) if n["focused"]][0]
                    self.assertEqual((x, y), (ws["rect"]["x"], ws["rect"]["y"]))
                    self.assertNotEqual((x, y), before[:2])
                else:
                    self.assertEqual((x, y, width, height), before)  # sway's layout keeps its place
                picture = Image.open(path)
                # The size rule's grab less its first three columns.
                same(self, picture, self.s.grim(x, y, width, height).crop((3, 0, width, height)), title)

    def test_a_script_names_the_file_runs_a_command_and_gets_lossless_webp(self):
        w = self.focused("Floating native")
        x, y, width, height = self.s.frame(w)
        output = [o["name"] for o in json.loads(self.s.msg("-t", "get_outputs").stdout) if o["active"]][0]
        template = "{app}-{title}-{monitor}-{w}x{h}-{n}.webp"
        command = 'printf "%s|%s|%sx%s" "$VANTIX_FILE" "$VANTIX_TITLE" "$VANTIX_WIDTH" "$VANTIX_HEIGHT" > exec.txt'
        for n in (1, 2):
            out = self.grab("--id", w["id"], "-o", template, "--exec", command)
            self.assertEqual(out.returncode, 0, out.stderr.decode())
            name = "python3-Floating native-%s-%dx%d-%d.webp" % (output, width, height, n)
            self.assertEqual(out.stdout.decode().strip(), name)
            with open(os.path.join(self.s.work, "exec.txt")) as f:
                self.assertEqual(f.read(), "%s|Floating native|%dx%d" % (name, width, height))
        with Image.open(os.path.join(self.s.work, name)) as picture:
            same(self, picture.convert("RGB"), self.s.grim(x, y, width, height), "the WebP file")

    def test_a_window_closed_during_the_wait_is_said(self):
        proc, w = self.s.native_window("Closing in the wait", 200, 100)
        check_closed_in_the_wait(self, self.s, self.grab_bin, proc, w["id"], os.path.join(self.s.work, "closing.png"))

    def test_a_closed_window_and_bad_ids_are_said_in_one_line(self):
        proc, w = self.s.native_window("Closing native", 200, 100)
        proc.terminate()
        proc.wait(5)
        wait_for(lambda: not [x for x in self.s.windows() if x.get("name") == "Closing native"], 5)
        for args, status in ((["--id", w["id"]], 4), (["--id", "999999"], 4), (["--id", "nonsense"], 2)):
            with self.subTest(args=args):
                out = self.grab(*args, "-o", "-")
                self.assertEqual(out.returncode, status, out.stderr.decode())
                self.assertEqual(len(out.stderr.decode().strip().splitlines()), 1, out.stderr.decode())
                self.assertEqual(out.stdout, b"")


@unittest.skipUnless(sway_available(), "sway and grim are not installed")
class SwayDialogTest(unittest.TestCase):
    def test_the_dialog_lists_and_captures_a_native_window(self):
        s = SwaySession(programs=[VANTIX])
        try:
            s.native_window("Floating native", 300, 200)
            s.x11_window("/bin/true")  # starts XWayland, for Vantix's own windows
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
            left, top, width, _ = s.client(dialog)
            s.run(["xdotool", "mousemove", str(left + width // 2), str(top + 86)], env=x)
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
            main = wait_for(lambda: [w for w in s.windows() if w.get("name") == "Screen Capture by Lumora" and w["visible"]], 5)
            self.assertTrue(main, "the main window came back")
            # The independent look: the target focused again, as it was during the grab.
            s.msg("[title=\"^Floating native$\"] focus")
            time.sleep(0.3)
            target = s.window("Floating native")
            fx, fy, fw, fh = s.frame(target)
            ws = [n for n in json.loads(s.msg("-t", "get_workspaces").stdout) if n["focused"]][0]
            self.assertEqual((fx, fy), (ws["rect"]["x"], ws["rect"]["y"]))
            with Image.open(temp) as picture:
                same(self, picture, s.grim(fx, fy, fw, fh).crop((3, 0, fw, fh)), "the dialog's picture")
            print("\nsway / floating native: %.3f s from Return to the picture" % took, file=sys.stderr)
            record("sway (Wayland)", "floating native", took, temp)
        finally:
            s.close()


    def test_the_dialogs_row_picks_a_window_on_the_screen(self):
        """Capture Window's last row, "Pick a window on the screen…": Vantix leaves the screen, the
        overlay comes, a click takes the native window, the usual confirmation and capture follow."""
        s = SwaySession(programs=[VANTIX])
        try:
            s.native_window("Floating native", 300, 200)
            pointer = s.input_device((0, 0, 1280, 800))
            s.x11_window("/bin/true")
            x = {"DISPLAY": s.x_display}

            def key(k):
                s.run(["xdotool", "key", k], env=x)
                time.sleep(0.1)
            trace = os.path.join(s.work, "trace.txt")
            log = open(trace, "w")
            s.logs.append(log)
            s._spawn([s.programs["vantix"]], dict(s.env, VANTIX_TRACE_WAITS="1", **x), stdout=subprocess.DEVNULL, stderr=log)
            s.window("Screen Capture by Lumora")
            time.sleep(0.5)
            key("alt+d")
            dialog = s.window("Capture Window")
            time.sleep(0.5)
            # The rows: the native window's, then the picker's.
            left, top, width, _ = s.client(dialog)
            s.run(["xdotool", "mousemove", str(left + width // 2), str(top + 86 + 19)], env=x)
            time.sleep(0.1)
            s.run(["xdotool", "click", "1"], env=x)
            time.sleep(0.3)
            key("Escape")  # the dialog's cancel command is the capture
            with open(trace) as f:
                self.assertTrue(wait_for(lambda: "the selection is on the screen" in f.read() or f.seek(0), 20), "the overlay came")
            self.assertFalse([w for w in s.windows() if w.get("name") == "Screen Capture by Lumora" and w["visible"]],
                             "Vantix left the screen")
            target = s.window("Floating native")
            fx, fy, fw, fh = s.frame(target)
            pointer.click(fx + fw // 2, fy + fh // 2)
            s.window("Confirmation")
            time.sleep(0.3)
            key("Return")
            temp = os.path.join(s.work, "temp.bmp")
            self.assertTrue(wait_for(lambda: os.path.exists(temp), 10))
            self.assertTrue(wait_for(lambda: [w for w in s.windows() if w.get("name") == "Screen Capture by Lumora" and w["visible"]], 5))
            # The usual capture: the floating window moved to the corner, less three columns.
            s.msg("[title=\"^Floating native$\"] focus")
            time.sleep(0.3)
            fx, fy, fw, fh = s.frame(s.window("Floating native"))
            with Image.open(temp) as picture:
                same(self, picture, s.grim(fx, fy, fw, fh).crop((3, 0, fw, fh)), "the picked window's capture")
        finally:
            s.close()


@unittest.skipUnless(sway_available(), "sway and grim are not installed")
class SwayScaledAndGoneTest(unittest.TestCase):
    def test_scale_2_an_output_that_changes_and_a_vanished_sway(self):
        s = SwaySession(width=1280, height=800, scale=2, programs=[GRAB])
        try:
            s.native_window("Floating scaled", 200, 120)
            w = s.window("Floating scaled")
            x, y, width, height = SwaySession.frame(w)
            out = s.run([s.programs["vantix-grab"], "--id", str(w["id"]), "-o", "-"])
            self.assertEqual(out.returncode, 0, out.stderr.decode())
            picture = Image.open(io.BytesIO(out.stdout))
            self.assertEqual(picture.size, (2 * width, 2 * height))
            same(self, picture, s.grim(x, y, width, height), "scale 2")
            # The output changes its scale and size: the next grab follows it.
            s.msg("output", "HEADLESS-1", "scale", "1", "resolution", "1024x768")
            wait_for(lambda: SwaySession.frame(s.window("Floating scaled")) != (x, y, width, height), 3)
            w = s.window("Floating scaled")
            x, y, width, height = SwaySession.frame(w)
            out = s.run([s.programs["vantix-grab"], "--id", str(w["id"]), "-o", "-"])
            self.assertEqual(out.returncode, 0, out.stderr.decode())
            picture = Image.open(io.BytesIO(out.stdout))
            self.assertEqual(picture.size, (width, height))
            same(self, picture, s.grim(x, y, width, height), "after the output changed")
            # sway goes away during the dialog's half-second wait: the grab fails with one line.
            grab = subprocess.Popen(s._command([s.programs["vantix-grab"], "--like-dialog", "--id", str(w["id"]), "-o",
                                                os.path.join(s.work, "gone.png")], s.env),
                                    cwd=s.work, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            time.sleep(0.25)
            s.stop_sway()
            _, err = grab.communicate(timeout=20)
            self.assertIn(grab.returncode, (4, 7), err.decode())
            self.assertEqual(len(err.decode().strip().splitlines()), 1, err.decode())
            self.assertFalse(os.path.exists(os.path.join(s.work, "gone.png")))
        finally:
            s.close()


@unittest.skipUnless(sway_available(), "sway and grim are not installed")
class SwayScreenTest(unittest.TestCase):
    """--screen, --monitor, --region and --no-raise on two outputs: HEADLESS-1 (1280 x 800, scale 1)
    and HEADLESS-2 (1280 x 800 device pixels at scale 2: 640 x 400 of the layout, right of the
    first). Each picture against grim of the same output or rectangle; where the area reaches over
    both outputs, the part of scale 1 is grim's enlarged twice by nearest neighbour (grim itself
    blends there)."""

    @classmethod
    def setUpClass(cls):
        cls.s = SwaySession(programs=[GRAB, SCREEN_GRAB])
        cls.addClassCleanup(cls.s.close)
        cls.grab_bin = cls.s.programs["vantix-grab"]
        cls.s.native_window("Floating under", 300, 200)
        cls.s.native_window("Floating over", 300, 200)
        # The second window over the first, a part of the first left showing.
        over = cls.s.window("Floating over")
        cls.s.msg("[con_id=%d] move absolute position 150 120" % over["id"])
        cls.s.msg("[con_id=%d] focus" % over["id"])
        cls.s.msg("create_output")
        cls.s.msg("output", "HEADLESS-2", "resolution", "1280x800", "scale", "2", "position", "1280", "0")
        cls.s.msg("output", "HEADLESS-1", "position", "0", "0")
        cls.s.msg("focus", "output", "HEADLESS-1")
        wait_for(lambda: [o["rect"] for o in json.loads(cls.s.msg("-t", "get_outputs").stdout) if o["name"] == "HEADLESS-2"]
                 == [{"x": 1280, "y": 0, "width": 640, "height": 400}], 5)
        time.sleep(0.5)  # both outputs drawn

    def grab(self, *args):
        return self.s.run([self.grab_bin] + [str(a) for a in args])

    def png(self, out):
        self.assertEqual(out.returncode, 0, out.stderr.decode())
        return Image.open(io.BytesIO(out.stdout)).convert("RGB")

    def grim(self, *args):
        out = self.s.run(["grim"] + list(args) + ["-"])
        self.assertEqual(out.returncode, 0, out.stderr.decode())
        return Image.open(io.BytesIO(out.stdout)).convert("RGB")

    def test_screen_monitor_and_region_against_grim(self):
        left = self.grim("-o", "HEADLESS-1")
        right = self.grim("-o", "HEADLESS-2")
        self.assertEqual((left.size, right.size), ((1280, 800), (1280, 800)))
        with self.subTest("--monitor"):
            same(self, self.png(self.grab("--monitor", "HEADLESS-1", "-o", "-")), left, "HEADLESS-1")
            same(self, self.png(self.grab("--monitor", "HEADLESS-2", "-o", "-")), right, "HEADLESS-2 in device pixels")
        with self.subTest("--screen"):
            # The layout is 1920 x 800 at scale 2: HEADLESS-1 enlarged, HEADLESS-2 as it is, black
            # below HEADLESS-2 (no output there).
            screen = self.png(self.grab("--screen", "-o", "-"))
            self.assertEqual(screen.size, (3840, 1600))
            same(self, screen.crop((0, 0, 2560, 1600)), left.resize((2560, 1600), Image.NEAREST), "HEADLESS-1 enlarged")
            same(self, screen.crop((2560, 0, 3840, 800)), right, "HEADLESS-2")
            self.assertEqual(screen.crop((2560, 800, 3840, 1600)).getextrema(), ((0, 0),) * 3)
        with self.subTest("--region on one output"):
            same(self, self.png(self.grab("--region", "100,80,500x300", "-o", "-")), self.grim("-g", "100,80 500x300"), "scale 1")
            same(self, self.png(self.grab("--region", "1300,20 300x200", "-o", "-")), self.grim("-g", "1300,20 300x200"), "scale 2")
        with self.subTest("--region over both"):
            both = self.png(self.grab("--region", "1180,100,200x150", "-o", "-"))
            self.assertEqual(both.size, (400, 300))
            same(self, both.crop((0, 0, 200, 300)), self.grim("-g", "1180,100 100x150").resize((200, 300), Image.NEAREST), "scale 1 part")
            same(self, both.crop((200, 0, 400, 300)), self.grim("-g", "1280,100 100x150"), "scale 2 part")

    def test_a_region_partly_off_the_screen_is_clipped_and_said(self):
        out = self.grab("--region", "-50,-40,300x200", "-o", "-")
        same(self, self.png(out), self.grim("-g", "0,0 250x160"), "clipped")
        self.assertIn("reaches past the monitors; grabbing 0,0,250x160", out.stderr.decode())
        # Below HEADLESS-2 (no output): cut to what the outputs show.
        out = self.grab("--region", "1800,300,200x200", "-o", "-")
        same(self, self.png(out), self.grim("-g", "1800,300 120x100"), "clipped at the second output's corner")

    def test_faults_in_one_line(self):
        for args, status, words in ((["--monitor", "HEADLESS-9"], 4, "HEADLESS-1, HEADLESS-2"),
                                    (["--region", "3000,0,10x10"], 4, "lies off every monitor"),
                                    (["--region", "0,0,0x10"], 2, "no area")):
            with self.subTest(args=args):
                if os.path.exists(os.path.join(self.s.work, "fault.png")):
                    os.remove(os.path.join(self.s.work, "fault.png"))
                out = self.grab(*args, "-o", os.path.join(self.s.work, "fault.png"))
                self.assertEqual(out.returncode, status, out.stderr.decode())
                err = out.stderr.decode().strip().splitlines()
                self.assertEqual(len(err), 1, err)
                self.assertIn(words, err[0])
                self.assertFalse(os.path.exists(os.path.join(self.s.work, "fault.png")))

    def test_no_raise_grabs_the_covered_window_as_the_screen_shows_it(self):
        under = self.s.window("Floating under")
        out = self.grab("--no-raise", "--id", under["id"], "-o", "-")
        same(self, self.png(out), self.grim("-g", "%d,%d %dx%d" % self.s.frame(under)), "as the screen shows it")
        # Neither raised nor focused: the window over it keeps the focus.
        self.assertTrue(self.s.window("Floating over")["focused"])
        self.assertFalse(self.s.window("Floating under")["focused"])



def wtype_available():
    return subprocess.run(["sh", "-c", "command -v wtype"], stdout=subprocess.DEVNULL).returncode == 0


@unittest.skipUnless(sway_available() and wtype_available(), "sway, grim and wtype are not installed")
class SwaySelectTest(unittest.TestCase):
    """vantix-grab --select on two outputs (HEADLESS-1 1280 x 800 at scale 1, HEADLESS-2 of 1280 x 800
    device pixels at scale 2 on its right), pointed at through sway's own seat cursor (clicks), a
    virtual pointer (drags: sway 1.7 delivers the moves of its seat cursor with a button held after
    the release; the virtual pointer also gives the headless seat its pointer) and wtype's keys: a click takes a window, a drag a
    rectangle across both outputs, a click on the desktop its output, Shift+arrows grow a rectangle;
    each picture against grim of the outputs read before the overlay came up (the overlay never in
    it). Escape, a right click and what takes nothing: status 8, one line, nothing written, the
    overlay gone."""

    @classmethod
    def setUpClass(cls):
        cls.s = SwaySession(programs=[GRAB])
        cls.addClassCleanup(cls.s.close)
        cls.grab_bin = cls.s.programs["vantix-grab"]
        cls.s.native_window("Floating under", 300, 200)
        cls.s.native_window("Floating over", 300, 200)
        # The second window over the first, a part of the first left showing.
        cls.s.msg("[title=\"^Floating under$\"] move absolute position 300 250")
        over = cls.s.window("Floating over")
        cls.s.msg("[con_id=%d] move absolute position 150 120" % over["id"])
        cls.s.msg("[con_id=%d] focus" % over["id"])
        cls.s.msg("create_output")
        cls.s.msg("output", "HEADLESS-2", "resolution", "1280x800", "scale", "2", "position", "1280", "0")
        cls.s.msg("output", "HEADLESS-1", "position", "0", "0")
        cls.s.msg("focus", "output", "HEADLESS-1")
        wait_for(lambda: [o["rect"] for o in json.loads(cls.s.msg("-t", "get_outputs").stdout) if o["name"] == "HEADLESS-2"]
                 == [{"x": 1280, "y": 0, "width": 640, "height": 400}], 5)
        cls.pointer = cls.s.input_device((0, 0, 1920, 800))
        # A keyboard that stays (wtype's, asleep), as a user's does: each wtype below adds its own
        # for a moment, whose first key would race the overlay's taking of a keyboard the seat
        # had not had before.
        cls.s.spawn(["wtype", "-s", "3600000"])
        if not wait_for(lambda: json.loads(cls.s.msg("-t", "get_seats").stdout)[0]["capabilities"] == 3, 5):
            raise AssertionError("the virtual pointer and keyboard gave the seat no pointer and keyboard")
        time.sleep(0.5)  # both outputs drawn

    def grim(self, *args):
        out = self.s.run(["grim"] + list(args) + ["-"])
        self.assertEqual(out.returncode, 0, out.stderr.decode())
        return Image.open(io.BytesIO(out.stdout)).convert("RGB")

    def cursor(self, *args):
        self.assertTrue(json.loads(self.s.msg("seat", "-", "cursor", *[str(a) for a in args]).stdout)[0]["success"])

    def click(self, x, y, button="button1"):
        self.cursor("set", x, y)
        self.cursor("press", button)
        self.cursor("release", button)

    def settle(self):
        """The pointer parked in HEADLESS-1's bottom-right corner (headless sway draws the pointer
        into the screen, so a grab shows it: there it shows one pixel, the same in every grab) and
        the focus back on the upper window, as the screen was before (a button released after the
        overlay went may focus the window underneath); then the screen as grim reads it."""
        self.cursor("set", 1279, 799)
        self.s.msg("[title=\"^Floating over$\"] focus")
        wait_for(lambda: self.s.window("Floating over")["focused"], 3)
        time.sleep(0.2)  # redrawn
        return self.grim("-o", "HEADLESS-1"), self.grim("-o", "HEADLESS-2")

    def keys(self, *args):
        out = self.s.run(["wtype"] + list(args))
        self.assertEqual(out.returncode, 0, out.stderr.decode())

    def start(self, *args):
        path = os.path.join(self.s.work, "picked.png")
        if os.path.exists(path):
            os.remove(path)
        proc = start_selection(self.s, self.grab_bin, args, path)
        return proc, path

    def test_click_drag_and_keys_take_what_grim_read_before(self):
        left, right = self.settle()
        over, under = self.s.frame(self.s.window("Floating over")), self.s.frame(self.s.window("Floating under"))
        box = lambda f: (f[0], f[1], f[0] + f[2], f[1] + f[3])  # noqa: E731
        across = Image.new("RGB", (400, 300))  # 1180,100 to 1380,250: the part of scale 1 enlarged twice
        across.paste(left.crop((1180, 100, 1280, 250)).resize((200, 300), Image.NEAREST), (0, 0))
        across.paste(right.crop((0, 200, 200, 500)), (200, 0))
        shift_keys = ["-M", "shift"] + ["-k", "Right"] * 5 + ["-k", "Down"] * 3 + ["-m", "shift", "-k", "Return"]
        rows = [
            ("a window", ["--select"], lambda: self.click(over[0] + 150, over[1] + 100), left.crop(box(over)), []),
            # Partly covered: as the frozen screen shows it (sway reads no window's own pixels).
            ("a covered window", ["--select-window"], lambda: self.click(under[0] + 250, under[1] + 150), left.crop(box(under)), []),
            ("a drag across the outputs", ["--select-region"], lambda: self.pointer.drag(1180, 100, 1380, 250), across, []),
            ("the desktop of HEADLESS-2", ["--select"], lambda: self.click(1700, 300), right, []),
            ("Shift+arrows", ["--select-region"], lambda: (self.cursor("set", 200, 150), self.keys(*shift_keys)),
             left.crop((200, 150, 205, 153)), []),
        ]
        # A bright spot of the window underneath, away from the other: dimmed while the other is lit.
        spot = [(x, y) for y in range(under[1] + 40, under[1] + under[3], 8) for x in range(over[0] + over[2] + 4, under[0] + under[2], 8)
                if min(left.getpixel((x, y))) > 40][0]
        for what, args, act, expected, said in rows:
            with self.subTest(what=what):
                self.cursor("set", 1279, 799)
                proc, path = self.start(*args)
                try:
                    if what == "a window":
                        # The overlay shows the frozen screen: the window under the pointer as it is,
                        # the rest dimmed.
                        self.cursor("set", over[0] + 150, over[1] + 100)
                        wait_for(lambda: self.grim("-g", "%d,%d 1x1" % spot).getpixel((0, 0)) != left.getpixel(spot), 5)
                        shot = self.grim("-o", "HEADLESS-1")
                        inner = (over[0] + 4, over[1] + 4, over[0] + over[2] - 4, over[1] + 60)
                        self.assertIsNone(ImageChops.difference(shot.crop(inner), left.crop(inner)).getbbox(), "lit")
                        self.assertTrue(all(p < r for p, r in zip(shot.getpixel(spot), left.getpixel(spot))), "dimmed")
                    act()
                    self.assertEqual(end_selection(proc), (0, said))
                finally:
                    stop_selection(proc)
                with Image.open(path) as picture:
                    same(self, picture, expected, what)
        same(self, self.settle()[0], left, "the screen after: no overlay left")

    def test_cancel_and_what_takes_nothing(self):
        left = self.settle()[0]
        escape = lambda: self.keys("-k", "Escape")  # noqa: E731
        rows = [
            ("Escape", "--select", [], escape),
            ("a right click", "--select", [], lambda: self.click(1000, 700, "button3")),
            # These take nothing, and the selection goes on until Escape.
            ("the desktop, windows only", "--select-window", [lambda: self.click(1000, 700)], escape),
            ("a click, rectangles only", "--select-region", [lambda: self.click(1000, 700)], escape),
        ]
        for what, mode, nothing, cancel in rows:
            with self.subTest(what=what):
                self.cursor("set", 1279, 799)
                proc, path = self.start(mode)
                try:
                    for act in nothing:
                        act()
                        time.sleep(0.5)
                        self.assertIsNone(proc.poll(), "the selection goes on")
                    cancel()
                    self.assertEqual(end_selection(proc), (8, ["vantix-grab: nothing was taken: the selection was cancelled"]))
                finally:
                    stop_selection(proc)
                self.assertFalse(os.path.exists(path))
                same(self, self.settle()[0], left, "the screen after %s" % what)


    def test_zz_an_output_lost_under_the_overlay_cancels(self):
        # Last of the class (it changes HEADLESS-2): sway 1.10 unplugs the output under the overlay,
        # sway 1.7 (which cannot) gives it another size; either way the frozen picture no longer
        # matches, and the selection ends as cancelled.
        proc, path = self.start("--select-region")
        try:
            if not json.loads(self.s.msg("output", "HEADLESS-2", "unplug").stdout)[0]["success"]:
                self.s.msg("output", "HEADLESS-2", "resolution", "800x600")
            self.assertEqual(end_selection(proc), (8, ["vantix-grab: nothing was taken: the selection was cancelled"]))
        finally:
            stop_selection(proc)
        self.assertFalse(os.path.exists(path))


@unittest.skipUnless(sway_available(), "sway and grim are not installed")
class SwayScreenGoneTest(unittest.TestCase):
    def test_an_output_gone_between_the_list_and_the_grab(self):
        # vantix-grab lists the monitors and grabs at once: a test tool waits in between. sway 1.10
        # unplugs a headless output; sway 1.7 cannot take one away (nor disable it headless), so
        # there the output changes its size instead, which fails the grab the same way.
        s = SwaySession(programs=[SCREEN_GRAB])
        try:
            s.msg("create_output")
            wait_for(lambda: len(json.loads(s.msg("-t", "get_outputs").stdout)) == 2, 5)
            rect = [o["rect"] for o in json.loads(s.msg("-t", "get_outputs").stdout) if o["name"] == "HEADLESS-2"][0]
            path = os.path.join(s.work, "gone.png")
            tool = subprocess.Popen(s._command([s.programs["vx_screen_grab"], str(rect["x"]), str(rect["y"]), "100", "100", path], s.env),
                                    cwd=s.work, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            listed = []
            for line in iter(tool.stdout.readline, b""):
                if line.strip() == b"listed":
                    break
                listed.append(line.split()[0].decode())
            self.assertEqual(listed, ["HEADLESS-1", "HEADLESS-2"])
            if not json.loads(s.msg("output", "HEADLESS-2", "unplug").stdout)[0]["success"]:
                s.msg("output", "HEADLESS-2", "resolution", "800x600")
            wait_for(lambda: [o["rect"] for o in json.loads(s.msg("-t", "get_outputs").stdout) if o["name"] == "HEADLESS-2"] != [rect], 5)
            out, err = tool.communicate(b"\n", timeout=20)
            self.assertEqual(tool.returncode, 7, out.decode() + err.decode())
            self.assertIn(b"a monitor of the area went away", out)
            self.assertFalse(os.path.exists(path))
        finally:
            s.close()


if __name__ == "__main__":
    unittest.main()
