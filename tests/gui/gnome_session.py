"""Test harness: GNOME (gnome-shell 43) headless on Wayland under an unprivileged user, with its
own session and system buses, PipeWire, WirePlumber and the desktop portal. The test plays the
user through mutter's RemoteDesktop virtual pointer and sees the screen through mutter's own
screen cast (read with vx_pw_frame). Run as root: the user is made with useradd when missing.

Also a small command-line tool run as that user (shot, click, pattern) by the harness itself."""
import glob
import os
import pwd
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
        try:
            try:
                self._start()
            except RuntimeError:
                # gnome-shell now and then stops answering while it starts (mutter's remote
                # desktop call times out on a loaded machine): one more start, from nothing.
                self._stop()
                for entry in os.listdir(self.run_dir):
                    path = os.path.join(self.run_dir, entry)
                    if os.path.isdir(path) and not os.path.islink(path):
                        shutil.rmtree(path, ignore_errors=True)
                    else:
                        os.remove(path)
                self._start()
        except Exception:
            self.close()
            raise

    def popen(self, args, log=None, **kw):
        out = open(os.path.join(self.base, log), "wb") if log else subprocess.DEVNULL
        env = dict(self.env, **kw.pop("env", {}))
        return subprocess.Popen(["runuser", "-u", USER, "--", "env", "-i"] + ["%s=%s" % kv for kv in env.items()] + list(args),
                                stdout=kw.pop("stdout", out), stderr=kw.pop("stderr", out), cwd=self.work, **kw)

    def run(self, args, timeout=60, env=None):
        p = self.popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env or {})
        out, err = p.communicate(timeout=timeout)
        return p.returncode, out, err.decode(errors="replace")

    def _start(self):
        # The activation environment of both buses is this one: the portal finds the desktop
        # (XDG_CURRENT_DESKTOP) and its GTK back end the compositor (WAYLAND_DISPLAY).
        for name in ("system_bus", "bus"):
            self.procs.append(self.popen(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                          "--address=unix:path=%s/%s" % (self.run_dir, name)], log=name + ".log"))
        self._wait(lambda: all(os.path.exists(os.path.join(self.run_dir, n)) for n in ("bus", "system_bus")), "the buses")
        self.procs.append(self.popen(["pipewire"], log="pipewire.log"))
        self._wait(lambda: os.path.exists(os.path.join(self.run_dir, "pipewire-0")), "PipeWire")
        self.procs.append(self.popen(["wireplumber"], log="wireplumber.log"))
        self.procs.append(self.popen(["gnome-shell", "--headless", "--wayland"] + ([] if self.xwayland else ["--no-x11"]) +
                                     ["--virtual-monitor", "1280x800", "--wayland-display", "wayland-vx"], log="gnome-shell.log"))
        for name in ("org.gnome.Shell", "org.gnome.Mutter.RemoteDesktop", "org.gnome.Mutter.ScreenCast"):
            self._wait(lambda: self.has_name(name), "gnome-shell (%s)" % name, timeout=30)
        if self.xwayland:
            self._wait(self._find_display, "XWayland", timeout=20)
        self._leave_overview()

    def overview_active(self):
        rc, out, _ = self.run(["gdbus", "call", "--session", "-d", "org.gnome.Shell", "-o", "/org/gnome/Shell", "-m",
                               "org.freedesktop.DBus.Properties.Get", "org.gnome.Shell", "OverviewActive"], timeout=10)
        return rc != 0 or b"true" in out

    def _leave_overview(self):
        """GNOME opens in the Activities overview; Escape leaves it for the desktop. The Escape waits
        until the overview has opened and its opening animation (1 s) is over: on GNOME 51 an Escape
        while it still opens hides it before the shell's startup ends, and the startup then never
        ends (the shell keeps a pane over the screen that takes every click, and no key works).
        GNOME 48 ignores an Escape that comes while the overview is still opening, so the shell is
        asked whether it is still there and Escape pressed again until it is gone."""
        end = time.time() + 20
        while time.time() < end and not self.overview_active():
            time.sleep(0.2)
        time.sleep(2)
        while time.time() < end + 20:
            self.key(0xff1b)
            for _ in range(10):
                time.sleep(0.2)
                if not self.overview_active():
                    time.sleep(0.5)  # the closing animation
                    return
        raise RuntimeError("gnome-shell did not leave the overview; logs in %s" % self.base)

    def key(self, *combos):
        """Key presses through the virtual keyboard: each combo a keysym or several joined by "+",
        pressed in order and released in reverse (0xffe9+0x64 is Alt+D)."""
        rc, _, err = self.run(["/usr/bin/python3", self.tools["harness"], "key"] + [str(c) for c in combos], timeout=30)
        if rc != 0:
            raise RuntimeError("no key press: " + err)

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
        rc, out, _ = self.run(["gdbus", "call", "--session", "-d", "org.freedesktop.DBus", "-o", "/org/freedesktop/DBus",
                               "-m", "org.freedesktop.DBus.NameHasOwner", name], timeout=10)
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

    def screenshot(self, path=None):
        """The whole screen as a PIL picture (through mutter's screen cast)."""
        from PIL import Image
        path = path or os.path.join(self.work, "screen.png")
        rc, _, err = self.run(["/usr/bin/python3", self.tools["harness"], "shot", self.tools["pw_frame"], path], timeout=30)
        if rc != 0:
            raise RuntimeError("no screenshot: " + err)
        return Image.open(path).convert("RGB")

    def click(self, *points):
        """Clicks each point in turn; returns the wall-clock times at which each button came up."""
        args = [",".join("%d" % v for v in p) for p in points]
        rc, out, err = self.run(["/usr/bin/python3", self.tools["harness"], "click"] + args, timeout=30)
        if rc != 0:
            raise RuntimeError("no click: " + err)
        return [float(t) for t in out.split()]

    def close(self):
        self._stop()
        if os.environ.get("VX_KEEP_GNOME_LOGS"):
            return
        shutil.rmtree(self.base, ignore_errors=True)

    def _stop(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
        for p in reversed(self.procs):
            try:
                p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                p.kill()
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
    return bus.call_sync(name, path, iface, method, GLib.Variant(sig, args) if sig else None, None, 0, 20000, None).unpack()


def _shot(tool, out):
    from gi.repository import GLib
    bus = _bus()
    sc = "org.gnome.Mutter.ScreenCast"
    session = _call(bus, sc, "/org/gnome/Mutter/ScreenCast", sc, "CreateSession", "(a{sv})", ({},))[0]
    stream = _call(bus, sc, session, sc + ".Session", "RecordMonitor", "(sa{sv})", ("", {"cursor-mode": GLib.Variant("u", 0)}))[0]
    loop, node = GLib.MainLoop(), []

    def added(*a):
        node.append(a[5].unpack()[0])
        loop.quit()
    bus.signal_subscribe(sc, sc + ".Stream", "PipeWireStreamAdded", stream, None, 0, added)
    _call(bus, sc, session, sc + ".Session", "Start")
    GLib.timeout_add(5000, loop.quit)
    loop.run()
    rc = subprocess.run([tool, str(node[0]), out], stdout=subprocess.DEVNULL).returncode if node else 1
    _call(bus, sc, session, sc + ".Session", "Stop")
    return rc


def _click(points):
    from gi.repository import GLib
    bus = _bus()
    rd, sc = "org.gnome.Mutter.RemoteDesktop", "org.gnome.Mutter.ScreenCast"
    session = _call(bus, rd, "/org/gnome/Mutter/RemoteDesktop", rd, "CreateSession")[0]
    sid = _call(bus, rd, session, "org.freedesktop.DBus.Properties", "Get", "(ss)", (rd + ".Session", "SessionId"))[0]
    cast = _call(bus, sc, "/org/gnome/Mutter/ScreenCast", sc, "CreateSession", "(a{sv})",
                 ({"remote-desktop-session-id": GLib.Variant("s", sid)},))[0]
    stream = _call(bus, sc, cast, sc + ".Session", "RecordMonitor", "(sa{sv})", ("", {}))[0]
    _call(bus, rd, session, rd + ".Session", "Start")
    time.sleep(0.3)
    for p in points:
        # "x,y" clicks once, "x,y,2" twice in quick succession (a double-click).
        x, y, *times = map(float, p.split(","))
        # Into the widget in two steps, so that the toolkit has seen the pointer over it.
        for dx in (6, 0):
            _call(bus, rd, session, rd + ".Session", "NotifyPointerMotionAbsolute", "(sdd)", (stream, x - dx, y))
            time.sleep(0.15)
        for _ in range(int(times[0]) if times else 1):
            _call(bus, rd, session, rd + ".Session", "NotifyPointerButton", "(ib)", (272, True))
            time.sleep(0.05)
            _call(bus, rd, session, rd + ".Session", "NotifyPointerButton", "(ib)", (272, False))
            time.sleep(0.05)
        print("%.6f" % time.time(), flush=True)  # when the button came up (for the benchmark)
        time.sleep(0.4)
    _call(bus, rd, session, rd + ".Session", "Stop")
    return 0


def _key(combos):
    bus = _bus()
    rd = "org.gnome.Mutter.RemoteDesktop"
    session = _call(bus, rd, "/org/gnome/Mutter/RemoteDesktop", rd, "CreateSession")[0]
    _call(bus, rd, session, rd + ".Session", "Start")
    time.sleep(0.1)
    for combo in combos:
        keys = [int(k, 0) for k in combo.split("+")]
        for k in keys:
            _call(bus, rd, session, rd + ".Session", "NotifyKeyboardKeysym", "(ub)", (k, True))
            time.sleep(0.05)
        for k in reversed(keys):
            _call(bus, rd, session, rd + ".Session", "NotifyKeyboardKeysym", "(ub)", (k, False))
            time.sleep(0.05)
        time.sleep(0.3)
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
    if cmd == "shot":
        sys.exit(_shot(sys.argv[2], sys.argv[3]))
    if cmd == "click":
        sys.exit(_click(sys.argv[2:]))
    if cmd == "key":
        sys.exit(_key(sys.argv[2:]))
    if cmd == "pattern":
        sys.exit(_pattern(sys.argv[2], int(sys.argv[3]), int(sys.argv[4])))
    sys.exit(2)
