"""Test harness: a private Xvfb display with openbox, the Vantix program in a scratch folder,
real key presses through XTest (xdotool), and screenshots read back as pictures."""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import io
import unittest

from PIL import Image

VANTIX = os.environ.get("VANTIX_BIN", os.path.join(os.path.dirname(__file__), "../../build/app/vantix"))
CAPTION = "Screen Capture by Lumora"


def wait_for(predicate, timeout=5.0, step=0.05):
    end = time.time() + timeout
    while time.time() < end:
        value = predicate()
        if value:
            return value
        time.sleep(step)
    return predicate()


# How each desktop starts: its programs, in order, and files it needs in its scratch home.
DESKTOPS = {
    "openbox": [["openbox"]],
    "icewm": [["icewm"]],
    "icewm-top": [["icewm"]],  # the taskbar at the top, through ICEWM_PRIVCFG
    "xfwm4": [["dbus-run-session", "xfwm4", "--compositor=on"]],
    "fluxbox": [["fluxbox"]],
    "mutter": [["dbus-run-session", "mutter", "--x11", "--replace"]],
    "kwin": [["dbus-run-session", "kwin_x11", "--replace"]],
    "openbox+picom": [["openbox"], ["picom", "--backend", "xrender", "--shadow"]],
    "openbox+picom-plain": [["openbox"], ["picom", "--backend", "xrender"]],
    # MATE's and Cinnamon's managers with their compositors, and compiz 0.8 with its decorator
    # (compiz draws the title bars itself, from the decorator's pictures: they are in no X window).
    "marco": [["dbus-run-session", "marco", "--composite", "--replace", "--sm-disable"]],
    "muffin": [["dbus-run-session", "muffin", "--x11", "--replace", "--sm-disable"]],
    "compiz": [["dbus-run-session", "sh", "-c", "compiz --replace decoration move place resize & "
                "sleep 1; exec gtk-window-decorator --replace"]],
    "openbox+panel-top": [["openbox"], ["xfce4-panel"]],
    # Tiling and dynamic managers, each with the small configuration below ({home} is the
    # session's scratch home).
    "i3": [["i3", "-c", "{home}/i3.conf"]],
    "awesome": [["awesome", "-c", "{home}/rc.lua"]],
    "bspwm": [["bspwm", "-c", "{home}/bspwmrc"]],
    "herbstluftwm": [["herbstluftwm", "--autostart", "{home}/herbstluftwm-autostart"]],
}

# What these managers draw as a user's setup usually has it: title bars and borders, gaps between
# tiles, an (empty) bar at the top in awesome as in its stock configuration. A window whose title
# ends in "floating" floats (bspwm and herbstluftwm match whole names: our targets' names). A start
# script says when its rules are in place (the root property VANTIX_CONFIGURED). i3's keys are its
# stock ones, the launcher on Alt+D included. No status program runs: they want fonts and daemons
# that a bare display lacks.
CONFIGS = {
    "i3": {"i3.conf": """# i3 config file (v4)
font pango:DejaVu Sans 8
default_border normal 2
default_floating_border normal 2
bindsym Mod1+d exec true
for_window [title="floating$"] floating enable
"""},
    "awesome": {"rc.lua": """local awful = require("awful")
require("awful.autofocus")
local beautiful = require("beautiful")
local gears = require("gears")
beautiful.init(gears.filesystem.get_themes_dir() .. "default/theme.lua")
awful.layout.layouts = { awful.layout.suit.tile }
awful.screen.connect_for_each_screen(function(s)
    awful.tag({ "1", "2" }, s, awful.layout.layouts[1])
    awful.wibar({ position = "top", screen = s, height = 21 })
end)
awful.rules.rules = {
    { rule = {}, properties = { border_width = 2, titlebars_enabled = true, focus = awful.client.focus.filter,
                                raise = true, screen = awful.screen.preferred,
                                placement = awful.placement.no_overlap + awful.placement.no_offscreen } },
    { rule = { name = "floating$" }, properties = { floating = true } },
}
client.connect_signal("request::titlebars", function(c) awful.titlebar(c, { size = 16 }) end)
"""},
    "bspwm": {"bspwmrc": """#!/bin/sh
bspc monitor -d 1 2
bspc config border_width 2
bspc config window_gap 12
bspc rule -a '*:*:Desktop target floating' state=floating
xprop -root -f VANTIX_CONFIGURED 8s -set VANTIX_CONFIGURED yes
"""},
    "herbstluftwm": {"herbstluftwm-autostart": """#!/bin/sh
hc() { herbstclient "$@"; }
hc rename default 1
hc add 2
hc attr theme.border_width 3
hc set frame_gap 6
hc rule focus=on
hc rule title='Desktop target floating' floating=on
xprop -root -f VANTIX_CONFIGURED 8s -set VANTIX_CONFIGURED yes
"""},
}


def desktop_available(name):
    if name == "compiz":
        return bool(shutil.which("compiz") and shutil.which("gtk-window-decorator"))
    return all(shutil.which(cmd[0] if cmd[0] != "dbus-run-session" else cmd[1]) for cmd in DESKTOPS[name])


class ManagerNotManaging(Exception):
    pass


class XSession:
    """Xvfb on a free display number, optionally with a window manager (openbox unless `wm` names
    another desktop of DESKTOPS); stops only what it started. `monitors` splits the screen into
    RandR monitors, each (width, height, x, y)."""

    def __init__(self, screen="1280x800x24", wm=True, monitors=None):
        # A manager that does not manage within 30 s (seen under a loaded CI: mutter once, openbox
        # once) gets a whole new X server once more; a second failure is said with what was seen,
        # not found later as wrong pictures or lost keys.
        try:
            self._start(screen, wm, monitors)
        except ManagerNotManaging as first:
            print("\n%s did not manage windows within 30 s; a new X server is started (%s)" % (self.desktop, first),
                  file=sys.stderr)
            self.close()
            try:
                self._start(screen, wm, monitors)
            except ManagerNotManaging as second:
                self.close()
                raise RuntimeError("%s did not manage windows within 30 s, twice on new X servers:\n%s\n%s"
                                   % (self.desktop, first, second)) from None

    def _start(self, screen, wm, monitors):
        self.wm = None
        self.helpers = []
        self.home = tempfile.mkdtemp(prefix="vantix-desktop-")
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", screen, "-nolisten", "tcp"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_fd)
        number = b""
        while not number.endswith(b"\n"):
            chunk = os.read(read_fd, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_fd)
        self.display = ":" + number.decode().strip()
        self.env = dict(os.environ, DISPLAY=self.display, NO_AT_BRIDGE="1")
        if monitors:
            # xrandr --setmonitor's monitors vanish when xrandr exits: a helper keeps them.
            self.helpers.append(subprocess.Popen(
                ["/usr/bin/python3", os.path.join(os.path.dirname(os.path.abspath(__file__)), "monitors.py")]
                + [str(v) for m in monitors for v in m], env=self.env, stdout=subprocess.PIPE, start_new_session=True))
            self.helpers[-1].stdout.readline()
        if wm:
            self.desktop = "openbox" if wm is True else wm
            if self.desktop != "openbox":
                runtime = os.path.join(self.home, "run")
                os.makedirs(runtime, mode=0o700)
                self.env.update(HOME=self.home, XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=os.path.join(self.home, ".config"))
            if self.desktop == "icewm-top":
                cfg = os.path.join(self.home, "icewm")
                os.makedirs(cfg)
                with open(os.path.join(cfg, "preferences"), "w") as f:
                    f.write("TaskBarAtTop=1\n")
                self.env["ICEWM_PRIVCFG"] = cfg
            if self.desktop == "openbox+panel-top":
                cfg = os.path.join(self.home, ".config", "xfce4", "xfconf", "xfce-perchannel-xml")
                os.makedirs(cfg)
            for name, text in CONFIGS.get(self.desktop, {}).items():
                path = os.path.join(self.home, name)
                with open(path, "w") as f:
                    f.write(text)
                os.chmod(path, 0o755 if text.startswith("#!") else 0o644)
            for i, cmd in enumerate(DESKTOPS[self.desktop]):
                cmd = [a.format(home=self.home) for a in cmd]
                log = open(os.path.join(self.home, "desktop-%d.log" % i), "wb")
                p = subprocess.Popen(cmd, env=self.env, stdout=log, stderr=subprocess.STDOUT,
                                     stdin=subprocess.DEVNULL, start_new_session=True)
                log.close()
                if i == 0:
                    self.wm = p
                    if not self.wait_managing():
                        raise ManagerNotManaging(self.diagnosis())
                    if "VANTIX_CONFIGURED" in "".join(CONFIGS.get(self.desktop, {}).values()):
                        # A start script's rules are in place once it has said so.
                        wait_for(lambda: b"yes" in self.run(["xprop", "-root", "VANTIX_CONFIGURED"]), 10)
                    if self.desktop == "fluxbox":
                        # A first start in a new home says so in an xmessage window: close it.
                        found = wait_for(lambda: self.xdotool("search", "--name", "^xmessage$").split(), 4)
                        for wid in found or []:
                            self.xdotool("windowkill", wid)
                else:
                    self.helpers.append(p)
                    time.sleep(1.5)  # a compositor or panel settles

    def wait_managing(self):
        """openbox announces itself before it manages windows (slowly at depth 8): wait until a
        probe window gets its frame (its WM_STATE, where the manager announces no frame extents).
        A probe mapped while the manager still starts up can be lost for good (openbox drops the
        events queued then: the probe stayed unmapped and both programs idle, seen on a loaded
        machine): a probe not managed within 5 s is replaced by a new one. False when none was
        managed within 30 s."""
        if not wait_for(lambda: b"window id" in self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]), 30):
            return False
        self.probe_seen = "the probe window (xclock) was never found"
        end = time.time() + 30
        while time.time() < end:
            probe = subprocess.Popen(["xclock", "-name", "vantix-wm-probe"], env=self.env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            try:
                def framed():
                    ids = self.xdotool("search", "--classname", "vantix-wm-probe").split()
                    if not ids:
                        return False
                    if b"_NET_FRAME_EXTENTS" not in self.run(["xprop", "-root", "_NET_SUPPORTED"]):
                        state = self.run(["xprop", "-id", ids[0], "WM_STATE"])
                        self.probe_seen = "the probe window's WM_STATE: " + state.decode(errors="replace").strip()
                        return b"window state: Normal" in state
                    extents = self.run(["xprop", "-id", ids[0], "_NET_FRAME_EXTENTS", "WM_STATE"])
                    self.probe_seen = "the probe window: " + " ".join(extents.decode(errors="replace").split())
                    return b"_NET_FRAME_EXTENTS(CARDINAL) = " in extents
                if wait_for(framed, min(5, max(0.1, end - time.time()))):
                    return True
            finally:
                probe.kill()
                _, err = probe.communicate()
                if probe.returncode not in (-9, None):
                    self.probe_seen += "; xclock ended with %s: %s" % (probe.returncode, err.decode(errors="replace").strip()[-300:])
                # The next probe is a window of its own: the last one's gone first.
                wait_for(lambda: not self.xdotool("search", "--classname", "vantix-wm-probe").split(), 5)
        return False

    def manager_name(self):
        """The running window manager's own name (_NET_WM_NAME of its supporting window), or ""."""
        m = re.search(rb"window id # (0x[0-9a-f]+)", self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]))
        if not m:
            return ""
        out = self.run(["xprop", "-id", m.group(1).decode(), "_NET_WM_NAME"]).decode(errors="replace")
        m = re.search(r'= "(.*)"', out)
        return m.group(1) if m else ""

    def diagnosis(self):
        """What a session whose manager manages nothing shows: for the failure's message."""
        with open(os.path.join(self.home, "desktop-0.log"), "rb") as f:
            log = f.read()[-600:].decode(errors="replace").strip()
        check = self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]).decode(errors="replace").strip()
        try:
            kept = keep_pictures("unmanaged-" + self.desktop, screen=self.screenshot())
        except (RuntimeError, OSError, subprocess.TimeoutExpired):
            kept = "none: the screen could not be read"
        return "display %s, X server %s, manager %s, load %s, %s; %s; the screen: %s; its output: %s" % (
            self.display, "running" if self.xvfb.poll() is None else "ended (%s)" % self.xvfb.returncode,
            "running" if self.wm.poll() is None else "ended (%s)" % self.wm.returncode,
            " ".join("%.1f" % v for v in os.getloadavg()), check or "no supporting window",
            getattr(self, "probe_seen", "no probe"), kept, log or "(none)")

    def close(self):
        for p in self.helpers + [self.wm]:
            if p and p.poll() is None:
                try:
                    os.killpg(p.pid, 15)  # the window manager and what it started (dbus-run-session)
                    p.wait(5)
                except (subprocess.TimeoutExpired, ProcessLookupError):
                    try:
                        os.killpg(p.pid, 9)
                    except ProcessLookupError:
                        pass
        # Whatever the desktop started on its own (kwin restarts itself after its X connection
        # dies, and would take over the next display of that number): every process whose
        # environment names this session's private home.
        if self.wm:
            marker = ("HOME=" + self.home + "\0").encode()
            for pid in os.listdir("/proc"):
                if not pid.isdigit() or int(pid) == os.getpid():
                    continue
                try:
                    with open("/proc/%s/environ" % pid, "rb") as f:
                        if marker in f.read():
                            os.kill(int(pid), 9)
                except OSError:
                    pass
        if self.xvfb.poll() is None:
            self.xvfb.terminate()
            try:
                self.xvfb.wait(5)
            except subprocess.TimeoutExpired:
                self.xvfb.kill()
        shutil.rmtree(self.home, ignore_errors=True)

    def run(self, args, check=False):
        r = subprocess.run(args, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=30)
        if check and r.returncode != 0:
            raise RuntimeError("command failed: %s" % args)
        return r.stdout

    def xdotool(self, *args):
        return self.run(["xdotool"] + [str(a) for a in args]).decode(errors="replace")

    def find_windows(self, name, pid=None):
        # The title exactly: a title's own $ or ( is no pattern.
        args = ["search", "--onlyvisible"] + (["--all", "--pid", pid] if pid else []) + ["--name", "^" + re.escape(name) + "$"]
        return [int(w) for w in self.xdotool(*args).split()]

    def wait_window(self, name, timeout=10, pid=None):
        found = wait_for(lambda: self.find_windows(name, pid), timeout)
        if not found:
            try:
                kept = keep_pictures("no-window-" + name, screen=self.screenshot())
            except (RuntimeError, OSError, subprocess.TimeoutExpired):
                kept = "none: the screen could not be read"
            raise AssertionError("no window named %r within %g s (the screen then: %s)" % (name, timeout, kept))
        return found[0]

    def wait_no_window(self, name, timeout=5):
        return wait_for(lambda: not self.find_windows(name), timeout)

    def key(self, *keys, window=None):
        if window:
            self.xdotool("windowactivate", "--sync", window)
        for k in keys:
            self.xdotool("key", k)
            time.sleep(0.05)

    def click(self, x, y, double=False):
        self.xdotool("mousemove", x, y)  # no --sync: it waits forever when the pointer is already there
        time.sleep(0.05)
        self.xdotool("click", "--repeat", 2 if double else 1, 1)

    def screenshot(self):
        png = self.run(["import", "-window", "root", "png:-"], check=True)
        return Image.open(io.BytesIO(png)).convert("RGB")

    def geometry(self, window):
        """Absolute position and size of a window (for a client: its area inside the frame)."""
        out = self.run(["xwininfo", "-id", str(window)]).decode()
        vals = {}
        for line in out.splitlines():
            line = line.strip()
            for key in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height"):
                if line.startswith(key + ":"):
                    vals[key] = int(line.split(":")[1])
        return vals["Absolute upper-left X"], vals["Absolute upper-left Y"], vals["Width"], vals["Height"]

    def border_width(self, window):
        """The X border of a window (bspwm draws its border as the client's own)."""
        for line in self.run(["xwininfo", "-id", str(window)]).decode().splitlines():
            if line.strip().startswith("Border width:"):
                return int(line.split(":")[1])
        return 0

    def frame_of(self, window):
        """The top-level ancestor that holds a window: the window manager's frame, or the window."""
        for _ in range(16):
            out = self.run(["xwininfo", "-children", "-id", str(window)]).decode()
            root = parent = None
            for line in out.splitlines():
                line = line.strip()
                if line.startswith("Root window id:"):
                    root = int(line.split()[3], 16)
                elif line.startswith("Parent window id:"):
                    parent = int(line.split()[3], 16)
            if parent is None or parent == root:
                return window
            window = parent
        return window

    def net_wm_state(self, window):
        return self.run(["xprop", "-id", str(window), "_NET_WM_STATE"]).decode()


class Vantix:
    """The program running in its own scratch folder with its own settings folder."""

    def __init__(self, session, args=(), cwd=None, env=None):
        self.session = session
        self.tmp = tempfile.mkdtemp(prefix="vantix-test-")
        self.cwd = cwd or os.path.join(self.tmp, "work")
        os.makedirs(self.cwd, exist_ok=True)
        self.config_home = os.path.join(self.tmp, "config")
        self.env = dict(session.env, XDG_CONFIG_HOME=self.config_home)
        if env:
            self.env.update(env)
        self.args = list(args)
        self.proc = None
        self.window = None

    def path(self, name):
        return os.path.join(self.cwd, name)

    def start(self, wait=True):
        self.stderr_path = os.path.join(self.tmp, "stderr.log")
        with open(self.stderr_path, "wb") as err:
            self.proc = subprocess.Popen([VANTIX] + self.args, cwd=self.cwd, env=self.env,
                                         stdout=subprocess.DEVNULL, stderr=err)
        if wait:
            self.window = self.session.wait_window(CAPTION, pid=self.proc.pid)
            # Shown maximised, where the manager has the state (herbstluftwm drops the request).
            if "_NET_WM_STATE_MAXIMIZED_HORZ" in self.session.run(["xprop", "-root", "_NET_SUPPORTED"]).decode():
                wait_for(lambda: "MAXIMIZED_HORZ" in self.session.net_wm_state(self.window), 3)
            time.sleep(0.4)  # first paint
        return self

    def key(self, *keys):
        self.session.key(*keys, window=self.window)

    def stderr_text(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode(errors="replace")

    def wait_exit(self, timeout=10):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def client_area(self):
        """The view's top-left corner on screen: found from the frame's client and the toolbar."""
        return self.session.geometry(self.window)


def keep_pictures(label, **pictures):
    """Keeps pictures a failing test saw, for the failure's message: PNG files in
    $VANTIX_TEST_KEEP (else a folder vantix-failures in the temporary folder) named after `label`;
    returns where they went."""
    folder = os.environ.get("VANTIX_TEST_KEEP") or os.path.join(tempfile.gettempdir(), "vantix-failures")
    os.makedirs(folder, exist_ok=True)
    stem = "".join(c if c.isalnum() or c in "-_." else "_" for c in label) + time.strftime("-%H%M%S")
    for name, picture in pictures.items():
        picture.save(os.path.join(folder, "%s-%s.png" % (stem, name)))
    return os.path.join(folder, stem + "-*.png")


def write_bmp24(path, pixels):
    """pixels: rows top first of (r, g, b); written bottom-up as the BMP format wants."""
    h, w = len(pixels), len(pixels[0])
    row_bytes = (w * 3 + 3) & ~3
    body = bytearray()
    for row in reversed(pixels):
        line = bytearray()
        for r, g, b in row:
            line += bytes((b, g, r))
        line += b"\0" * (row_bytes - len(line))
        body += line
    header = struct.pack("<2sIHHI", b"BM", 54 + len(body), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(body), 3780, 3780, 0, 0)
    with open(path, "wb") as f:
        f.write(header + info + body)


def smooth(w, h):
    """An asymmetric picture without sharp edges (for lossy formats)."""
    return [[(x * 2 % 256, y * 3 % 256, (x + y) % 256) for x in range(w)] for y in range(h)]


def pattern(w, h, seed=0):
    """An asymmetric picture: every row and column differs, channels differ."""
    return [[((x * 7 + seed) % 256, (y * 11 + 3 * seed) % 256, (x * y + 50) % 256) for x in range(w)] for y in range(h)]


def find_picture(shot, pixels, region=None):
    """Top-left screen position where `pixels` stands in the screenshot, or None."""
    w, h = len(pixels[0]), len(pixels)
    data = shot.load()
    x0, y0, x1, y1 = region or (0, 0, shot.width - w + 1, shot.height - h + 1)
    first = pixels[0][0]
    for y in range(y0, y1):
        for x in range(x0, x1):
            if data[x, y] != first:
                continue
            if all(data[x + i, y + j] == pixels[j][i] for j in range(h) for i in range(w)):
                return x, y
    return None


def toolbar_buttons(shot, frame_x, frame_y, width, band=(0, 60)):
    """Centres of the drawn toolbar pictures (runs of columns with strongly coloured pixels)."""
    data = shot.load()
    cols = []
    for x in range(frame_x, frame_x + width):
        coloured = False
        for y in range(frame_y + band[0], frame_y + band[1]):
            r, g, b = data[x, y]
            if max(r, g, b) - min(r, g, b) > 100:
                coloured = True
                break
        cols.append(coloured)
    runs, start = [], None
    for i, c in enumerate(cols + [False]):
        if c and start is None:
            start = i
        elif not c and start is not None:
            runs.append((frame_x + start, frame_x + i - 1))
            start = None
    centres = []
    for a, b in runs:
        ys = [y for y in range(frame_y + band[0], frame_y + band[1]) for x in range(a, b + 1)
              if max(data[x, y]) - min(data[x, y]) > 100]
        centres.append(((a + b) // 2, (min(ys) + max(ys)) // 2))
    return centres


class DialogUnits:
    """An open dialog laid out in dialog units: points on screen from the template's numbers."""

    def __init__(self, session, window, du_width, du_height):
        self.x = session
        self.window = window
        self.left, self.top, w, h = session.geometry(window)
        self.fx, self.fy = w / float(du_width), h / float(du_height)

    def at(self, rect, dx=None, dy=None):
        cx, cy, cw, ch = rect
        return (int(self.left + (cx + (cw / 2 if dx is None else dx)) * self.fx),
                int(self.top + (cy + (ch / 2 if dy is None else dy)) * self.fy))


class SessionTest(unittest.TestCase):
    """Tests sharing one private display per class; `screen` sets its size and depth."""
    screen = "1280x800x24"

    @classmethod
    def setUpClass(cls):
        cls.x = XSession(cls.screen)

    @classmethod
    def tearDownClass(cls):
        cls.x.close()
