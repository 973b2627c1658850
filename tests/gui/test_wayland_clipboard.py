"""vantix-grab --clipboard under headless sway and KWin: the picture is served through the
compositor's data-control protocol (also where XWayland is there), and `wl-paste` reads a PNG equal
to the window's grab (on sway what `grim -g` reads of it: a native window, and a noisy XWayland one
whose PNG is far larger than a pipe holds); the background process ends when `wl-copy` takes the
clipboard over, when a reader stalls it ends all the same after a bounded wait while others are served
meanwhile, and it ends when the compositor goes away. Where neither data-control nor an X display is
there: exit status 3 and one line."""
import io
import os
import subprocess
import time
import unittest

from PIL import Image

from kwinharness import KWinSession, kwin_available
from swayharness import SwaySession, sway_available, wait_for
from test_sway import CLIENT, GRAB


def wl_clipboard_available():
    return os.path.exists("/usr/bin/wl-paste")


def pixels(data):
    with Image.open(io.BytesIO(data)) as img:
        return img.format, img.size, img.convert("RGB").tobytes()


class ClipboardSession:
    """The helpers every case here needs around one sway session."""

    def __init__(self, s):
        self.s = s
        self.grab_bin = s.programs["vantix-grab"]

    def grab(self, *args, env=None):
        return self.s.run([self.grab_bin] + [str(a) for a in args], env=env)

    def paste(self, *args):
        out = self.s.run(["wl-paste"] + list(args))
        return out.stdout if out.returncode == 0 else None

    def servers(self):
        """This session's background clipboard processes (zombies count as ended)."""
        found = []
        mark = ("XDG_RUNTIME_DIR=" + self.s.runtime).encode()
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    cmd = f.read().split(b"\0")
                with open("/proc/%s/environ" % pid, "rb") as f:
                    env = f.read().split(b"\0")
                with open("/proc/%s/stat" % pid) as f:
                    state = f.read().rsplit(")", 1)[1].split()[0]
            except OSError:
                continue
            if cmd[0] == os.fsencode(self.grab_bin) and b"--clipboard" in cmd and state != "Z" and mark in env:
                found.append(int(pid))
        return found

    def take_over(self, text):
        """Another program takes the clipboard (wl-copy, serving until it is stopped)."""
        return self.s.spawn(["wl-copy", "--foreground", text])

    def on_clipboard(self, title, env=None):
        """Grabs the window onto the clipboard; gives what grim reads of it. The window is focused
        first: the grab shows it focused, and grim reads it as it was grabbed."""
        self.s.msg('[title="^%s$"] focus' % title)
        wait_for(lambda: self.s.window(title)["focused"], 3)
        time.sleep(0.1)  # the redraw
        out = self.grab("--id", self.s.window(title)["id"], "--clipboard", env=env)
        assert (out.returncode, out.stdout, out.stderr) == (0, b"", b""), out
        w = self.s.window(title)
        return self.s.grim(*self.s.frame(w))


@unittest.skipUnless(sway_available() and wl_clipboard_available(), "sway, grim and wl-clipboard are not installed")
class SwayClipboardTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.s = SwaySession(programs=[GRAB, CLIENT])
        cls.addClassCleanup(cls.s.close)
        cls.c = ClipboardSession(cls.s)
        cls.s.native_window("Clip native", 240, 160)
        # Noise does not compress: its PNG (about 1 MB) takes many writes into the reader's pipe.
        cls.s.x11_window(cls.s.programs["vx_test_client"], "-t", "Clip noise", "-N", "-g", "700x500+10+10")
        cls.s.window("Clip noise")
        time.sleep(0.3)

    def setUp(self):
        # Each case starts from a clipboard that is not ours.
        holder = self.c.take_over("before")
        self.addCleanup(self.s.stop, holder)
        wait_for(lambda: self.c.paste("--no-newline") == b"before", 5)
        self.assertTrue(wait_for(lambda: not self.c.servers(), 20))

    def test_the_grab_is_served_until_another_program_takes_the_clipboard(self):
        for title in ("Clip native", "Clip noise"):
            with self.subTest(title=title):
                seen = self.c.on_clipboard(title)
                self.assertEqual(len(self.c.servers()), 1)
                self.assertEqual(self.c.paste("--list-types"), b"image/png\n")
                data = self.c.paste("--type", "image/png")
                self.assertIsNotNone(data)
                self.assertEqual(pixels(data), ("PNG", seen.size, seen.tobytes()))
                self.assertEqual(self.c.paste("--type", "image/png"), data)  # served again, unchanged
                self.assertIsNone(self.c.paste("--type", "text/plain"))  # a type never offered
                holder = self.c.take_over("taken over")
                self.addCleanup(self.s.stop, holder)
                self.assertTrue(wait_for(lambda: not self.c.servers(), 5), "the clipboard process did not end")
                self.assertEqual(self.c.paste("--no-newline"), b"taken over")

    def test_data_control_is_chosen_where_xwayland_is_there_too(self):
        seen = self.c.on_clipboard("Clip noise", env={"DISPLAY": self.s.x_display})
        self.assertEqual(pixels(self.c.paste("--type", "image/png")), ("PNG", seen.size, seen.tobytes()))
        # X programs read it through sway's own bridge, which names the targets in its order (ours
        # would begin with TARGETS).
        out = self.s.run(["xclip", "-selection", "clipboard", "-t", "TARGETS", "-o"], env={"DISPLAY": self.s.x_display})
        self.assertEqual(out.stdout.split(), [b"TIMESTAMP", b"TARGETS", b"image/png"])
        out = self.s.run(["xclip", "-selection", "clipboard", "-t", "image/png", "-o"], env={"DISPLAY": self.s.x_display})
        self.assertEqual(pixels(out.stdout), ("PNG", seen.size, seen.tobytes()))

    def test_a_reader_that_stops_reading_holds_nothing_up(self):
        seen = self.c.on_clipboard("Clip noise")
        # wl-paste into a pipe nobody reads: it stops reading ours once both pipes are full.
        stalled = self.s._spawn(["wl-paste", "--type", "image/png"], self.s.env,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.addCleanup(stalled.stdout.close)
        time.sleep(0.5)
        self.assertIsNone(stalled.poll())
        data = self.c.paste("--type", "image/png")
        self.assertIsNotNone(data)
        self.assertEqual(pixels(data), ("PNG", seen.size, seen.tobytes()))
        # After a take-over the transfer in progress may go on, but not for ever: the stalled
        # reader is dropped after 10 s without progress.
        holder = self.c.take_over("taken over")
        self.addCleanup(self.s.stop, holder)
        self.assertTrue(wait_for(lambda: not self.c.servers(), 20), "a stalled reader kept the process alive")
        self.assertIsNone(stalled.poll(), "the stalled reader is still there, unanswered")
        self.assertEqual(self.c.paste("--no-newline"), b"taken over")

    def test_without_data_control_or_an_x_display_exit_status_3(self):
        missing = {"WAYLAND_DISPLAY": "wayland-missing"}
        for env in (missing, {"WAYLAND_DISPLAY": ""}):
            with self.subTest(env=env):
                out = self.c.grab("--id", self.s.window("Clip native")["id"], "--clipboard", env=env)
                self.assertEqual(out.returncode, 3, out.stderr.decode())
                self.assertEqual(len(out.stderr.decode().strip().splitlines()), 1, out.stderr.decode())
                self.assertEqual(out.stdout, b"")
        self.assertEqual(self.c.servers(), [])


@unittest.skipUnless(sway_available() and wl_clipboard_available(), "sway, grim and wl-clipboard are not installed")
class SwayClipboardGoneTest(unittest.TestCase):
    def test_the_process_ends_when_sway_goes_away(self):
        s = SwaySession(programs=[GRAB])
        try:
            c = ClipboardSession(s)
            s.native_window("Clip gone", 200, 100)
            c.on_clipboard("Clip gone")
            self.assertEqual(len(c.servers()), 1)
            s.stop_sway()
            self.assertTrue(wait_for(lambda: not c.servers(), 5), "the clipboard process outlived sway")
        finally:
            s.close()


@unittest.skipUnless(kwin_available() and wl_clipboard_available(), "kwin-wayland and wl-clipboard are not installed")
class KWinClipboardTest(unittest.TestCase):
    def test_served_until_taken_over_trusted_or_not(self):
        for trusted in (True, False):
            with self.subTest(trusted=trusted):
                s = KWinSession(trusted=trusted, programs=[GRAB, CLIENT])
                try:
                    c = ClipboardSession(s)
                    if trusted and not s.screenshots():
                        self.skipTest("KWin offers no screenshot service here")
                    if trusted:
                        s.native_window("Clip native", 240, 160)
                        x = {}
                        listed = [s.window("Clip native")["id_text"]]
                    else:
                        # Only X windows are listed: one, grabbed with DISPLAY set and served
                        # through data-control all the same.
                        s.x11_window(s.programs["vx_test_client"], "-t", "Clip X", "-g", "300x200+10+10")
                        x = {"DISPLAY": s.x_display}
                        listed = wait_for(lambda: [r.split("\t")[0] for r in c.grab("--list", env=x).stdout.decode().splitlines()
                                                   if r.endswith("\tClip X")], 10)
                        self.assertTrue(listed)
                    out = c.grab("--id", listed[0], "--clipboard", env=x)
                    self.assertEqual((out.returncode, out.stdout, out.stderr), (0, b"", b""))
                    self.assertEqual(len(c.servers()), 1)
                    reference = c.grab("--id", listed[0], "-o", "-", env=x)
                    self.assertEqual(reference.returncode, 0, reference.stderr.decode())
                    self.assertEqual(c.paste("--list-types"), b"image/png\n")
                    self.assertEqual(pixels(c.paste("--type", "image/png")), pixels(reference.stdout))
                    c.take_over("taken over")
                    self.assertTrue(wait_for(lambda: not c.servers(), 5), "the clipboard process did not end")
                    self.assertEqual(c.paste("--no-newline"), b"taken over")
                finally:
                    s.close()


if __name__ == "__main__":
    unittest.main()
