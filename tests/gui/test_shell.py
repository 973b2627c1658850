"""The application shell under Xvfb + openbox: frame, toolbar, keys, the view's painting, the ways
of ending, the recent-file list, direct printing, and the Help and About dialogs."""
import os
import stat
import subprocess
import time
import unittest

from vxharness import (CAPTION, VANTIX, SessionTest, Vantix, find_picture, pattern, toolbar_buttons, wait_for,
                       write_bmp24)

WHITE = (255, 255, 255)


def canvas_top(shot, client):
    """First row of the view below the toolbar: the view's background is white, the toolbar's is not."""
    x, y, w, h = client
    data = shot.load()
    for yy in range(y, y + h):
        if data[x + w - 5, yy] == WHITE:
            return yy
    return None


class ShellTest(SessionTest):

    def start(self, *args, **kw):
        app = Vantix(self.x, args, **kw)
        self.addCleanup(app.stop)
        return app

    def test_frame_caption_toolbar_and_maximized(self):
        app = self.start().start()
        state = self.x.net_wm_state(app.window)
        self.assertIn("MAXIMIZED_HORZ", state)
        self.assertIn("MAXIMIZED_VERT", state)
        cx, cy, cw, ch = app.client_area()
        self.assertEqual(cx, 0)  # top-left corner of the screen, maximised
        shot = self.x.screenshot()
        buttons = toolbar_buttons(shot, cx, cy, cw)
        self.assertEqual(len(buttons), 6, "six drawn buttons, ten blank ones")
        # Button pictures in the standard colours: dark blue and red appear in the capture button.
        data = shot.load()
        colours = {data[x, y] for x in range(buttons[0][0] - 8, buttons[0][0] + 8)
                   for y in range(buttons[0][1] - 8, buttons[0][1] + 8)}
        self.assertIn((0, 0, 128), colours)
        self.assertIn((255, 0, 0), colours)
        # A blank button is inert: clicking it opens nothing and the program stays.
        step = buttons[1][0] - buttons[0][0]
        self.x.click(buttons[5][0] + step, buttons[5][1])
        time.sleep(0.4)
        self.assertIsNone(app.proc.poll())
        self.assertEqual(self.x.find_windows(CAPTION), [app.window])
        self.assertEqual(self.x.xdotool("getwindowname", app.window).strip(), CAPTION)

    def test_pictures_wider_and_taller_than_the_window_system_allows_are_shown(self):
        # Sides over 32767 pixels once ended the program at its first paint, and at every later start.
        corner = pattern(24, 24, seed=3)
        black = (0, 0, 0)
        for w, h in ((40000, 30), (30, 33000)):
            with self.subTest(size=(w, h)):
                app = self.start()
                rows = [corner[y] + [black] * (w - 24) if y < 24 else [black] * w for y in range(h)]
                write_bmp24(app.path("temp.bmp"), rows)
                app.start()
                time.sleep(1.0)
                self.assertIsNone(app.proc.poll(), "still running after the first paint")
                cx, cy, _, _ = app.client_area()
                pos = find_picture(self.x.screenshot(), corner, region=(cx, cy, cx + 3, cy + 80))
                self.assertIsNotNone(pos, "the picture's corner is painted")
                self.assertEqual(pos[0], cx + 1)
                app.key("alt+x")
                self.assertEqual(app.wait_exit(), 0)

    def test_view_paints_the_working_file_at_1_0_and_follows_it(self):
        app = self.start()
        big = pattern(64, 48, seed=1)
        write_bmp24(app.path("temp.bmp"), big)
        app.start()
        client = app.client_area()
        shot = self.x.screenshot()
        top = canvas_top(shot, client)
        pos = find_picture(shot, big)
        self.assertEqual(pos, (client[0] + 1, top), "picture at (1, 0) of the view")
        data = shot.load()
        self.assertTrue(all(data[client[0], top + j] == WHITE for j in range(48)), "column 0 stays background")

        # A smaller picture replaces it; the next full paint follows.
        small = pattern(20, 10, seed=9)
        write_bmp24(app.path("temp.bmp"), small)
        self.repaint(app)
        shot = self.x.screenshot()
        self.assertEqual(find_picture(shot, small), (client[0] + 1, top))
        self.assertEqual(shot.getpixel((client[0] + 30, top + 20)), WHITE, "old picture gone")

        # The file is deleted: the last picture stays.
        os.remove(app.path("temp.bmp"))
        self.repaint(app)
        self.assertEqual(find_picture(self.x.screenshot(), small), (client[0] + 1, top))

        # A damaged file is not a picture: the last one stays and the program lives on.
        with open(app.path("temp.bmp"), "wb") as f:
            f.write(b"BM" + b"\xff" * 60)
        self.repaint(app)
        self.assertEqual(find_picture(self.x.screenshot(), small), (client[0] + 1, top))
        self.assertIsNone(app.proc.poll())

    def test_view_scrolls_to_the_pictures_edge_and_no_further(self):
        # 2003 x 1509 fits no whole number of scroll steps: the view once showed 16 white columns
        # and 10 white rows past the picture at full scroll. Each pixel carries its coordinates.
        w, h = 2003, 1509
        app = self.start()
        write_bmp24(app.path("temp.bmp"), [[(x & 255, y & 255, (x >> 8) | ((y >> 8) << 4)) for x in range(w)]
                                           for y in range(h)])
        app.start()
        cx, cy, cw, ch = app.client_area()

        def picture_at(shot, x, y):
            r, g, b = shot.getpixel((x, y))[:3]
            return r | (b & 15) << 8, g | (b >> 4) << 8

        self.x.xdotool("mousemove", cx + cw // 2, cy + ch // 2)
        self.x.xdotool("click", "--repeat", 3, "--delay", 30, 5)  # three notches down
        time.sleep(0.4)
        probe = (cx + cw - 30, cy + ch - 30)
        first = picture_at(self.x.screenshot(), *probe)
        self.x.xdotool("click", "--repeat", 2, "--delay", 30, 5)
        time.sleep(0.4)
        # A notch moves three lines of a hundredth of the extent each.
        self.assertEqual(picture_at(self.x.screenshot(), *probe)[1] - first[1], 2 * 3 * (h // 100))
        for button in (5, 7):  # down, then right, to the end
            self.x.xdotool("click", "--repeat", 120, "--delay", 5, button)
        self.x.xdotool("mousemove", cx + cw // 2, cy + 5)  # off the view: the overlay scroll bars fade
        time.sleep(2.0)
        shot = self.x.screenshot()
        # The view's last pixels are the picture's last row and (the picture standing at x = 1)
        # its last column but one (checked a few pixels in, where no scroll bar's trace lies).
        for dx, dy in ((6, 6), (6, 40), (40, 6)):
            self.assertEqual(picture_at(shot, cx + cw - 1 - dx, cy + ch - 1 - dy), (w - 2 - dx, h - 1 - dy))

    def repaint(self, app):
        """Covers the view with the About dialog and closes it again, so the view repaints."""
        app.key("alt+a")
        about = self.x.wait_window("About Screen Capture by Lumora")
        self.x.key("Escape", window=about)
        self.x.wait_no_window("About Screen Capture by Lumora")
        self.x.xdotool("windowminimize", "--sync", app.window)
        self.x.xdotool("windowactivate", "--sync", app.window)
        time.sleep(0.5)

    def test_each_way_of_ending_removes_the_working_file_and_exits_0(self):
        for how in ("alt+x", "exit button", "alt+F4"):
            with self.subTest(how=how):
                app = self.start()
                write_bmp24(app.path("temp.bmp"), pattern(8, 8))
                app.start()
                if how == "exit button":
                    cx, cy, cw, _ = app.client_area()
                    buttons = toolbar_buttons(self.x.screenshot(), cx, cy, cw)
                    self.x.click(*buttons[5])
                else:
                    app.key(how)
                self.assertEqual(app.wait_exit(), 0)
                self.assertFalse(os.path.exists(app.path("temp.bmp")))
                self.assertTrue(self.x.wait_no_window(CAPTION))

    def test_a_working_file_left_over_is_shown_not_deleted_at_start(self):
        app = self.start()
        pic = pattern(16, 16, seed=5)
        write_bmp24(app.path("temp.bmp"), pic)
        app.start()
        self.assertIsNotNone(find_picture(self.x.screenshot(), pic))
        self.assertTrue(os.path.exists(app.path("temp.bmp")))

    def test_file_on_the_command_line_joins_the_recent_files(self):
        app = self.start("picture.vx")
        with open(app.path("picture.vx"), "w") as f:
            f.write("not read")
        app.start()
        self.assertEqual(self.x.xdotool("getwindowname", app.window).strip(), CAPTION)
        app.key("alt+x")
        self.assertEqual(app.wait_exit(), 0)
        conf = open(os.path.join(app.config_home, "Vantix", "Vantix.conf")).read()
        self.assertIn("file1=" + app.path("picture.vx"), conf)
        self.assertNotIn("file5", conf, "four entries")

    def test_print_switch_prints_one_page_without_showing_the_window(self):
        app = self.start()
        write_bmp24(app.path("temp.bmp"), pattern(10, 6))
        with open(app.path("doc.vx"), "w") as f:
            f.write("x")
        out = app.path("page.ps")
        app.args = ["/pt", "doc.vx", "Print to File", "PostScript", "FILE:" + out]
        app.start(wait=False)
        self.assertEqual(app.wait_exit(), 0)
        ps = open(out, "rb").read()
        self.assertEqual(ps.count(b"%%Page:"), 1)
        self.assertIn(b"image", ps)
        self.assertFalse(self.x.find_windows(CAPTION))
        # A print run never deletes a picture it did not make.
        self.assertTrue(os.path.exists(app.path("temp.bmp")))

    def test_a_print_run_that_prints_nothing_says_why_and_fails(self):
        """Without a print program, or with one the printer refuses, one sentence and status 1; a
        print program that takes the page gets it with the printer's name."""
        app = self.start()
        write_bmp24(app.path("temp.bmp"), pattern(10, 6))
        with open(app.path("doc.vx"), "w") as f:
            f.write("x")
        bindir = os.path.join(app.tmp, "bin")
        os.makedirs(bindir)
        log = os.path.join(app.tmp, "lpr.log")
        rows = [
            (None, ["/p", "doc.vx"], 1, "No print program (lpr) was found"),
            ("echo 'lpr: The printer or class does not exist.' >&2\nexit 1", ["/pt", "doc.vx", "Office", "drv", "port"], 1,
             "The printer refused the page"),
            ('for a in "$@"; do echo "$a"; done > %s\n/bin/cp "$3" %s.ps' % (log, log), ["/pt", "doc.vx", "Office", "drv", "port"],
             0, ""),
        ]
        for script, args, status, said in rows:
            with self.subTest(args=args, script=script):
                lpr = os.path.join(bindir, "lpr")
                if os.path.exists(lpr):
                    os.remove(lpr)
                if script:
                    with open(lpr, "w") as f:
                        f.write("#!/bin/sh\n" + script + "\n")
                    os.chmod(lpr, stat.S_IRWXU)
                run = subprocess.run([VANTIX] + args, cwd=app.cwd, env=dict(app.env, PATH=bindir), stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, timeout=60)
                self.assertEqual(run.returncode, status, run.stderr)
                ours = [line for line in run.stderr.decode().splitlines() if line.startswith("vantix:")]
                if said:
                    self.assertEqual(len(ours), 1, run.stderr)
                    self.assertIn(said, ours[0])
                else:
                    self.assertEqual(ours, [])
                    self.assertEqual(open(log).read().splitlines()[:2], ["-P", "Office"])
                    self.assertEqual(open(log + ".ps", "rb").read().count(b"%%Page:"), 1)
                self.assertTrue(os.path.exists(app.path("temp.bmp")))
        self.assertFalse(self.x.find_windows(CAPTION))

    def test_a_start_without_its_document_fails_with_status_1(self):
        """A document that cannot be opened is said in a box with the caption of the program's other
        boxes (it was "Vantix Error"); a print run says it in one sentence on the terminal, and a
        print switch without a file (it once started the window) is refused there."""
        app = self.start()
        os.makedirs(app.path("folder.vx"))
        rows = [
            (["missing.vx"], True, None),
            (["folder.vx"], True, None),  # a folder opens for reading on Linux, but is no document
            (["/p", "missing.vx"], False,
             'Cannot open the file "missing.vx" (No such file or directory). Nothing was printed.'),
            (["-p"], False, "The print switch -p needs a document file (vantix /p FILE); nothing was printed."),
            (["/pt"], False,
             "The print switch /pt needs a document file (vantix /pt FILE PRINTER DRIVER PORT); nothing was printed."),
        ]
        for args, box, said in rows:
            with self.subTest(args=args):
                app.args = args
                app.start(wait=False)
                if box:
                    note = self.x.wait_window("Vantix", pid=app.proc.pid)
                    self.assertEqual(self.x.find_windows("Vantix Error"), [])
                    self.x.key("Return", window=note)
                self.assertEqual(app.wait_exit(), 1)
                ours = [line for line in app.stderr_text().splitlines() if line.startswith("vantix:")]
                self.assertEqual(ours, ["vantix: " + said] if said else [])
                self.assertFalse(self.x.find_windows(CAPTION))
                self.assertFalse(self.x.find_windows("Vantix"))

    def test_help_and_version_answer_on_the_terminal_with_or_without_a_display(self):
        no_display = {k: v for k, v in self.x.env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        for env in (self.x.env, no_display):
            for arg, first in (("--help", b"Usage: vantix [FILE]"), ("--version", b"vantix 1.")):
                with self.subTest(arg=arg, display="DISPLAY" in env):
                    run = subprocess.run([VANTIX, arg], cwd=self.x.home, env=env, stdout=subprocess.PIPE,
                                         stderr=subprocess.PIPE, timeout=30)
                    self.assertEqual(run.returncode, 0, run.stderr)
                    self.assertTrue(run.stdout.startswith(first), run.stdout)
                    self.assertEqual(run.stderr, b"")
        self.assertFalse(self.x.find_windows(CAPTION))
        self.assertFalse(self.x.find_windows("Vantix"))

    def test_a_second_vantix_in_the_same_folder_leaves_the_first_its_picture(self):
        first = self.start()
        picture = pattern(16, 16, seed=7)
        write_bmp24(first.path("temp.bmp"), picture)
        first.start()
        second = self.start(cwd=first.cwd).start()
        second.key("alt+x")
        self.assertEqual(second.wait_exit(), 0)
        self.assertTrue(os.path.exists(first.path("temp.bmp")), "the second one ended, the first still shows it")
        # The first one's Save still has its picture.
        first.key("alt+s")
        dlg = self.x.wait_window("Save As", pid=first.proc.pid)
        time.sleep(0.3)
        self.x.xdotool("windowactivate", "--sync", dlg)
        self.x.xdotool("type", "--delay", 5, "kept.png")
        time.sleep(0.3)
        self.x.key("Return")
        if not self.x.wait_no_window("Save As", 2):
            self.x.key("Return")
        self.assertTrue(wait_for(lambda: os.path.exists(first.path("kept.png")), 5))
        self.assertEqual(find_picture(self.x.screenshot(), picture) is not None, True)
        # The last one to end deletes it.
        first.key("alt+x")
        self.assertEqual(first.wait_exit(), 0)
        self.assertFalse(os.path.exists(first.path("temp.bmp")))

    def test_a_scaled_screen_shows_one_picture_pixel_per_screen_pixel(self):
        """HiDPI (GDK_SCALE=2): the dialogs grow with the scale, the picture does not."""
        picture = pattern(64, 48, seed=3)
        widths = {}
        for scale in ("1", "2"):
            app = Vantix(self.x, env={"GDK_SCALE": scale})
            self.addCleanup(app.stop)
            write_bmp24(app.path("temp.bmp"), picture)
            app.start()
            client = app.client_area()
            pos = find_picture(self.x.screenshot(), picture)
            self.assertIsNotNone(pos, "the picture pixel for pixel at scale " + scale)
            self.assertEqual(pos[0], client[0] + int(scale), "at (1, 0) of the view in its own units")
            app.key("alt+r")
            dialog = self.x.wait_window("Resize Screen Grab", pid=app.proc.pid)
            widths[scale] = self.x.geometry(dialog)[2]
            self.x.key("Escape", window=dialog)
            app.stop()
        self.assertGreater(widths["2"], 1.8 * widths["1"], "the dialog keeps its layout at twice the size")

    def test_a_wayland_session_is_told_once_and_needs_an_x_display(self):
        env = {"XDG_SESSION_TYPE": "wayland", "WAYLAND_DISPLAY": "wayland-vantix-test"}
        app = Vantix(self.x, env=env)
        self.addCleanup(app.stop)
        app.start()
        note = self.x.wait_window("Vantix", pid=app.proc.pid)
        self.x.key("Return", window=note)
        self.assertTrue(self.x.wait_no_window("Vantix"))
        app.proc.kill()
        app.proc.wait()
        # The second start in that session says nothing more.
        app.start()
        time.sleep(1.5)
        self.assertEqual(self.x.find_windows("Vantix", pid=app.proc.pid), [])
        app.proc.kill()
        app.proc.wait()
        # No X display at all: a plain message, no window.
        run = subprocess.run([VANTIX], cwd=app.cwd, env=dict(app.env, DISPLAY=""), stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, timeout=30)
        self.assertNotEqual(run.returncode, 0)
        self.assertIn(b"XWayland", run.stderr)

    def test_help_and_about_dialogs(self):
        app = self.start()
        # More Help goes to the desktop's opener; a stand-in records each request.
        bindir = os.path.join(app.tmp, "bin")
        os.makedirs(bindir)
        log = os.path.join(app.tmp, "opened.log")
        opener = os.path.join(bindir, "xdg-open")
        with open(opener, "w") as f:
            f.write('#!/bin/sh\necho "$1" >> %s\n' % log)
        os.chmod(opener, stat.S_IRWXU)
        app.env["PATH"] = bindir + ":" + app.env["PATH"]
        os.makedirs(os.path.join(app.config_home, "Vantix"))
        with open(os.path.join(app.config_home, "Vantix", "Vantix.conf"), "w") as f:
            f.write("HelpPage=https://help.example.org/vantix/help.htm\n")
        app.start()

        app.key("alt+h")
        helpw = self.x.wait_window("Help for Screen Capture by Lumora")
        # The main window is disabled meanwhile: its accelerators do nothing.
        self.x.key("alt+a", window=helpw)
        time.sleep(0.3)
        self.assertFalse(self.x.find_windows("About Screen Capture by Lumora"))
        # More Help twice: two requests, the dialog stays.
        self.x.key("Tab", "space", "space", window=helpw)
        self.assertTrue(wait_for(lambda: os.path.exists(log) and len(open(log).read().split()) == 2))
        self.assertEqual(open(log).read().split(), ["https://help.example.org/vantix/help.htm"] * 2)
        self.assertTrue(self.x.find_windows("Help for Screen Capture by Lumora"))
        # Centred over the main window.
        hx, hy, hw, hh = self.x.geometry(helpw)
        mx, my, mw, mh = app.client_area()
        self.assertLess(abs((hx + hw // 2) - (mx + mw // 2)), 20)
        self.x.key("Escape", window=helpw)
        self.assertTrue(self.x.wait_no_window("Help for Screen Capture by Lumora"))

        for key in ("alt+a", None):
            if key:
                app.key(key)
            else:  # the fifth toolbar button
                cx, cy, cw, _ = app.client_area()
                self.x.click(*toolbar_buttons(self.x.screenshot(), cx, cy, cw)[4])
            about = self.x.wait_window("About Screen Capture by Lumora")
            self.x.key("Return", window=about)
            self.assertTrue(self.x.wait_no_window("About Screen Capture by Lumora"))
        self.assertIsNone(app.proc.poll())


if __name__ == "__main__":
    unittest.main()
