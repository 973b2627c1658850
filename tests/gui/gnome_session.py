"""Test harness: GNOME (gnome-shell 43 and later) headless on Wayland under an unprivileged user,
with its own session and system buses, PipeWire, WirePlumber and the desktop portal. The test plays
the user through mutter's RemoteDesktop virtual pointer and keyboard and sees the screen through
mutter's own screen cast (read with vx_pw_frame). Run as root: the user is made with useradd when
missing.

Also a small command-line tool run as that user by the harness itself: "input" (the long-lived
helper that clicks, presses keys and takes the screen) and "pattern" (a GTK window to share)."""
import collections
import glob
import os
import pwd
import select
import shutil
import subprocess
import sys
import tempfile
import time

USER = "vxportal"
PACKAGES = ["gnome-shell", "pipewire", "wireplumber", "/usr/libexec/xdg-desktop-portal",
            "/usr/libexec/xdg-desktop-portal-gnome"]
CELL = 20
COLOURS = [(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 0)]
# Where the pointer rests between clicks: the screen's bottom-left, where nothing the tests look at
# is drawn. A pointer left where it clicked lit what came under it later (a chooser's row, no longer
# white, was no longer found as a row).
PARK = (4, 796)


def available():
    """Why the session cannot run here, or None."""
    if os.getuid() != 0:
        return "needs root (to make and use the test user)"
    for p in PACKAGES:
        if not (os.path.exists(p) if p.startswith("/") else shutil.which(p)):
            return "%s is not installed" % p
    return None


def user_processes(run_dir):
    """The test user's processes of the session whose runtime folder is `run_dir`: every one of
    them has it in its environment (the buses hand theirs to what they start). Another session
    of the same user (a test run beside this one, in another worktree or Debian root) is left be."""
    out = subprocess.run(["ps", "-u", USER, "-o", "pid="], capture_output=True, text=True).stdout
    mark = ("XDG_RUNTIME_DIR=%s" % run_dir).encode()
    pids = []
    for pid in map(int, out.split()):
        try:
            with open("/proc/%d/environ" % pid, "rb") as f:
                if mark in f.read().split(b"\0"):
                    pids.append(pid)
        except OSError:
            pass  # ended meanwhile
    return pids


def pattern_colour(x, y):
    return COLOURS[(x // CELL + y // CELL) % 4]


def pattern_shown(shot):
    """Whether a pattern window stands whole on the screen: its colours, exact (not those of a
    window still fading or scaling in), cover as much of the screen as its drawing area does."""
    px = shot.load()
    w, h = shot.size
    hits = sum(1 for y in range(0, h, 4) for x in range(0, w, 4) if px[x, y] in COLOURS)
    return hits * 16 >= 300 * 200 * 0.9


def _clock():
    return time.strftime("%H:%M:%S") + ("%.2f" % (time.time() % 1))[1:]


class GnomeSession:
    def __init__(self, tools, xwayland=False):
        """`tools`: files (programs) copied into a folder the user can read, by their names.
        `xwayland`: GNOME runs XWayland too (its display in `self.display`)."""
        self.xwayland = xwayland
        self.display = None
        if subprocess.run(["id", USER], capture_output=True).returncode != 0:
            subprocess.run(["useradd", "-m", "-s", "/bin/sh", USER], check=True)
        pw = pwd.getpwnam(USER)
        self.uid, self.gid = pw.pw_uid, pw.pw_gid
        self.base = tempfile.mkdtemp(prefix="vx-gnome-")
        os.chmod(self.base, 0o755)
        self.run_dir = os.path.join(self.base, "run")
        self.work = os.path.join(self.base, "work")
        self.config = os.path.join(self.base, "config")
        # A home of its own: the portal's permission store (where GNOME keeps what a restore token
        # stands for), WirePlumber's state and dconf start empty in every session.
        self.home = os.path.join(self.base, "home")
        for d in (self.run_dir, self.work, self.config, self.home):
            os.mkdir(d, 0o700)
            os.chown(d, self.uid, self.gid)
        self.tools = {}
        for name, path in tools.items():
            dest = os.path.join(self.base, os.path.basename(path))
            shutil.copy2(path, dest)
            os.chmod(dest, 0o755)
            self.tools[name] = dest
            # The private shared libraries beside a program (vantix-grab's), found by its RUNPATH.
            for lib in glob.glob(os.path.join(os.path.dirname(os.path.abspath(path)), "lib*.so")):
                shutil.copy2(lib, os.path.join(self.base, os.path.basename(lib)))
        me = os.path.join(self.base, "gnome_session.py")
        shutil.copy2(__file__, me)
        os.chmod(me, 0o644)
        self.tools["harness"] = me
        self.env = {
            "HOME": self.home, "USER": USER, "LOGNAME": USER, "PATH": "/usr/bin:/bin:/usr/sbin:/sbin",
            "XDG_RUNTIME_DIR": self.run_dir, "XDG_CONFIG_HOME": self.config,
            "DBUS_SESSION_BUS_ADDRESS": "unix:path=%s/bus" % self.run_dir,
            "DBUS_SYSTEM_BUS_ADDRESS": "unix:path=%s/system_bus" % self.run_dir,
            "XDG_CURRENT_DESKTOP": "GNOME", "XDG_SESSION_TYPE": "wayland", "WAYLAND_DISPLAY": "wayland-vx",
            "GDK_BACKEND": "wayland", "NO_AT_BRIDGE": "1", "LANG": "C.UTF-8",
        }
        self.procs = []
        self.input = None
        # What the test did and saw last, for a failure to show: the clicks and keys with their
        # times, and the last screens taken.
        self.events = []
        self.seen = collections.deque(maxlen=6)
        self.after_clicks = collections.deque(maxlen=4)  # the first screen after each click
        try:
            try:
                self._start()
            except RuntimeError as first:
                # gnome-shell now and then stops answering while it starts, or never ends its
                # start-up, on a loaded machine: one more start, from nothing.
                sys.stderr.write("GNOME session: %s; %s; starting it once more\n" % (first, self.keep("start", screens=False)))
                self._stop()
                for entry in os.listdir(self.run_dir):
                    path = os.path.join(self.run_dir, entry)
                    if os.path.isdir(path) and not os.path.islink(path):
                        shutil.rmtree(path, ignore_errors=True)
                    else:
                        os.remove(path)
                self._start()
        except Exception as e:
            if isinstance(e, RuntimeError):
                e.args = ("%s; %s" % (e, self.keep("start", screens=False)),)
            self.close()
            raise

    def popen(self, args, log=None, **kw):
        out = open(os.path.join(self.base, log), "wb") if log else subprocess.DEVNULL
        env = dict(self.env, **kw.pop("env", {}))
        try:
            return subprocess.Popen(["runuser", "-u", USER, "--", "env", "-i"] + ["%s=%s" % kv for kv in env.items()] + list(args),
                                    stdout=kw.pop("stdout", out), stderr=kw.pop("stderr", out), cwd=self.work, **kw)
        finally:
            if log:
                out.close()  # the process has its own

    def run(self, args, timeout=60, env=None):
        p = self.popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env or {})
        try:
            out, err = p.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            p.kill()
            p.communicate()
            raise
        return p.returncode, out, err.decode(errors="replace")

    def _start(self):
        # The activation environment of both buses is this one: the portal finds the desktop
        # (XDG_CURRENT_DESKTOP) and its GTK back end the compositor (WAYLAND_DISPLAY).
        for name in ("system_bus", "bus"):
            self.procs.append(self.popen(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                          "--address=unix:path=%s/%s" % (self.run_dir, name)], log=name + ".log"))
        self._wait(lambda: all(os.path.exists(os.path.join(self.run_dir, n)) for n in ("bus", "system_bus")), "the buses")
        # No hot corner: mutter 51 puts the pointer in the screen's top-left corner, on the hot
        # corner's pressure barrier, which held the first click's motion at the top edge and opened
        # the Activities overview (the click then landed in it). Set before the shell starts.
        rc, _, err = self.run(["gsettings", "set", "org.gnome.desktop.interface", "enable-hot-corners", "false"], timeout=60)
        if rc != 0:
            raise RuntimeError("gsettings could not turn the hot corner off: " + err)
        self.procs.append(self.popen(["pipewire"], log="pipewire.log"))
        self._wait(lambda: os.path.exists(os.path.join(self.run_dir, "pipewire-0")), "PipeWire")
        self.procs.append(self.popen(["wireplumber"], log="wireplumber.log"))
        self.procs.append(self.popen(["gnome-shell", "--headless", "--wayland"] + ([] if self.xwayland else ["--no-x11"]) +
                                     ["--virtual-monitor", "1280x800", "--wayland-display", "wayland-vx"], log="gnome-shell.log"))
        for name in ("org.gnome.Shell", "org.gnome.Mutter.RemoteDesktop", "org.gnome.Mutter.ScreenCast"):
            self._wait(lambda: self.has_name(name), "gnome-shell (%s)" % name, timeout=60)
        if self.xwayland:
            self._wait(self._find_display, "XWayland", timeout=60)
        # The shell takes no click until its start-up has ended: until then a pane of its own
        # covers the screen and takes every pointer event (no window gets one). The start-up ends
        # with the opening overview's animation, and the shell says so in its log; an Escape that
        # hides the overview before then keeps the start-up from ever ending (GNOME 48 and 51,
        # under load). Mutter's remote desktop is asked only then too: while the shell starts on a
        # loaded machine it left CreateSession unanswered for more than 20 s. The start-up takes
        # under 15 s on a loaded two-core machine; GNOME 43 once stalled before its animation for
        # minutes, and the session then starts once more from nothing.
        self._wait(self._started, "gnome-shell's start-up (its log never said \"GNOME Shell started\")", timeout=90)
        self._start_input()
        self._leave_overview()

    def _started(self):
        with open(os.path.join(self.base, "gnome-shell.log"), errors="replace") as f:
            return "GNOME Shell started at" in f.read()

    def overview_active(self):
        """Whether the Activities overview is on the screen (or the shell does not answer yet)."""
        try:
            rc, out, _ = self.run(["gdbus", "call", "--session", "-d", "org.gnome.Shell", "-o", "/org/gnome/Shell", "-m",
                                   "org.freedesktop.DBus.Properties.Get", "org.gnome.Shell", "OverviewActive"], timeout=20)
        except subprocess.TimeoutExpired:
            return True
        return rc != 0 or b"true" in out

    def _leave_overview(self):
        """GNOME opens in the Activities overview; Escape leaves it for the desktop. Escape again
        while the shell still says the overview is there (GNOME 48 now and then ignores one); the
        property turns false once the overview's closing animation is over."""
        end = time.time() + 60
        while time.time() < end:
            self.key(0xff1b)
            step = time.time() + 5
            while time.time() < step:
                if not self.overview_active():
                    return
                time.sleep(0.2)
        raise RuntimeError("gnome-shell did not leave the overview; logs in %s" % self.base)

    def _start_input(self):
        """The helper that plays the user for the whole session: one remote desktop session, so
        that mutter's virtual pointer and keyboard exist from now on. A remote desktop session per
        click made the seat gain a pointer at each click's first motion and lose it at its end:
        every client had to bind the new pointer before it could get the click, and one that bound
        it late (under load) lost the click whole."""
        self.input = self.popen(["/usr/bin/python3", self.tools["harness"], "input"], log="input.log",
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.procs.append(self.input)
        self._input_buffer = b""
        self._ask(None, timeout=120)  # "ready": the session has started and the pointer exists

    def _ask(self, command, timeout=60):
        """Sends one command line to the input helper and returns its answer's words."""
        if command is not None:
            try:
                self.input.stdin.write((command + "\n").encode())
                self.input.stdin.flush()
            except OSError:
                pass  # the helper has ended: said below
        end = time.time() + timeout
        fd = self.input.stdout.fileno()
        while b"\n" not in self._input_buffer:
            left = end - time.time()
            ready = select.select([fd], [], [], max(0, left))[0] if left > 0 else []
            chunk = os.read(fd, 4096) if ready else b""
            if not chunk:
                with open(os.path.join(self.base, "input.log"), errors="replace") as f:
                    tail = f.read()[-1500:]
                raise RuntimeError("the input helper %s %s: %s" % (
                    "did not answer within %d s" % timeout if ready == [] else "ended",
                    "to %r" % command if command else "before it was ready", tail))
            self._input_buffer += chunk
        line, self._input_buffer = self._input_buffer.split(b"\n", 1)
        words = line.decode(errors="replace").split()
        if not words or words[0] != "ok":
            raise RuntimeError("the input helper refused %r: %s" % (command, line.decode(errors="replace")))
        return words[1:]

    def key(self, *combos):
        """Key presses through the virtual keyboard: each combo a keysym or several joined by "+",
        pressed in order and released in reverse (0xffe9+0x64 is Alt+D)."""
        self.events.append("%s key %s" % (_clock(), " ".join(str(c) for c in combos)))
        self._ask("key " + " ".join(str(c) for c in combos), timeout=30)

    def _find_display(self):
        with open(os.path.join(self.base, "gnome-shell.log"), errors="replace") as f:
            for line in f:
                if "Using public X11 display" in line:
                    self.display = line.split("display")[-1].strip().rstrip(",").split(",")[0].strip()
                    auth = [n for n in os.listdir(self.run_dir) if n.startswith(".mutter-Xwaylandauth")]
                    if not auth:
                        return False
                    self.env["DISPLAY"] = self.display
                    self.env["XAUTHORITY"] = os.path.join(self.run_dir, auth[0])
                    return True
        return False

    def has_name(self, name):
        try:
            rc, out, _ = self.run(["gdbus", "call", "--session", "-d", "org.freedesktop.DBus", "-o", "/org/freedesktop/DBus",
                                   "-m", "org.freedesktop.DBus.NameHasOwner", name], timeout=20)
        except subprocess.TimeoutExpired:
            return False
        return rc == 0 and b"true" in out

    def _wait(self, predicate, what, timeout=10):
        end = time.time() + timeout
        while time.time() < end:
            if predicate():
                return
            time.sleep(0.1)
        raise RuntimeError("%s did not start; logs in %s" % (what, self.base))

    def start_pattern(self, title, width=300, height=200):
        p = self.popen(["/usr/bin/python3", self.tools["harness"], "pattern", title, str(width), str(height)],
                       log="pattern.log")
        self.procs.append(p)
        return p

    def screenshot(self, path=None, pointer=False):
        """The whole screen as a PIL picture (through mutter's screen cast), without the pointer
        unless `pointer`. Each one is kept among the last screens seen, for a failure to show."""
        from PIL import Image
        path = path or os.path.join(self.work, "screen.png")
        self._ask("shot %s %s %d" % (self.tools["pw_frame"], path, 1 if pointer else 0), timeout=60)
        shot = Image.open(path).convert("RGB")
        if not pointer:
            self.seen.append((_clock(), shot))
        return shot

    def click(self, *points):
        """Clicks each point in turn ("x,y" once, a third number that many times in quick
        succession, for a double-click); returns the wall-clock times at which each button came up."""
        times = []
        for p in points:
            x, y, *count = p
            self.events.append("%s click %d,%d%s" % (_clock(), x, y, " x%d" % count[0] if count else ""))
            times.append(float(self._ask("click %d %d %d" % (x, y, count[0] if count else 1), timeout=30)[0]))
        return times

    def wait_screen(self, find, what, timeout=60, steady=True):
        """Takes the screen until find(screen) gives something (the same on two screens in a row when
        `steady`: a window that has ended its opening animation) and returns it. The bound is for a
        loaded two-core machine; the wait ends as soon as the thing shows. Fails the test, with the
        screens kept, when it never does."""
        end, last = time.time() + timeout, None
        while True:
            found = find(self.screenshot())
            if found and (not steady or found == last):
                return found
            last = found
            if time.time() > end:
                raise AssertionError("%s did not show within %d s; %s" % (what, timeout, self.keep(what)))
            time.sleep(0.2)

    def click_until(self, place, shown, what, timeout=30, clicks=2):
        """Clicks `place` and waits until shown(screen) gives something, which it returns. When
        nothing has come of a click after `timeout` seconds the click is made again, as a user would
        (and said on stderr); after `clicks` clicks the test fails, with the screens kept."""
        for n in range(clicks):
            if n:
                sys.stderr.write("%s did not show within %d s of a click at %s: clicking again; %s\n" % (
                    what, timeout, place, self.keep(what + " (first click)")))
            self.click(place)
            end, first = time.time() + timeout, True
            while True:
                shot = self.screenshot()
                if first:
                    self.after_clicks.append(("%s-%d,%d" % (self.seen[-1][0], place[0], place[1]), shot))
                    first = False
                found = shown(shot)
                if found:
                    return found
                if time.time() > end:
                    break
                time.sleep(0.2)
        raise AssertionError("%s did not show after %d clicks at %s, %d s after each; %s" % (
            what, clicks, place, timeout, self.keep(what)))

    def keep(self, label, screens=True):
        """Keeps what the session showed, for a failure's message (which it returns): the first
        screen after each of the last clicks, the last screens the test took, the screen now with
        the pointer on it, the clicks and keys, and gnome-shell's and the buses' logs; in
        $VANTIX_TEST_KEEP or vantix-failures in the temporary folder."""
        from vxharness import keep_pictures
        pictures = {}
        if screens:
            pictures = {"after-click-%s" % when.replace(":", ""): shot for when, shot in self.after_clicks}
            pictures.update({"%d-seen-%s" % (i, when.replace(":", "")): shot for i, (when, shot) in enumerate(self.seen)})
            try:
                pictures["%d-now-with-pointer" % len(self.seen)] = self.screenshot(pointer=True)
            except RuntimeError as e:
                self.events.append("%s no last screen: %s" % (_clock(), e))
        kept = keep_pictures("gnome-" + label, **pictures)
        stem = kept[:-len("-*.png")]
        with open(stem + "-events.txt", "w") as f:
            f.write("\n".join(self.events) + "\n")
        for log in ("gnome-shell.log", "bus.log", "input.log"):
            if os.path.exists(os.path.join(self.base, log)):
                shutil.copy(os.path.join(self.base, log), "%s-%s" % (stem, log))
        if not screens:
            return "the logs are kept as %s-*" % stem
        return "the screens it saw (the last with the pointer), the clicks and the logs are kept as %s-*" % stem

    def close(self):
        self._stop()
        if os.environ.get("VX_KEEP_GNOME_LOGS"):
            return
        shutil.rmtree(self.base, ignore_errors=True)

    def _stop(self):
        self.input = None
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
        for p in reversed(self.procs):
            try:
                p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
            for pipe in (p.stdin, p.stdout, p.stderr):
                if pipe:
                    pipe.close()
        # Services the buses started (the portal, its back ends, the permission store) end with
        # their bus or are stopped here.
        for sig in (15, 9):
            for pid in user_processes(self.run_dir):
                try:
                    os.kill(pid, sig)
                except ProcessLookupError:
                    pass
            time.sleep(0.3)
        self.procs = []


def find_chooser(shot):
    """The screen places of the chooser's Share and Cancel buttons and its first row, or None.
    Share is the blue button at the dialog's top right (pale until a row is chosen); the rows are
    the white bands below the title ("rows": each one's middle and the width of its title, for
    telling windows apart by their titles); Cancel mirrors Share about the rows' middle, which is
    the dialog's, wherever the dialog stands (None without rows)."""
    w, h = shot.size
    px = shot.load()
    hits = [(x, y) for y in range(0, h, 2) for x in range(w // 2, w, 2)
            if abs(px[x, y][0] - 144) < 12 and abs(px[x, y][1] - 183) < 12 and abs(px[x, y][2] - 231) < 12]
    if len(hits) < 20:
        return None
    # The button is the topmost such patch (the focused check box below has a ring of that hue).
    top = min(p[1] for p in hits)
    hits = [p for p in hits if p[1] < top + 40]
    xs, ys = [p[0] for p in hits], [p[1] for p in hits]
    share = ((min(xs) + max(xs)) // 2, (min(ys) + max(ys)) // 2)
    x = share[0] - 40  # right of every title
    run, rows = 0, []
    for y in range(max(ys) + 40, h):
        if px[x, y] == (255, 255, 255):
            run += 1
            continue
        if run >= 24:
            rows.append((y - run, y))
        run = 0
    if not rows:
        return {"share": share, "cancel": None, "row": None, "rows": []}
    # The white of the first row's top edge, which no title reaches, from end to end.
    left = right = x
    edge = rows[0][0] + 2
    while left > 0 and px[left - 1, edge] == (255, 255, 255):
        left -= 1
    while right < w - 1 and px[right + 1, edge] == (255, 255, 255):
        right += 1
    middle = (left + right) // 2
    cancel = (2 * middle - share[0], share[1])
    # Each row: its middle, and how wide its title is (dark pixels right of the icon).
    found = []
    for top, bottom in rows:
        dark = [xx for yy in range(top, bottom) for xx in range(cancel[0] + 40, share[0] + 20) if sum(px[xx, yy]) < 300]
        found.append({"at": (middle - 100, (top + bottom) // 2), "text": (max(dark) - min(dark)) if dark else 0})
    return {"share": share, "cancel": cancel, "row": found[0]["at"] if found else None, "rows": found}


# --- run as the test user -------------------------------------------------------------------

def _bus():
    import gi
    gi.require_version("Gio", "2.0")
    from gi.repository import Gio
    return Gio.bus_get_sync(Gio.BusType.SESSION)


def _call(bus, name, path, iface, method, sig=None, args=None):
    from gi.repository import GLib
    return bus.call_sync(name, path, iface, method, GLib.Variant(sig, args) if sig else None, None, 0, 60000, None).unpack()


def _shot(bus, tool, out, pointer):
    """One frame of a screen cast of the monitor, in a screen cast session of its own, as a PNG."""
    from gi.repository import GLib
    sc = "org.gnome.Mutter.ScreenCast"
    session = _call(bus, sc, "/org/gnome/Mutter/ScreenCast", sc, "CreateSession", "(a{sv})", ({},))[0]
    try:
        stream = _call(bus, sc, session, sc + ".Session", "RecordMonitor", "(sa{sv})",
                       ("", {"cursor-mode": GLib.Variant("u", 1 if pointer else 0)}))[0]
        loop, node = GLib.MainLoop(), []

        def added(*a):
            node.append(a[5].unpack()[0])
            loop.quit()
        watch = bus.signal_subscribe(sc, sc + ".Stream", "PipeWireStreamAdded", stream, None, 0, added)
        _call(bus, sc, session, sc + ".Session", "Start")
        timer = GLib.timeout_add(20000, loop.quit)
        loop.run()
        bus.signal_unsubscribe(watch)
        if not node:
            raise RuntimeError("mutter's screen cast gave no stream within 20 s")
        GLib.source_remove(timer)
        done = subprocess.run([tool, str(node[0]), out], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, timeout=60)
        if done.returncode != 0:
            raise RuntimeError("no frame: " + done.stderr.decode(errors="replace").strip())
    finally:
        _call(bus, sc, session, sc + ".Session", "Stop")


def _input():
    """The helper run as the test user for a whole session: one remote desktop session of mutter
    (with a screen cast of the monitor, which absolute pointer motion needs), started at once, its
    virtual pointer made at once by a move to PARK. Then one command a line on stdin, one answer a
    line on stdout ("ok ..." or "error ..."):
      click X Y N      the pointer to X,Y, N clicks, the pointer back to PARK; answers with the
                       time the last button came up
      key K[+K...] ... key presses (keysyms), each combo pressed in order, released in reverse
      shot TOOL OUT P  the screen into OUT through TOOL (vx_pw_frame), with the pointer if P is 1"""
    from gi.repository import GLib
    bus = _bus()
    rd, sc = "org.gnome.Mutter.RemoteDesktop", "org.gnome.Mutter.ScreenCast"
    session = _call(bus, rd, "/org/gnome/Mutter/RemoteDesktop", rd, "CreateSession")[0]
    sid = _call(bus, rd, session, "org.freedesktop.DBus.Properties", "Get", "(ss)", (rd + ".Session", "SessionId"))[0]
    cast = _call(bus, sc, "/org/gnome/Mutter/ScreenCast", sc, "CreateSession", "(a{sv})",
                 ({"remote-desktop-session-id": GLib.Variant("s", sid)},))[0]
    stream = _call(bus, sc, cast, sc + ".Session", "RecordMonitor", "(sa{sv})", ("", {}))[0]

    def notify(method, sig, args):
        _call(bus, rd, session, rd + ".Session", method, sig, args)
    _call(bus, rd, session, rd + ".Session", "Start")
    notify("NotifyPointerMotionAbsolute", "(sdd)", (stream, float(PARK[0]), float(PARK[1])))
    print("ok ready", flush=True)
    for line in sys.stdin:
        words = line.split()
        try:
            if words[0] == "click":
                x, y, count = float(words[1]), float(words[2]), int(words[3])
                notify("NotifyPointerMotionAbsolute", "(sdd)", (stream, x, y))
                time.sleep(0.05)  # a user's hand stops before it presses
                for _ in range(count):
                    notify("NotifyPointerButton", "(ib)", (272, True))
                    time.sleep(0.05)
                    notify("NotifyPointerButton", "(ib)", (272, False))
                    up = time.time()
                    time.sleep(0.05)
                notify("NotifyPointerMotionAbsolute", "(sdd)", (stream, float(PARK[0]), float(PARK[1])))
                print("ok %.6f" % up, flush=True)
            elif words[0] == "key":
                for combo in words[1:]:
                    keys = [int(k, 0) for k in combo.split("+")]
                    for k in keys:
                        notify("NotifyKeyboardKeysym", "(ub)", (k, True))
                        time.sleep(0.05)
                    for k in reversed(keys):
                        notify("NotifyKeyboardKeysym", "(ub)", (k, False))
                        time.sleep(0.05)
                print("ok", flush=True)
            elif words[0] == "shot":
                _shot(bus, words[1], words[2], words[3] == "1")
                print("ok", flush=True)
            else:
                print("error unknown command %r" % line.strip(), flush=True)
        except Exception as e:  # said to the harness, which fails the test with it
            print("error %s" % str(e).replace("\n", " "), flush=True)
    _call(bus, rd, session, rd + ".Session", "Stop")
    return 0


def _pattern(title, width, height):
    import gi
    gi.require_version("Gtk", "3.0")
    from gi.repository import Gtk
    win = Gtk.Window(title=title)
    area = Gtk.DrawingArea()
    area.set_size_request(width, height)
    win.set_resizable(False)

    def draw(widget, cr):
        for y in range(0, widget.get_allocated_height(), CELL):
            for x in range(0, widget.get_allocated_width(), CELL):
                r, g, b = pattern_colour(x, y)
                cr.set_source_rgb(r / 255, g / 255, b / 255)
                cr.rectangle(x, y, CELL, CELL)
                cr.fill()
    area.connect("draw", draw)
    win.add(area)
    win.connect("destroy", Gtk.main_quit)
    win.show_all()
    Gtk.main()
    return 0


if __name__ == "__main__":
    cmd = sys.argv[1]
    if cmd == "input":
        sys.exit(_input())
    if cmd == "pattern":
        sys.exit(_pattern(sys.argv[2], int(sys.argv[3]), int(sys.argv[4])))
    sys.exit(2)
