"""Save Image end to end under Xvfb + openbox, the desktop's save dialog answered with real keys."""
import os
import time
import unittest

from PIL import Image

from vxharness import SessionTest, Vantix, smooth, wait_for, write_bmp24

SAVE_DIALOG = "Save As"


class SaveTest(SessionTest):

    def start(self, with_picture=True):
        app = Vantix(self.x)
        self.addCleanup(app.stop)
        self.picture = smooth(90, 60)
        if with_picture:
            write_bmp24(app.path("temp.bmp"), self.picture)
        return app.start()

    def save_as(self, app, typed):
        """Alt+S, then the name typed into the dialog and Return; Escape when typed is None."""
        app.key("alt+s")
        dlg = self.x.wait_window(SAVE_DIALOG)
        time.sleep(0.3)
        # The copies are made in a folder of the program's own, never in the user's (where files of
        # those names, if any, are the user's own).
        for i in range(1, 5):
            path = app.path("temp%d.bmp" % i)
            if os.path.exists(path):
                with open(path, "rb") as f:
                    self.assertTrue(f.read().startswith(b"mine"))
        if typed is None:
            self.x.key("Escape", window=dlg)
            if not self.x.wait_no_window(SAVE_DIALOG, 2):
                self.x.key("Escape", window=dlg)  # a dialog still settling may drop the first key
        else:
            self.x.xdotool("windowactivate", "--sync", dlg)
            self.x.xdotool("type", "--delay", 5, typed)
            time.sleep(0.3)
            self.x.key("Return")
            if not self.x.wait_no_window(SAVE_DIALOG, 2):
                self.x.key("Return")  # the first one may close the name completion
        self.assertTrue(self.x.wait_no_window(SAVE_DIALOG, 5))
        time.sleep(0.3)

    def assert_no_copies(self, folder):
        for i in range(1, 5):
            self.assertFalse(os.path.exists(os.path.join(folder, "temp%d.bmp" % i)))

    def pixels(self, path):
        img = Image.open(path).convert("RGB")
        return img.size, [[img.getpixel((x, y)) for x in range(img.width)] for y in range(img.height)]

    def test_each_format_into_another_folder(self):
        for ext in ("png", "bmp", "jpg", "gif"):
            with self.subTest(ext=ext):
                app = self.start()
                other = os.path.join(app.tmp, "elsewhere")
                os.makedirs(other)
                self.save_as(app, os.path.join(other, "shot." + ext))
                out = os.path.join(other, "shot." + ext)
                self.assertTrue(os.path.exists(out))
                size, px = self.pixels(out)
                self.assertEqual(size, (90, 60))
                if ext in ("png", "bmp"):
                    self.assertEqual(px, self.picture)
                elif ext == "jpg":
                    self.assertEqual(Image.open(out).format, "JPEG")
                    diff = sum(abs(a - b) for r1, r2 in zip(px, self.picture) for p1, p2 in zip(r1, r2) for a, b in zip(p1, p2))
                    self.assertLess(diff / (90 * 60 * 3), 8)
                else:
                    gif = Image.open(out)
                    self.assertEqual(gif.mode, "P")
                    pal = gif.getpalette()[:30]
                    self.assertEqual(pal, [0, 0, 0, 128, 0, 0, 0, 128, 0, 128, 128, 0, 0, 0, 128, 128, 0, 128,
                                           0, 128, 128, 192, 192, 192, 192, 220, 192, 166, 202, 240])
                # The working file was rewritten in the chosen folder, in full colour, and the
                # current folder moved there; no copies stay anywhere.
                _, moved = self.pixels(os.path.join(other, "temp.bmp"))
                self.assertEqual(moved, self.picture)
                self.assert_no_copies(app.cwd)
                self.assert_no_copies(other)
                # Exit deletes the working file in the new current folder.
                app.key("alt+x")
                self.assertEqual(app.wait_exit(), 0)
                self.assertFalse(os.path.exists(os.path.join(other, "temp.bmp")))
                # The working file moved: none is left behind in the old folder.
                self.assertFalse(os.path.exists(app.path("temp.bmp")))

    def test_existing_file_is_replaced_and_bare_name_gets_bmp(self):
        app = self.start()
        with open(app.path("old.png"), "wb") as f:
            f.write(b"old content")
        self.save_as(app, "old.png")
        self.assertEqual(self.pixels(app.path("old.png"))[1], self.picture)
        self.save_as(app, "bare")
        self.assertEqual(self.pixels(app.path("bare.bmp"))[1], self.picture)
        self.assert_no_copies(app.cwd)

    def test_the_chosen_type_gives_a_bare_name_its_ending(self):
        """A name typed without an ending, with another type chosen in the dialog's type list, is
        saved in that type (it was saved as BMP)."""
        app = self.start()
        for downs, name, fmt in ((3, "typed-png", "PNG"), (1, "typed-gif", "GIF"), (2, "typed-jpg", "JPEG")):
            with self.subTest(fmt=fmt):
                app.key("alt+s")
                dlg = self.x.wait_window(SAVE_DIALOG)
                time.sleep(0.5)
                self.x.xdotool("windowactivate", "--sync", dlg)
                self.x.xdotool("type", "--delay", 5, name)
                left, top, w, h = self.x.geometry(dlg)
                # The type list stands at the dialog's bottom right; its menu opens on the first entry.
                self.x.click(left + w - 84, top + h - 70)
                time.sleep(1.0)  # the menu takes its keys once it is up (0.5 s fell short once in CI)
                for _ in range(downs):
                    self.x.key("Down")
                self.x.key("Return")
                time.sleep(0.3)
                self.x.click(left + w - 50, top + h - 24)  # Save
                self.assertTrue(self.x.wait_no_window(SAVE_DIALOG, 5))
                out = app.path(name + "." + {"PNG": "png", "GIF": "gif", "JPEG": "jpg"}[fmt])
                self.assertTrue(wait_for(lambda: os.path.exists(out), 5), os.listdir(app.cwd))
                self.assertEqual(Image.open(out).format, fmt)
                self.assertFalse(os.path.exists(app.path(name + ".bmp")))

    def test_names_in_any_case_and_endings_that_name_no_format(self):
        app = self.start()
        # The user's own files named like the save copies are never touched.
        for i in range(1, 5):
            with open(app.path("temp%d.bmp" % i), "wb") as f:
                f.write(b"mine %d" % i)
        before = set(os.listdir(app.cwd))
        self.save_as(app, None)  # Cancel writes nothing and says nothing
        self.assertEqual(set(os.listdir(app.cwd)), before)
        for typed in ("a.", "shot.tiff"):
            with self.subTest(typed=typed):
                self.save_as(app, typed)
                box = self.x.wait_window("Vantix")  # the four formats are named to the user
                self.x.key("Return", window=box)
                self.assertEqual(set(os.listdir(app.cwd)), before)
        for typed, fmt in (("upper.PNG", "PNG"), ("mixed.Png", "PNG"), ("long.jpeg", "JPEG"), ("photo.xjpg", "JPEG"),
                           ("caps.GIF", "GIF")):
            with self.subTest(typed=typed):
                self.save_as(app, typed)
                self.assertEqual(Image.open(app.path(typed)).format, fmt)
        for i in range(1, 5):
            with open(app.path("temp%d.bmp" % i), "rb") as f:
                self.assertEqual(f.read(), b"mine %d" % i)

    def test_no_picture_destroys_nothing(self):
        app = self.start(with_picture=False)
        with open(app.path("keep.png"), "wb") as f:
            f.write(b"precious")
        self.save_as(app, "keep.png")
        # Our addition: the user is told that nothing was saved.
        box = self.x.wait_window("Vantix")
        self.x.key("Return", window=box)
        with open(app.path("keep.png"), "rb") as f:
            self.assertEqual(f.read(), b"precious")
        self.assertFalse(os.path.exists(app.path("temp.bmp")))
        self.assert_no_copies(app.cwd)

    def test_read_only_folder_keeps_the_users_file(self):
        if os.geteuid() == 0:
            # root writes anywhere: stand in with a folder that is a file's name.
            app = self.start()
            self.save_as(app, "/proc/vantix.png")
        else:
            app = self.start()
            ro = os.path.join(app.tmp, "ro")
            os.makedirs(ro)
            os.chmod(ro, 0o500)
            self.save_as(app, os.path.join(ro, "x.png"))
        box = wait_for(lambda: self.x.find_windows("Vantix"), 5)
        self.assertTrue(box, "a failed write is reported")
        self.x.key("Return", window=box[0])
        self.assertIsNone(app.proc.poll())
        # The working folder stayed where it was: the next save by bare name lands there.
        self.save_as(app, "after.png")
        self.assertEqual(self.pixels(app.path("after.png"))[1], self.picture)
        self.assertTrue(os.path.exists(app.path("temp.bmp")))


if __name__ == "__main__":
    unittest.main()
