"""The Resize Screen Grab dialog and command under Xvfb + openbox, driven with the mouse and keys."""
import os
import subprocess
import time
import unittest

from PIL import Image

from vxharness import DialogUnits, SessionTest, Vantix, find_picture, pattern, smooth, write_bmp24

DIALOG = "Resize Screen Grab"
# Template 137 in dialog units: (x, y, width, height).
CONTROLS = {
    "ok": (21, 92, 50, 14), "cancel": (88, 93, 50, 14), "width": (33, 41, 36, 14), "height": (34, 62, 36, 14),
    "percent": (11, 21, 41, 10), "keep_width": (71, 44, 79, 10), "pixels": (58, 21, 34, 10),
    "keep_height": (71, 65, 79, 10),
}


class Dialog(DialogUnits):
    """The open dialog: controls found from the template through the dialog's own unit size."""

    def __init__(self, x, window):
        super().__init__(x, window, 157, 114)

    def point(self, name, dx=None, dy=None):
        return self.at(CONTROLS[name], dx, dy)

    def click(self, name, dx=None):
        self.x.click(*self.point(name, dx))
        time.sleep(0.25)

    def value(self, name):
        self.click(name)
        self.x.key("ctrl+a", "ctrl+c")
        time.sleep(0.1)
        return subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=self.x.env,
                              stdout=subprocess.PIPE, timeout=5).stdout.decode()

    def set_value(self, name, text):
        """Types over the field's text; a minus sign goes in last, so that no keystroke leaves
        something that is not a number."""
        self.click(name)
        self.x.key("ctrl+a")
        self.x.xdotool("type", "--delay", 20, text.lstrip("-"))
        if text.startswith("-"):
            self.x.key("Home", "minus")
        time.sleep(0.3)

    def state(self):
        """From one screenshot: (width enabled, height enabled, keep width, keep height, pixels, percent).
        An enabled field has a white background; a checked box or radio shows the theme's blue."""
        shot = self.x.screenshot()

        def enabled(name):
            return shot.getpixel(self.point(name, dx=3)) == (255, 255, 255)

        def checked(name):
            for dx in range(0, 12):
                for dy in range(1, 9):
                    r, g, b = shot.getpixel(self.point(name, dx=dx * 0.6, dy=dy))
                    if b > 150 and r < 120:
                        return True
            return False

        return (enabled("width"), enabled("height"), checked("keep_width"), checked("keep_height"),
                checked("pixels"), checked("percent"))


class ResizeTest(SessionTest):

    def start(self, size=(800, 600), picture=None):
        app = Vantix(self.x)
        self.addCleanup(app.stop)
        if picture:
            write_bmp24(app.path("temp.bmp"), picture)
        elif size:
            Image.new("RGB", size, (10, 120, 200)).save(app.path("temp.bmp"))
        return app.start()

    def open_dialog(self, app):
        app.key("alt+r")
        return Dialog(self.x, self.x.wait_window(DIALOG, pid=app.proc.pid))

    def bmp_size(self, app):
        with Image.open(app.path("temp.bmp")) as img:
            return img.size

    def test_state_table(self):
        app = self.start()
        d = self.open_dialog(app)
        time.sleep(0.3)
        # The toolkit accepts the template's control sizes without complaint.
        self.assertNotIn("WARNING", app.stderr_text())
        # (event, width, height, width enabled, height enabled, keep width, keep height, pixels mode)
        steps = [
            ("open", "800", "600", True, True, False, False, True),
            ("width 400", "400", "600", True, True, False, False, True),
            ("check keep width", "400", "300", True, False, True, False, True),
            ("width 200", "200", "150", True, False, True, False, True),
            ("check keep height", "200", "150", False, True, False, True, True),
            ("height 300", "400", "300", False, True, False, True, True),
            ("percent", "100", "100", False, True, False, True, False),
            ("height 50", "50", "50", False, True, False, True, False),
            ("uncheck keep height", "50", "50", True, True, False, False, False),
            ("width 30", "30", "50", True, True, False, False, False),
            ("pixels", "800", "600", True, True, False, False, True),
        ]
        for event, w, h, w_on, h_on, keep_w, keep_h, pixels in steps:
            with self.subTest(event=event):
                if event.startswith("width "):
                    d.set_value("width", event.split()[1])
                elif event.startswith("height "):
                    d.set_value("height", event.split()[1])
                elif event in ("check keep width",):
                    d.click("keep_width", dx=3)
                elif event in ("check keep height", "uncheck keep height"):
                    d.click("keep_height", dx=3)
                elif event == "percent":
                    d.click("percent", dx=3)
                elif event == "pixels":
                    d.click("pixels", dx=3)
                self.assertEqual(d.state(), (w_on, h_on, keep_w, keep_h, pixels, not pixels))
                if w_on:
                    self.assertEqual(d.value("width"), w)
                if h_on:
                    self.assertEqual(d.value("height"), h)
        d.click("cancel")
        self.assertTrue(self.x.wait_no_window(DIALOG))
        self.assertEqual(self.bmp_size(app), (800, 600))

    def test_not_an_integer_is_refused_and_the_last_value_kept(self):
        app = self.start()
        d = self.open_dialog(app)
        d.click("keep_width", dx=3)
        d.set_value("width", "4x")
        box = self.x.wait_window("Vantix")
        self.x.key("Return", window=box)
        self.assertTrue(self.x.wait_no_window("Vantix"))
        # The follower was recomputed from the last valid width (4) and written back.
        self.assertEqual(d.value("width"), "4")
        # Without a keep state the bad text stays; OK then gives the message again and stays open.
        d.click("keep_width", dx=3)
        d.set_value("width", "a")
        box = self.x.wait_window("Vantix")
        self.x.key("Return", window=box)
        self.assertTrue(self.x.wait_no_window("Vantix"))
        d.click("ok")
        box = self.x.wait_window("Vantix")
        self.x.key("Return", window=box)
        self.assertTrue(self.x.find_windows(DIALOG))
        d.set_value("width", "400")
        d.click("ok")
        self.assertTrue(self.x.wait_no_window(DIALOG))
        self.assertEqual(self.bmp_size(app), (400, 3))

    def test_ok_resamples_and_repaints(self):
        cases = [
            # (typed values, mode, expected size)
            ({"width": "120", "height": "45"}, "pixels", (120, 45)),
            ({"width": "50", "height": "25"}, "percent", (40, 10)),
            ({"width": "1", "height": "1"}, "percent", (80, 40)),     # 0 x 0: unchanged
            ({"width": "-5", "height": "10"}, "pixels", (80, 40)),    # refused
        ]
        for values, mode, expected in cases:
            with self.subTest(values=values, mode=mode):
                app = self.start(picture=smooth(80, 40))
                d = self.open_dialog(app)
                if mode == "percent":
                    d.click("percent", dx=3)
                for field, text in values.items():
                    d.set_value(field, text)
                d.click("ok")
                if values["width"].startswith("-"):
                    box = self.x.wait_window("Vantix")
                    self.x.key("Return", window=box)
                self.assertTrue(self.x.wait_no_window(DIALOG))
                time.sleep(0.3)
                self.assertEqual(self.bmp_size(app), expected)
                # The view shows the new picture at once.
                with Image.open(app.path("temp.bmp")) as img:
                    pixels = [[img.getpixel((x, y)) for x in range(img.width)] for y in range(min(img.height, 8))]
                self.assertIsNotNone(find_picture(self.x.screenshot(), pixels))
                app.stop()

    def test_cancel_and_no_picture(self):
        app = self.start(picture=pattern(30, 20))
        with open(app.path("temp.bmp"), "rb") as f:
            before = f.read()
        d = self.open_dialog(app)
        d.set_value("width", "10")
        d.click("cancel")
        self.assertTrue(self.x.wait_no_window(DIALOG))
        with open(app.path("temp.bmp"), "rb") as f:
            self.assertEqual(f.read(), before)
        self.assertIsNotNone(find_picture(self.x.screenshot(), pattern(30, 20)))
        app.stop()

        empty = self.start(size=None)
        d = self.open_dialog(empty)
        self.assertEqual(d.value("width"), "0")
        d.set_value("width", "50")
        d.set_value("height", "50")
        d.click("ok")
        box = self.x.wait_window("Vantix")  # our choice: say that there is nothing to resize
        self.x.key("Return", window=box)
        self.assertFalse(os.path.exists(empty.path("temp.bmp")))
        self.assertIsNone(empty.proc.poll())


if __name__ == "__main__":
    unittest.main()
