"""Window capture end to end under Xvfb + openbox: the list, every way into the capture, the grab
checked pixel for pixel against what the target painted and against an independent screen grab."""
import os
import subprocess
import time
import unittest

from PIL import Image

from vxharness import DialogUnits, SessionTest, Vantix, find_picture, wait_for

CLIENT = os.environ.get("VANTIX_TEST_CLIENT", os.path.join(os.path.dirname(__file__), "../../build/tests/vx_test_client"))
DIALOG = "Capture Window"
OK_BUTTON, CAPTURE_BUTTON, LIST = (100, 14, 50, 14), (161, 15, 50, 14), (7, 32, 336, 211)


class Target:
    """Our test client: a window with a known title and pattern."""

    def __init__(self, session, *args):
        self.proc = subprocess.Popen([CLIENT] + list(args), env=session.env, stdout=subprocess.PIPE)
        self.id = int(self.proc.stdout.readline())
        self.session = session
        if "-I" not in args:  # an iconic window is not on screen
            session.wait_window(args[args.index("-t") + 1] if "-t" in args else "Vantix test target")
        time.sleep(0.5)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()

    def extents(self):
        out = self.session.run(["xprop", "-id", str(self.id), "_NET_FRAME_EXTENTS"]).decode()
        return [int(v) for v in out.split("=")[1].split(",")]  # left, right, top, bottom


def pattern_pixel(x, y):
    return ((x * 5) % 256, (y * 3) % 256, (x + y) % 256)


class CaptureDialog(DialogUnits):
    def __init__(self, session, window):
        super().__init__(session, window, 350, 250)

    def row(self, i):
        # Rows start under the column header, about 19 pixels apart.
        x, y = self.at(LIST, dy=0)
        return x, y + 34 + 19 * i


class CaptureSteps:
    """What every capture test does: start targets and the program, open the dialog, capture a row."""

    def target(self, *args):
        t = Target(self.x, *args)
        self.addCleanup(t.stop)
        return t

    def app(self):
        app = Vantix(self.x)
        self.addCleanup(app.stop)
        return app.start()

    def open_dialog(self, app):
        app.key("alt+d")
        return CaptureDialog(self.x, self.x.wait_window(DIALOG, pid=app.proc.pid))

    def capture_first_row(self, app, how="button", answer="Return"):
        d = self.open_dialog(app)
        if how == "double-click":
            self.x.click(*d.row(0), double=True)
        else:
            self.x.click(*d.row(0))
            time.sleep(0.2)
            if how == "button":
                self.x.click(*d.at(CAPTURE_BUTTON))
            elif how == "header":
                x, y = d.at(LIST, dy=0)
                self.x.click(x, y + 10)
            elif how == "escape":
                self.x.key("Escape", window=d.window)
            # A click on the list's empty part clears the selection, not the list's mark: the
            # row chosen before is captured.
            elif how == "double-click on the empty part":
                self.x.click(*d.at(LIST, dy=200), double=True)
            elif how == "header after a click on the empty part":
                self.x.click(*d.at(LIST, dy=200))
                time.sleep(0.2)
                x, y = d.at(LIST, dy=0)
                self.x.click(x, y + 10)
        box = self.x.wait_window("Confirmation")
        self.x.key(answer, window=box)
        return d

    def wait_grab(self, app):
        self.assertTrue(wait_for(lambda: os.path.exists(app.path("temp.bmp")), 10))
        self.x.wait_window("Screen Capture by Lumora", pid=app.proc.pid)
        time.sleep(0.3)
        with Image.open(app.path("temp.bmp")) as img:
            img.load()
            return img



class CaptureTest(CaptureSteps, SessionTest):
    def test_list_and_every_way_into_the_capture(self):
        target = self.target("-t", "Vantix test target", "-g", "300x200+350+250")
        for how in ("button", "double-click", "header", "escape", "double-click on the empty part",
                    "header after a click on the empty part"):
            with self.subTest(how=how):
                app = self.app()
                self.capture_first_row(app, how)
                img = self.wait_grab(app)
                left, right, top, bottom = target.extents()
                self.assertEqual(img.size, (300 + left + right - 3, 200 + top + bottom))
                self.assertIsNone(app.proc.poll())
                app.stop()

    def test_none_of_the_programs_own_windows_is_listed_after_a_refresh(self):
        """The dialog's 30-second refresh once listed the dialog itself (its process comes before
        the target's, so it took the first row) and a capture of it gave what lay behind it."""
        app = self.app()
        target = self.target("-t", "Listed after us", "-g", "240x160+600+300")
        d = self.open_dialog(app)
        time.sleep(31)  # the refresh runs with the dialog on screen
        self.x.click(*d.row(0))
        time.sleep(0.2)
        self.x.click(*d.at(CAPTURE_BUTTON))
        box = self.x.wait_window("Confirmation")
        self.x.key("Return", window=box)
        img = self.wait_grab(app)
        left, right, top, bottom = target.extents()
        self.assertEqual(img.size, (240 + left + right - 3, 160 + top + bottom), "the first row is the target")

    def test_program_manager_and_untitled_windows_are_not_listed(self):
        # Started in this order, so their processes come in this order; only the last is listed,
        # so the first row grabs it (its size tells).
        self.target("-t", "Program Manager", "-g", "300x200+50+50")
        self.addCleanup(Target(self.x, "-t", "", "-g", "100x100+400+50").stop)
        listed = self.target("-t", "program manager", "-g", "200x150+600+50")
        app = self.app()
        self.capture_first_row(app)
        img = self.wait_grab(app)
        left, right, top, bottom = listed.extents()
        self.assertEqual(img.size, (200 + left + right - 3, 150 + top + bottom))

    def test_grab_equals_the_window_pixel_for_pixel(self):
        target = self.target("-t", "Vantix test target", "-g", "300x200+350+250")
        app = self.app()
        self.capture_first_row(app)
        img = self.wait_grab(app).convert("RGB")
        left, right, top, bottom = target.extents()
        # The target ends with its frame at the top-left corner of the screen.
        fx, fy, _, _ = self.x.geometry(target.id)
        self.assertEqual((fx - left, fy - top), (0, 0))
        # The client area: the first three frame columns are cut off.
        data = img.load()
        bad = [(x, y) for y in range(200) for x in range(300 - (3 - left))
               if data[x, top + y] != pattern_pixel(x + 3 - left, y)]
        self.assertEqual(bad, [])
        # Frame and caption: the same as an independent grab of the window standing there on top.
        self.x.xdotool("windowactivate", "--sync", target.id)
        time.sleep(0.5)
        shot = self.x.screenshot().crop((0, 0, 300 + left + right, 200 + top + bottom))
        ref = shot.load()
        diff = [(x, y) for y in range(img.height) for x in range(img.width) if data[x, y] != ref[x + 3, y]]
        self.assertEqual(diff, [])
        # The view shows the grab at (1, 0): its top-left corner one column in from the view's edge,
        # right under the toolbar.
        self.x.xdotool("windowactivate", "--sync", app.window)
        time.sleep(0.5)
        corner = [[data[x, y] for x in range(40)] for y in range(12)]
        cx, cy, _, _ = app.client_area()
        pos = find_picture(self.x.screenshot(), corner, region=(cx, cy, cx + 3, cy + 80))
        self.assertIsNotNone(pos, "the grab is painted in the view")
        self.assertEqual(pos[0], cx + 1)

    def test_declined_changes_nothing(self):
        target = self.target("-t", "Vantix test target", "-g", "300x200+350+250")
        app = self.app()
        with open(app.path("temp.bmp"), "wb") as f:
            f.write(b"previous")
        before = self.x.geometry(target.id)
        d = self.capture_first_row(app, answer="Escape")
        time.sleep(0.5)
        self.assertTrue(self.x.find_windows(DIALOG, pid=app.proc.pid), "the dialog stays open")
        self.assertEqual(self.x.geometry(target.id), before)
        with open(app.path("temp.bmp"), "rb") as f:
            self.assertEqual(f.read(), b"previous")
        # OK ends the dialog without a grab.
        self.x.click(*d.at(OK_BUTTON))
        self.assertTrue(self.x.wait_no_window(DIALOG))

    def test_maximised_and_minimised_targets(self):
        work = [int(v) for v in self.x.run(["xprop", "-root", "_NET_WORKAREA"]).decode().split("=")[1].split(",")[:4]]
        # A maximised window is grabbed whole: the work area, less the 3 columns every capture cuts.
        cases = [("-M", (work[2] - 3, work[3])), ("-I", None)]
        for flag, expected in cases:
            with self.subTest(flag=flag):
                target = Target(self.x, "-t", "Vantix test target", "-g", "320x180+200+200", flag)
                self.addCleanup(target.stop)
                app = self.app()
                self.capture_first_row(app)
                img = self.wait_grab(app)
                if expected is None:
                    left, right, top, bottom = target.extents()
                    expected = (320 + left + right - 3, 180 + top + bottom)
                    state = self.x.run(["xprop", "-id", str(target.id), "WM_STATE"]).decode()
                    self.assertIn("Normal", state, "restored")
                self.assertEqual(img.size, expected)
                target.stop()
                app.stop()

    def test_vanished_target_and_escape_without_a_row(self):
        target = self.target("-t", "Vantix test target", "-g", "300x200+350+250")
        app = self.app()
        d = self.open_dialog(app)
        self.x.click(*d.row(0))
        time.sleep(0.3)
        target.stop()
        time.sleep(0.5)
        self.x.click(*d.at(CAPTURE_BUTTON))
        info = self.x.wait_window("Vantix", pid=app.proc.pid)  # the user is told that the window has gone
        self.x.key("Return", window=info)
        self.assertIsNone(app.proc.poll())
        self.assertFalse(os.path.exists(app.path("temp.bmp")))
        # Esc with no row selected closes the dialog without a grab.
        self.x.key("Escape", window=d.window)
        self.assertTrue(self.x.wait_no_window(DIALOG))
        self.assertFalse(os.path.exists(app.path("temp.bmp")))
        self.assertIsNone(app.proc.poll())

    def test_with_no_row_marked_the_dialog_stays_open(self):
        """A header click or a double-click in the list before any row is chosen asks nothing and
        leaves the dialog open (a header click once closed it); Esc then closes it."""
        self.target("-t", "Vantix test target", "-g", "300x200+350+250")
        app = self.app()
        d = self.open_dialog(app)
        x, y = d.at(LIST, dy=0)
        for point, double in (((x, y + 10), False), (d.at(LIST, dy=200), True)):
            with self.subTest(double=double):
                self.x.click(*point, double=double)
                time.sleep(0.5)
                self.assertFalse(self.x.find_windows("Confirmation"))
                self.assertTrue(self.x.find_windows(DIALOG, pid=app.proc.pid))
        self.x.key("Escape", window=d.window)
        self.assertTrue(self.x.wait_no_window(DIALOG))
        self.assertFalse(os.path.exists(app.path("temp.bmp")))
        self.assertIsNone(app.proc.poll())

    def test_target_killed_at_each_step(self):
        """The target dies with the list shown, with the question open, and at several moments
        after Yes (the wait, the grab): each time the program stays up, says what happened or
        shows a whole new picture, and a failed capture leaves the previous picture byte for byte."""
        app = self.app()
        Image.new("RGB", (64, 48), (10, 120, 200)).save(app.path("temp.bmp"))
        steps = ["list", "question"] + ["after yes %.2f" % d for d in (0.0, 0.05, 0.15, 0.3, 0.5)]
        for round_ in range(2):
            for step in steps:
                with self.subTest(step=step, round=round_):
                    with open(app.path("temp.bmp"), "rb") as f:
                        before = f.read()
                    target = self.target("-t", "Vantix test target", "-g", "300x200+350+250")
                    d = self.open_dialog(app)
                    self.x.click(*d.row(0))
                    time.sleep(0.2)
                    if step == "list":
                        target.stop()
                        time.sleep(0.3)
                    self.x.click(*d.at(CAPTURE_BUTTON))
                    if step != "list":
                        box = self.x.wait_window("Confirmation")
                        if step == "question":
                            target.stop()
                            time.sleep(0.3)
                        self.x.key("Return", window=box)
                        if step.startswith("after yes"):
                            time.sleep(float(step.split()[-1]))
                            target.stop()
                    # Either a message names the failure or the grab finished before the kill.
                    told = wait_for(lambda: self.x.find_windows("Vantix", pid=app.proc.pid), 4)
                    if told:
                        self.x.key("Return", window=told[0])
                        time.sleep(0.3)
                    if self.x.find_windows(DIALOG, pid=app.proc.pid):
                        self.x.key("Escape", window=self.x.find_windows(DIALOG, pid=app.proc.pid)[0])
                        self.assertTrue(self.x.wait_no_window(DIALOG))
                    self.assertIsNone(app.proc.poll(), "the program is still running")
                    self.x.wait_window("Screen Capture by Lumora", pid=app.proc.pid)
                    with open(app.path("temp.bmp"), "rb") as f:
                        after = f.read()
                    if step in ("list", "question"):
                        self.assertEqual(after, before, "nothing captured, the previous picture kept")
                    elif after != before:
                        self.assertFalse(told, "a new picture was not reported as a failure")
                        with Image.open(app.path("temp.bmp")) as img:
                            img.load()  # whole and readable
                    target.stop()


if __name__ == "__main__":
    unittest.main()
