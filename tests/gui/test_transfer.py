"""The picture handed to other programs under Xvfb + openbox: Ctrl+C read back by xclip (PNG and
BMP, a large picture incrementally), the picture kept after the program ends by a real clipboard
manager, a drag into a GTK drop target (and one that refuses), and vantix-grab --clipboard."""
import io
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from PIL import Image

from test_capture import CLIENT, CaptureSteps
from vxharness import SessionTest, Vantix, XSession, find_picture, pattern, wait_for, write_bmp24

GRAB = os.environ.get("VANTIX_GRAB", os.path.join(os.path.dirname(__file__), "../../build/grab/vantix-grab"))
DROP_TARGET = os.path.join(os.path.dirname(os.path.abspath(__file__)), "drop_target.py")


def noise(w, h):
    """A picture that does not compress: its PNG is larger than one X request carries (INCR)."""
    data = os.urandom(w * h * 3)
    return [[tuple(data[(y * w + x) * 3:(y * w + x) * 3 + 3]) for x in range(w)] for y in range(h)]


def rgb_bytes(pixels):
    return b"".join(bytes(p) for row in pixels for p in row)


def decoded(data):
    with Image.open(io.BytesIO(data)) as img:
        return img.convert("RGB").tobytes(), img.format


def read_clipboard(session, target="image/png"):
    r = subprocess.run(["xclip", "-selection", "clipboard", "-t", target, "-o"], env=session.env,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
    return r.stdout if r.returncode == 0 else None


def clipboard_targets(session):
    return (read_clipboard(session, "TARGETS") or b"").decode().split()


def stop(process):
    if process.poll() is None:
        process.kill()
    process.wait()


def stalled_reader(test):
    """A reader that asks for the PNG and never reads it (our test client); gives the answer's type."""
    out = tempfile.NamedTemporaryFile(prefix="vantix-stalled-")
    test.addCleanup(out.close)
    p = subprocess.Popen([CLIENT, "-S", "image/png"], env=test.x.env, stdout=out)
    test.addCleanup(stop, p)

    def answer():
        with open(out.name, "rb") as f:
            return f.read().strip()
    return wait_for(answer, 10)


def offer_text(session, text):
    """Another program takes the clipboard (xclip serves one paste, then ends)."""
    p = subprocess.Popen(["xclip", "-selection", "clipboard", "-i", "-loops", "1"], env=session.env,
                         stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    p.stdin.write(text)
    p.stdin.close()
    return p


class PictureApp:
    """Vantix started on a working file that holds `pixels`."""

    def __init__(self, test, pixels, env=None):
        self.app = Vantix(test.x, env=env)
        test.addCleanup(self.app.stop)
        write_bmp24(self.app.path("temp.bmp"), pixels)
        with open(self.app.path("temp.bmp"), "rb") as f:
            self.bmp = f.read()
        self.app.start()

    def working_file_untouched(self):
        with open(self.app.path("temp.bmp"), "rb") as f:
            return f.read() == self.bmp


class CopyTest(SessionTest):

    def test_ctrl_c_offers_png_and_bmp_equal_to_the_picture(self):
        # A small asymmetric picture in one piece, and one whose PNG needs the incremental transfer.
        for name, pixels in (("small", pattern(37, 23, seed=5)), ("large", noise(640, 480))):
            with self.subTest(picture=name):
                p = PictureApp(self, pixels)
                p.app.key("ctrl+c")
                self.assertTrue(wait_for(lambda: "image/png" in clipboard_targets(self.x), 5))
                self.assertIn("image/bmp", clipboard_targets(self.x))
                for target, fmt in (("image/png", "PNG"), ("image/bmp", "BMP")):
                    data = read_clipboard(self.x, target)
                    self.assertIsNotNone(data, target)
                    self.assertEqual(decoded(data), (rgb_bytes(pixels), fmt))
                self.assertTrue(p.working_file_untouched())
                self.assertIsNone(p.app.proc.poll())
                p.app.stop()

    def test_without_a_picture_ctrl_c_does_nothing_and_says_nothing(self):
        holder = offer_text(self.x, b"someone else's text")
        self.addCleanup(stop, holder)
        app = Vantix(self.x)
        self.addCleanup(app.stop)
        app.start()
        app.key("ctrl+c")
        time.sleep(0.5)
        self.assertEqual(read_clipboard(self.x, "UTF8_STRING"), b"someone else's text")
        self.assertEqual(app.stderr_text(), "")
        self.assertFalse(os.path.exists(app.path("temp.bmp")))
        self.assertIsNone(app.proc.poll())

    def test_a_reader_that_stops_reading_holds_nothing_up(self):
        pixels = noise(640, 480)
        p = PictureApp(self, pixels)
        p.app.key("ctrl+c")
        self.assertTrue(wait_for(lambda: "image/png" in clipboard_targets(self.x), 5))
        self.assertEqual(stalled_reader(self), b"INCR")
        self.assertEqual(decoded(read_clipboard(self.x)), (rgb_bytes(pixels), "PNG"))
        p.app.key("alt+x")
        self.assertEqual(p.app.wait_exit(10), 0)

    def test_another_copy_takes_over_and_the_program_goes_on(self):
        p = PictureApp(self, pattern(20, 10, seed=2))
        p.app.key("ctrl+c")
        self.assertTrue(wait_for(lambda: "image/png" in clipboard_targets(self.x), 5))
        holder = offer_text(self.x, b"newer")
        self.addCleanup(stop, holder)
        self.assertTrue(wait_for(lambda: read_clipboard(self.x, "UTF8_STRING") == b"newer", 5))
        # Alt+X ends at once: the clipboard is no longer ours, so nothing is handed over.
        p.app.key("alt+x")
        self.assertEqual(p.app.wait_exit(10), 0)


# Clipboard managers as desktops run them: mate-settings-daemon answers SAVE_TARGETS (it copies the
# clipboard when its owner asks at exit); xfce4-clipman owns CLIPBOARD_MANAGER but never answers it
# and copies the clipboard whenever it changes owner instead.
# Debian 13 moved mate-settings-daemon out of the PATH, to /usr/libexec.
MATE_DAEMON = shutil.which("mate-settings-daemon") or "/usr/libexec/mate-settings-daemon"
MANAGERS = {
    "mate-settings-daemon": ["dbus-run-session", MATE_DAEMON],
    "xfce4-clipman": ["dbus-run-session", "xfce4-clipman"],
}
PERSISTENCE = ("import gi, sys; gi.require_version('Gdk', '3.0'); from gi.repository import Gdk; Gdk.init([]); "
               "sys.exit(0 if Gdk.Display.get_default().supports_clipboard_persistence() else 1)")


# A GTK program that puts a picture on the clipboard, says so, and waits to be stopped.
GTK_COPY = ("import gi; gi.require_version('Gtk', '3.0'); from gi.repository import Gtk, Gdk, GdkPixbuf; "
            "pb = GdkPixbuf.Pixbuf.new(GdkPixbuf.Colorspace.RGB, False, 8, 20, 10); pb.fill(0xff0000ff); "
            "w = Gtk.Window(); w.show(); Gtk.Clipboard.get(Gdk.SELECTION_CLIPBOARD).set_image(pb); "
            "print('copied', flush=True); Gtk.main()")


class AfterExitTest(unittest.TestCase):
    """Each case on a display of its own: a clipboard manager keeps what it took."""

    def session(self, manager=None):
        # The manager's home goes after the session (cleanups run last first): the manager writes
        # there until it is stopped.
        home = tempfile.mkdtemp(prefix="vantix-clipman-")
        self.addCleanup(shutil.rmtree, home, ignore_errors=True)
        x = XSession()
        self.addCleanup(x.close)
        if manager:
            os.makedirs(os.path.join(home, "run"), mode=0o700)
            env = dict(x.env, HOME=home, XDG_RUNTIME_DIR=os.path.join(home, "run"),
                       XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_CACHE_HOME=os.path.join(home, ".cache"))
            p = subprocess.Popen(MANAGERS[manager], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                 stdin=subprocess.DEVNULL, start_new_session=True)
            x.helpers.append(p)  # stopped with the session
            running = lambda: subprocess.run(["/usr/bin/python3", "-c", PERSISTENCE], env=x.env).returncode == 0
            self.assertTrue(wait_for(running, 20), manager + " did not take CLIPBOARD_MANAGER")
        return x

    def keeps_a_gtk_programs_picture(self, x):
        """Whether the manager keeps a picture that a plain GTK program put on the clipboard, once
        that program has gone (xfce4-clipman 1.6.6, Debian 13's, keeps none)."""
        p = subprocess.Popen(["/usr/bin/python3", "-c", GTK_COPY], env=x.env, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL)
        self.addCleanup(stop, p)
        p.stdout.readline()
        time.sleep(1)
        stop(p)
        return wait_for(lambda: "image/png" in clipboard_targets(x), 3)

    def copy_and_exit(self, x, pixels, how="alt+x"):
        self.x = x
        p = PictureApp(self, pixels)
        p.app.key("ctrl+c")
        self.assertTrue(wait_for(lambda: "image/png" in clipboard_targets(x), 5))
        time.sleep(0.3)
        p.app.key(how)
        # Bounded: a manager that never answers does not hold the program.
        self.assertEqual(p.app.wait_exit(25), 0)
        self.assertFalse(os.path.exists(p.app.path("temp.bmp")))

    def test_a_clipboard_manager_keeps_the_picture(self):
        for manager in MANAGERS:
            with self.subTest(manager=manager):
                if not shutil.which(MANAGERS[manager][1]):
                    self.skipTest(manager + " is not installed")
                x = self.session(manager)
                if manager == "xfce4-clipman" and not self.keeps_a_gtk_programs_picture(x):
                    self.skipTest("this xfce4-clipman keeps no picture of a GTK program after it ends")
                pixels = pattern(53, 31, seed=7)
                self.copy_and_exit(x, pixels)
                data = wait_for(lambda: read_clipboard(x), 5)
                self.assertIsNotNone(data)
                self.assertEqual(decoded(data)[0], rgb_bytes(pixels))

    def test_without_a_clipboard_manager_the_picture_goes_with_the_program(self):
        x = self.session()
        self.copy_and_exit(x, pattern(12, 9), how="alt+F4")
        self.assertIsNone(read_clipboard(x))


class DragTest(SessionTest):

    def drop_target(self, refuse=False):
        out = tempfile.mkdtemp(prefix="vantix-drop-")
        self.addCleanup(shutil.rmtree, out, ignore_errors=True)
        title = "Vantix drop target"
        p = subprocess.Popen(["/usr/bin/python3", DROP_TARGET] + (["--refuse"] if refuse else []) + [out, title],
                             env=self.x.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(stop, p)
        window = self.x.wait_window(title)
        self.x.xdotool("windowmove", "--sync", window, 900, 300)
        self.x.xdotool("windowactivate", "--sync", window)
        time.sleep(0.3)
        return out, (900 + 150, 300 + 150)

    def drag(self, start, end):
        self.x.xdotool("mousemove", *start)
        time.sleep(0.1)
        self.x.xdotool("mousedown", 1)
        x0, y0 = start
        for i in range(1, 21):
            self.x.xdotool("mousemove", x0 + (end[0] - x0) * i // 20, y0 + (end[1] - y0) * i // 20)
            time.sleep(0.05)
        time.sleep(0.3)
        self.x.xdotool("mouseup", 1)

    def app(self, pixels):
        """The program with a temporary folder of its own, to see what drags leave there."""
        self.tmpdir = tempfile.mkdtemp(prefix="vantix-tmpdir-")
        self.addCleanup(shutil.rmtree, self.tmpdir, ignore_errors=True)
        return PictureApp(self, pixels, env={"TMPDIR": self.tmpdir})

    def exit_leaves_no_files(self, p):
        p.app.key("alt+x")
        self.assertEqual(p.app.wait_exit(10), 0)
        self.assertEqual(os.listdir(self.tmpdir), [])

    def picture_on_screen(self, pixels):
        at = find_picture(self.x.screenshot(), pixels, region=(0, 0, 400, 300))
        self.assertIsNotNone(at, "the picture is not shown")
        return at[0] + 10, at[1] + 10

    def test_a_drop_receives_a_png_file_and_the_png_data(self):
        pixels = pattern(80, 60, seed=9)
        p = self.app(pixels)
        start = self.picture_on_screen(pixels)
        out, end = self.drop_target()
        self.drag(start, end)
        self.assertTrue(wait_for(lambda: os.path.exists(os.path.join(out, "done")), 10), os.listdir(out))
        for name in ("from-uri.png", "data.png"):
            with open(os.path.join(out, name), "rb") as f:
                self.assertEqual(decoded(f.read()), (rgb_bytes(pixels), "PNG"), name)
        # The file lives in a private folder that goes when the program ends.
        with open(os.path.join(out, "uri-list.txt")) as f:
            path = f.read().split()[0][len("file://"):]
        folder = os.path.dirname(path)
        self.assertEqual(os.path.dirname(folder), self.tmpdir)
        self.assertEqual(os.stat(folder).st_mode & 0o777, 0o700)
        self.assertTrue(p.working_file_untouched())
        self.exit_leaves_no_files(p)

    def test_a_refused_drop_ends_the_drag_and_changes_nothing(self):
        pixels = pattern(80, 60, seed=4)
        p = self.app(pixels)
        start = self.picture_on_screen(pixels)
        out, end = self.drop_target(refuse=True)
        self.drag(start, end)
        self.assertTrue(wait_for(lambda: os.path.exists(os.path.join(out, "seen")), 5), "the drag never arrived")
        time.sleep(0.5)
        self.assertEqual(sorted(os.listdir(out)), ["seen"])
        self.assertTrue(p.working_file_untouched())
        # The program is back at work: Ctrl+C still copies.
        p.app.key("ctrl+c")
        data = wait_for(lambda: read_clipboard(self.x), 5)
        self.assertEqual(decoded(data)[0], rgb_bytes(pixels))
        self.exit_leaves_no_files(p)


class GrabClipboardTest(CaptureSteps, SessionTest):

    def grab(self, *args, env=None):
        return subprocess.run([GRAB] + [str(a) for a in args], env=env or self.x.env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)

    def servers(self):
        """Our display's background clipboard processes (zombies count as ended)."""
        found = []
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
            if (cmd[0] == os.fsencode(GRAB) and b"--clipboard" in cmd and state != "Z"
                    and ("DISPLAY=" + self.x.display).encode() in env):
                found.append(int(pid))
        return found

    def seen(self, target):
        cx, cy, cw, ch = self.x.geometry(target.id)
        left, right, top, bottom = target.extents()
        return self.x.screenshot().crop((cx - left, cy - top, cx + cw + right, cy + ch + bottom))

    def test_the_grab_is_served_until_another_program_takes_the_clipboard(self):
        # A small window in one piece, a noisy one whose PNG goes incrementally.
        for args in (("-g", "200x120+300+200"), ("-N", "-g", "700x500+100+100")):
            with self.subTest(args=args):
                target = self.target("-t", "Clipboard target", *args)
                out = self.grab("--id", target.id, "--clipboard")
                self.assertEqual((out.returncode, out.stdout, out.stderr), (0, b"", b""))
                self.assertEqual(len(self.servers()), 1)
                self.assertEqual(clipboard_targets(self.x), ["TARGETS", "TIMESTAMP", "image/png"])
                data = read_clipboard(self.x)
                self.assertEqual(decoded(data), (self.seen(target).tobytes(), "PNG"))
                self.assertEqual(read_clipboard(self.x), data)  # served again, unchanged
                holder = offer_text(self.x, b"taken over")
                self.addCleanup(stop, holder)
                self.assertTrue(wait_for(lambda: not self.servers(), 5), "the clipboard process did not end")
                self.assertEqual(read_clipboard(self.x, "UTF8_STRING"), b"taken over")
                target.stop()

    def test_a_reader_that_stops_reading_holds_nothing_up(self):
        target = self.target("-t", "Clipboard stall", "-N", "-g", "700x500+100+100")
        out = self.grab("--id", target.id, "--clipboard")
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertEqual(stalled_reader(self), b"INCR")
        # Others are served meanwhile; a take-over ends the process once the stalled transfer is
        # dropped (10 s without progress).
        self.assertEqual(decoded(read_clipboard(self.x)), (self.seen(target).tobytes(), "PNG"))
        holder = offer_text(self.x, b"taken over")
        self.addCleanup(stop, holder)
        self.assertTrue(wait_for(lambda: not self.servers(), 20), "the clipboard process did not end")

    def test_refusals(self):
        target = self.target("-t", "Clipboard refusals", "-g", "100x80+100+100")
        wayland = dict(self.x.env, WAYLAND_DISPLAY="wayland-9")
        del wayland["DISPLAY"]
        rows = [
            (["--id", target.id, "--clipboard", "-o", "x.png"], None, 2, "one place"),
            (["--list", "--clipboard"], None, 2, "--list"),
            (["--id", target.id, "--clipboard"], wayland, 3, "Wayland"),
            (["--id", target.id, "--clipboard"], dict(self.x.env, DISPLAY=":999"), 3, "DISPLAY"),
        ]
        for args, env, status, words in rows:
            with self.subTest(args=args, env=bool(env)):
                out = self.grab(*args, env=env)
                self.assertEqual(out.returncode, status, out.stderr)
                self.assertEqual(out.stdout, b"")
                self.assertIn(words, out.stderr.decode())
                self.assertEqual(len(out.stderr.decode().strip().splitlines()), 1)
        self.assertEqual(self.servers(), [])


if __name__ == "__main__":
    unittest.main()
