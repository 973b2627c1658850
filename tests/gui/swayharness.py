"""Private headless Wayland compositors for the tests. sway refuses to run as root, so as root (CI)
a compositor runs as an unprivileged user made for the tests (with its own runtime folder), and so
do its clients and the programs under test, copied where that user can run them. Only processes
started here are stopped (each in a process group of its own)."""
import glob
import io
import json
import os
import pwd
import shutil
import signal
import subprocess
import tempfile
import time

from PIL import Image, ImageChops

USER = "vantix-wl"
HERE = os.path.dirname(os.path.abspath(__file__))


def wait_for(predicate, timeout=10.0, step=0.05):
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() > end:
            return value
        time.sleep(step)


def sway_available():
    return shutil.which("sway") is not None and shutil.which("grim") is not None


def make_user():
    """The test user, made once (tests running side by side may race to make it: /etc/passwd's
    lock makes the loser wait and try again), with a home of its own: a home left by another user
    of that name (a fresh Debian root once had one of another uid) is made the user's, as wayfire
    will not start with a home it cannot read."""
    for _ in range(50):
        try:
            pw = pwd.getpwnam(USER)
            break
        except KeyError:
            subprocess.run(["useradd", "-m", "-s", "/bin/sh", USER], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(0.1)
    else:
        pw = pwd.getpwnam(USER)
    os.makedirs(pw.pw_dir, exist_ok=True)
    if os.stat(pw.pw_dir).st_uid != pw.pw_uid:
        shutil.chown(pw.pw_dir, pw.pw_uid, pw.pw_gid)
    return pw


def copy_program(path, folder, name=None):
    """Copies a program into `folder` (a plain copy: file capabilities do not come with it), with
    the private shared libraries beside it (lib*.so), which its RUNPATH ($ORIGIN) finds there."""
    dest = os.path.join(folder, name or os.path.basename(path))
    shutil.copy(path, dest)
    os.chmod(dest, 0o755)
    for lib in glob.glob(os.path.join(os.path.dirname(os.path.abspath(path)), "lib*.so")):
        shutil.copy(lib, os.path.join(folder, os.path.basename(lib)))
        os.chmod(os.path.join(folder, os.path.basename(lib)), 0o755)
    return dest


def read_text(path):
    if not os.path.exists(path):
        return ""
    with open(path) as f:
        return f.read().strip()


def record(desktop, case, seconds, picture_path):
    """A dialog capture's time from Return to the picture, for the benchmark's desktop rows
    ($VANTIX_DESKTOP_TIMES, as tests/gui/test_desktops.py writes them)."""
    if os.environ.get("VANTIX_DESKTOP_TIMES"):
        with Image.open(picture_path) as picture:
            size = list(picture.size)
        with open(os.environ["VANTIX_DESKTOP_TIMES"], "a") as f:
            f.write(json.dumps({"desktop": desktop, "case": case, "seconds": round(seconds, 3), "size": size}) + "\n")


def check_closed_in_the_wait(test, session, grab_bin, proc, window_id, path):
    """vantix-grab --like-dialog on a window that closes during the procedure's half-second wait:
    exit status 7, one last line that says so, and no file."""
    grab = subprocess.Popen(session._command([grab_bin, "-v", "--like-dialog", "--id", str(window_id), "-o", path], session.env),
                            cwd=session.work, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    # Once the window is chosen, the procedure waits half a second before the grab.
    for line in iter(grab.stderr.readline, b""):
        if b"window " in line:
            break
    time.sleep(0.1)
    proc.terminate()
    _, err = grab.communicate(timeout=20)
    test.assertEqual(grab.returncode, 7, err.decode())
    test.assertEqual(err.decode().strip().splitlines()[-1], "vantix-grab: the window closed before it was grabbed")
    test.assertFalse(os.path.exists(path))


WL_INPUT = os.environ.get("VANTIX_WL_INPUT", os.path.join(HERE, "../../build/tests/vx_wl_input"))


class InputDevice:
    """A virtual pointer (wlroots compositors) or KWin's fake input, as the user's mouse (and on
    KWin the keyboard) in a headless session, which has no input device of its own: tests/gui/
    wl_input.c. `box` is the layout's box (left, top, width, height)."""

    def __init__(self, session, box):
        self.proc = session._spawn([session.add_program(WL_INPUT), *(str(v) for v in box)], session.env,
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        if self.proc.stdout.readline().strip() != b"ready":
            raise RuntimeError("the test input device did not start")

    def _say(self, line):
        self.proc.stdin.write(line.encode() + b"\n")
        self.proc.stdin.flush()
        answer = self.proc.stdout.readline().strip()
        if answer != b"ok":
            raise AssertionError("%s: %r" % (line, answer))

    def move(self, x, y):
        self._say("move %d %d" % (x, y))

    def click(self, x, y, button=1):
        self.move(x, y)
        self._say("down %d" % button)
        self._say("up %d" % button)

    def drag(self, x0, y0, x1, y1):
        """Pressed at (x0, y0), moved there in four steps as a hand drags, released."""
        self.move(x0, y0)
        self._say("down 1")
        for i in range(1, 5):
            self.move(x0 + (x1 - x0) * i // 4, y0 + (y1 - y0) * i // 4)
        self._say("up 1")

    def key(self, code):
        """An evdev key pressed and released (KWin's fake input only)."""
        self._say("key %d" % code)


def start_selection(session, grab_bin, args, path):
    """vantix-grab pointing on the screen (`args`: --select and its options, the picture to `path`),
    returned once its overlay is on the screen (as its trace says)."""
    proc = subprocess.Popen(session._command([grab_bin] + list(args) + ["-o", path], dict(session.env, VANTIX_TRACE_WAITS="1")),
                            cwd=session.work, stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
    said = []
    for line in iter(proc.stderr.readline, b""):
        said.append(line.decode(errors="replace"))
        if b"the selection is on the screen" in line:
            return proc
    proc.wait(10)
    raise AssertionError("vantix-grab ended before its overlay showed (status %s): %s" % (proc.returncode, "".join(said)))


def stop_selection(proc):
    """vantix-grab ended where it still runs (a test that failed halfway), with the user's runner."""
    if proc.poll() is None:
        os.killpg(proc.pid, signal.SIGKILL)
    proc.communicate()


def end_selection(proc):
    """The status and what vantix-grab said on standard error, its trace left out."""
    _, err = proc.communicate(timeout=30)
    return proc.returncode, [line for line in err.decode(errors="replace").splitlines() if not line.startswith("vantix: ")]


def selections_match_grim(test, session, grab_bin, pointer, corner, cases, path):
    """Each case (what, vantix-grab's arguments, the pointer's act, the box it takes): the picture
    the selection writes to `path` is that box of the screen as grim read it before the selection
    started, the pointer parked at `corner`."""
    for what, args, act, box in cases:
        with test.subTest(what):
            pointer.move(*corner)
            time.sleep(0.2)  # the pointer drawn there
            before = Image.open(io.BytesIO(session.run(["grim", "-"]).stdout)).convert("RGB")
            proc = start_selection(session, grab_bin, args, path)
            try:
                act()
                test.assertEqual(end_selection(proc), (0, []))
            finally:
                stop_selection(proc)
            with Image.open(path) as picture:
                test.assertEqual(picture.size, (box[2] - box[0], box[3] - box[1]))
                test.assertIsNone(ImageChops.difference(picture.convert("RGB"), before.crop(box)).getbbox(), what)


class UserSession:
    """What a private compositor needs around it: the test user (as root), a runtime folder, the
    programs under test where that user can run them, and the processes started for it."""

    def __init__(self, programs=()):
        self.tmp = tempfile.mkdtemp(prefix="vantix-wl-")
        os.chmod(self.tmp, 0o755)
        self.prefix = []
        self.home = os.environ.get("HOME", self.tmp)
        if os.getuid() == 0:
            make_user()
            self.prefix = ["runuser", "-u", USER, "--"]
            self.home = pwd.getpwnam(USER).pw_dir
        self.runtime = os.path.join(self.tmp, "run")
        os.mkdir(self.runtime, 0o700)
        self.work = os.path.join(self.tmp, "work")
        os.mkdir(self.work)
        if self.prefix:
            for p in (self.runtime, self.work):
                shutil.chown(p, USER, USER)
        # The programs under test, where the test user can run them (a clone under /root is closed).
        self.bin = os.path.join(self.tmp, "bin")
        os.mkdir(self.bin)
        self.programs = {}
        for path in list(programs) + [os.path.join(HERE, "wlclient.py")]:
            self.add_program(path)
        self.base_env = {"PATH": "/usr/local/bin:/usr/bin:/bin", "HOME": self.home, "XDG_RUNTIME_DIR": self.runtime,
                         "LANG": "C.UTF-8", "NO_AT_BRIDGE": "1"}
        self.env = dict(self.base_env)
        self.children = []
        self.x_display = None
        self.logs = []

    def add_program(self, path, name=None):
        dest = copy_program(path, self.bin, name)
        self.programs[os.path.basename(dest)] = dest
        return dest

    def log(self, name):
        f = open(os.path.join(self.tmp, name), "w")
        self.logs.append(f)
        return f

    def _command(self, args, env):
        return self.prefix + ["env", "-i"] + ["%s=%s" % kv for kv in env.items()] + list(args)

    def _spawn(self, args, env, **kw):
        kw.setdefault("stdin", subprocess.DEVNULL)
        p = subprocess.Popen(self._command(args, env), start_new_session=True, cwd=self.work, **kw)
        self.children.append(p)
        return p

    def run(self, args, env=None, timeout=30, input=None):
        return subprocess.run(self._command(args, dict(self.env, **(env or {}))), cwd=self.work, input=input,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)

    def spawn(self, args, env=None):
        return self._spawn(args, dict(self.env, **(env or {})), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def native_window(self, title, w, h, *state):
        proc = self.spawn(["/usr/bin/python3", self.programs["wlclient.py"], title, str(w), str(h)] + list(state),
                          env={"GDK_BACKEND": "wayland"})
        win = self.window(title)
        time.sleep(0.3)  # its first frame painted
        return proc, win

    def input_device(self, box):
        return InputDevice(self, box)

    def stop(self, p):
        if p.poll() is None:
            try:
                os.killpg(p.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait(5)
        for pipe in (p.stdin, p.stdout):
            if pipe:
                pipe.close()

    def close(self):
        for p in reversed(self.children):
            self.stop(p)
        for f in self.logs:
            f.close()
        shutil.rmtree(self.tmp, ignore_errors=True)


class SwaySession(UserSession):
    def __init__(self, width=1280, height=800, scale=1, programs=()):
        super().__init__(programs)
        self.config = os.path.join(self.tmp, "sway.conf")
        with open(self.config, "w") as f:
            f.write("output HEADLESS-1 resolution %dx%d scale %s\n" % (width, height, scale))
            f.write('for_window [title="^Float"] floating enable\n')
            f.write("focus_follows_mouse no\n")
        sway_env = dict(self.base_env, WLR_BACKENDS="headless", WLR_RENDERER="pixman", WLR_LIBINPUT_NO_DEVICES="1")
        log = self.log("sway.log")
        self.sway = self._spawn(["sway", "-c", self.config], sway_env, stdout=log, stderr=log)
        sock = wait_for(lambda: glob.glob(os.path.join(self.runtime, "sway-ipc.*.sock")), 10)
        display = wait_for(lambda: [n for n in os.listdir(self.runtime) if n.startswith("wayland-") and not n.endswith(".lock")], 10)
        if not sock or not display:
            text = read_text(os.path.join(self.tmp, "sway.log"))[-2000:]
            self.close()
            raise RuntimeError("sway did not start: " + text)
        self.env = dict(self.base_env, SWAYSOCK=sock[0], WAYLAND_DISPLAY=display[0], XDG_SESSION_TYPE="wayland")
        wait_for(lambda: self.msg("-t", "get_version").returncode == 0, 5)

    def msg(self, *args):
        return self.run(["swaymsg"] + list(args), timeout=10)

    def tree(self):
        return json.loads(self.msg("-t", "get_tree").stdout)

    def windows(self):
        """Every window of the tree: sway's node with its pid, title and places."""
        out = []

        def walk(n):
            if n.get("pid") and not n.get("nodes") and not n.get("floating_nodes"):
                out.append(n)
            for k in n.get("nodes", []) + n.get("floating_nodes", []):
                walk(k)
        walk(self.tree())
        return out

    def window(self, title, timeout=10):
        found = wait_for(lambda: [w for w in self.windows() if w.get("name") == title], timeout)
        if not found:
            raise AssertionError("no window %r in %r" % (title, [w.get("name") for w in self.windows()]))
        return found[0]

    @staticmethod
    def frame(w):
        r, d = w["rect"], w["deco_rect"]
        return (r["x"], r["y"] - d["height"], r["width"], r["height"] + d["height"])

    @staticmethod
    def client(w):
        r, c = w["rect"], w["window_rect"]
        return (r["x"] + c["x"], r["y"] + c["y"], c["width"], c["height"])

    def x11_window(self, program, *args):
        """An XWayland client, started through sway so that it finds sway's X display."""
        if self.x_display is None:
            note = os.path.join(self.work, "display")
            self.msg("exec", "echo $DISPLAY > %s" % note)
            self.x_display = wait_for(lambda: read_text(note), 5)
        return self.spawn([program] + list(args), env={"DISPLAY": self.x_display, "GDK_BACKEND": "x11"})

    def grim(self, x, y, w, h):
        out = self.run(["grim", "-g", "%d,%d %dx%d" % (x, y, w, h), "-"])
        if out.returncode != 0:
            raise AssertionError("grim failed: " + out.stderr.decode())
        return Image.open(io.BytesIO(out.stdout)).convert("RGB")

    def stop_sway(self):
        self.stop(self.sway)
