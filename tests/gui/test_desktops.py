"""The capture on the desktops people use, each on its own virtual display: window managers
(openbox, IceWM, fluxbox), panels at the top, two monitors (the compositing managers are in
test_compositors, on the same steps). For each: a restored, a maximised and a
minimised target, and a GTK window with a header bar (client-side decorations). On the tiling and
dynamic managers (i3, awesome, bspwm, herbstluftwm): a tiled, a floating and a maximised or
fullscreen target, and xterm. Each picture is
compared with an independent root grab of the window as the user sees it, made with xwininfo and
xprop after the capture (the target raised again where the capture left it). The time from Return
to the picture is printed, and appended to $VANTIX_DESKTOP_TIMES when set (the benchmark reads it)."""
import json
import os
import subprocess
import sys
import time
import unittest

from PIL import Image

from test_capture import CLIENT, DIALOG, CaptureDialog, CaptureSteps
from vxharness import SessionTest, desktop_available, keep_pictures, toolbar_buttons, wait_for

GRAB = os.environ.get("VANTIX_GRAB", os.path.join(os.path.dirname(__file__), "../../build/grab/vantix-grab"))

HERE = os.path.dirname(os.path.abspath(__file__))


def cardinals(session, window, prop):
    out = session.run(["xprop", "-id", str(window), prop]).decode()
    if "=" not in out:
        return [0, 0, 0, 0]
    return [int(v) for v in out.split("=")[1].split(",")]


def monitors(session):
    """RandR monitors as (x, y, w, h)."""
    out = session.run(["xrandr", "--listmonitors"]).decode().splitlines()[1:]
    result = []
    for line in out:
        geo = line.split()[2]  # W/mmxH/mm+X+Y
        w, rest = geo.split("/", 1)
        h = rest.split("x", 1)[1].split("/", 1)[0]
        x, y = geo.split("+")[1:3]
        result.append((int(x), int(y), int(w), int(h)))
    return result


class Target:
    """A window to capture: our pattern client or a GTK header-bar window."""

    def __init__(self, session, kind, title, x=420, y=260):
        self.session, self.kind, self.title = session, kind, title
        if kind == "headerbar":
            cmd = ["/usr/bin/python3", os.path.join(HERE, "headerbar.py"), title, str(x), str(y)]
        elif kind == "xterm":
            cmd = ["xterm", "-T", title, "-geometry", "80x24+%d+%d" % (x, y)]
        else:
            cmd = [CLIENT, "-t", title, "-g", "300x200+%d+%d" % (x, y)] + {
                "maximised": ["-M"], "minimised": ["-I"], "fullscreen": ["-F"]}.get(kind, [])
        self.proc = subprocess.Popen(cmd, env=session.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        # xterm does not say its window id: it is found by its title.
        self.id = session.wait_window(title) if kind == "xterm" else self.said_id(60)
        if kind != "minimised":
            session.wait_window(title)
        if kind == "other-desktop":
            # Sent to the second virtual desktop, as a pager does: off the screen until it comes back.
            time.sleep(0.5)
            session.xdotool("set_desktop_for_window", self.id, 1)
            wait_for(lambda: "IsUnMapped" in session.run(["xwininfo", "-id", str(self.id)]).decode(), 5)
            assert self.desktop() == 1, "the window manager moved the target to desktop 1"
        time.sleep(1.0)


    def said_id(self, timeout):
        """The window id the client prints once its window is up, waited for at most `timeout` s."""
        import select
        if not select.select([self.proc.stdout], [], [], timeout)[0]:
            self.proc.kill()
            raise AssertionError("the %s target did not show its window within %d s (manager: %s)"
                                 % (self.kind, timeout, self.session.manager_name() or "none"))
        return int(self.proc.stdout.readline())
    def desktop(self):
        return cardinals(self.session, self.id, "_NET_WM_DESKTOP")[0]

    def seen(self, work_area):
        """The window as the user sees it on screen: the client grown by _NET_FRAME_EXTENTS and
        shrunk by _GTK_FRAME_EXTENTS; a maximised one within the work area of its monitor (what a
        window manager hangs off the screen or under a panel is not seen). A manager that announces
        no frame extents for a window without shadow margins draws its frame as it lays it out: its
        frame window (i3's title bar and border), or the client's own X border where it does not
        reparent (bspwm). mutter announces none for a header-bar window, whose frame holds its shadow."""
        extents = self.session.run(["xprop", "-id", str(self.id), "_NET_FRAME_EXTENTS", "_GTK_FRAME_EXTENTS"]).decode()
        if "= " not in extents:
            frame = self.session.frame_of(self.id)
            fx, fy, fw, fh = self.session.geometry(frame)
            border = self.session.border_width(frame)  # xwininfo's corner is the border's, its size the inside's
            return fx, fy, fx + fw + 2 * border, fy + fh + 2 * border
        cx, cy, cw, ch = self.session.geometry(self.id)
        l, r, t, b = cardinals(self.session, self.id, "_NET_FRAME_EXTENTS")
        gl, gr, gt, gb = cardinals(self.session, self.id, "_GTK_FRAME_EXTENTS")
        x0, y0, x1, y1 = cx - l + gl, cy - t + gt, cx + cw + r - gr, cy + ch + b - gb
        if "MAXIMIZED_HORZ" in self.session.net_wm_state(self.id):
            ax, ay, aw, ah = work_area
            x0, y0, x1, y1 = max(x0, ax), max(y0, ay), min(x1, ax + aw), min(y1, ay + ah)
        return x0, y0, x1, y1

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()


class DesktopTest(CaptureSteps):
    desktop = "openbox"
    monitors = None
    kinds = ("restored", "maximised", "minimised", "headerbar")
    second_monitor = False
    tolerance = 0
    # False where the window manager keeps Alt+D for itself (i3's launcher): the dialog is opened
    # with the toolbar's first button.
    dialog_by_key = True
    # True where the manager lays the windows out: our own window takes a tile of its own when it
    # comes back, so the target is looked at after our program has ended, in the layout the capture saw.
    tiling = False
    # True where the frame lets what lies behind it show through (compiz's title bars): the look
    # too is taken after our program has ended, with the desktop behind the target as in the capture.
    see_through = False
    # True where the manager keeps every window wholly on the screen (compiz): a header-bar window
    # moved to the corner keeps its shadow margins there, and what is seen starts inside them.
    keeps_on_screen = False
    # True where the compositor draws the frames itself, so no window's own pixels hold them (KWin,
    # compiz): a covered window's frame cannot be read.
    frame_in_compositor = False
    compositing = False  # a compositing manager draws the screen
    corner = 8  # how far a frame's rounded corner reaches (KWin 6's Breeze: 10 pixels)

    # The manager's own name where a manager may give way to another (compiz 0.8 starts its fallback,
    # xfwm4, when it fails): a test then meets the manager it is for.
    manager = None

    @classmethod
    def setUpClass(cls):
        from vxharness import XSession
        cls.x = XSession(cls.screen, wm=cls.desktop, monitors=cls.monitors)

    def setUp(self):
        super().setUp()
        if self.manager and self.manager not in self.x.manager_name().lower():
            # Once a new session; a manager that gives way again is said, not tested in its stand-in's place.
            from vxharness import XSession
            self.x.close()
            type(self).x = XSession(self.screen, wm=self.desktop, monitors=self.monitors)
            if self.manager not in self.x.manager_name().lower():
                self.skipTest("%s gave way to %s twice (it failed under this load)" % (self.manager, self.x.manager_name() or "no manager"))

    def capture(self, kind):
        title = "Desktop target %s" % kind
        # On the second monitor from the start: a window manager does not move a maximised window.
        target = Target(self.x, kind, title, *((1400, 100) if self.second_monitor else (420, 260)))
        self.addCleanup(target.stop)
        app = self.app()
        if self.dialog_by_key:
            d = self.open_dialog(app)
        else:
            cx, cy, cw, _ = app.client_area()
            self.x.click(*toolbar_buttons(self.x.screenshot(), cx, cy, cw)[0])
            d = CaptureDialog(self.x, self.x.wait_window(DIALOG, pid=app.proc.pid))
        self.x.click(*d.row(0))
        time.sleep(0.2)
        self.x.click(*d.at((161, 15, 50, 14)))
        box = self.x.wait_window("Confirmation")
        self.x.xdotool("windowactivate", "--sync", box)
        self.x.xdotool("key", "Return")
        t0 = time.perf_counter()
        self.assertTrue(wait_for(lambda: os.path.exists(app.path("temp.bmp")), 10, 0.002))
        took = time.perf_counter() - t0
        self.x.wait_window("Screen Capture by Lumora", pid=app.proc.pid)
        time.sleep(0.3)
        if kind == "other-desktop":
            current = int(self.x.run(["xprop", "-root", "_NET_CURRENT_DESKTOP"]).decode().split("=")[1])
            self.assertEqual((current, target.desktop()), (0, 0), "brought to the desktop shown, which stays")
        # Quiet in normal use: nothing of ours on standard error.
        self.assertNotIn("vantix:", app.stderr_text())
        with Image.open(app.path("temp.bmp")) as img:
            picture = img.convert("RGB")
        if self.tiling or self.see_through:
            app.stop()
        # The independent look: the target raised where the capture left it.
        self.x.xdotool("windowactivate", "--sync", target.id)
        time.sleep(0.8)
        x0, y0, x1, y1 = target.seen(self.work_area())
        shot = self.x.screenshot()
        expected = shot.crop((x0 + 3, y0, x1, y1))
        where = ", two monitors" + (", target on the second" if self.second_monitor else "") if self.monitors else ""
        depth = self.screen.rsplit("x", 1)[1]
        if depth != "24":
            where += ", depth " + depth
        record = {"desktop": self.desktop + where, "case": kind,
                  "seconds": round(took, 3), "size": list(picture.size), "seen": [x0, y0, x1 - x0, y1 - y0]}
        print("\n%(desktop)s / %(case)s: %(seconds).3f s from Return to the picture, picture %(size)s, "
              "window as seen %(seen)s" % record, file=sys.stderr)
        if os.environ.get("VANTIX_DESKTOP_TIMES"):
            with open(os.environ["VANTIX_DESKTOP_TIMES"], "a") as f:
                f.write(json.dumps(record) + "\n")
        app.stop()
        return picture, expected, (x0, y0, x1, y1), record

    def check(self, kind):
        if kind not in self.kinds:
            self.skipTest("not a case of this setup")
        picture, expected, seen, _ = self.capture(kind)
        self.assertEqual(picture.size, expected.size, "the picture is the window as seen, less 3 columns")
        w, h = picture.size
        diff = self.differing(picture, expected)
        if diff:
            first = diff[0]
            kept = keep_pictures("%s-%s" % (type(self).__name__, kind), picture=picture, seen=expected)
            self.fail("%d of %d pixels differ from the window as seen, the first at (%d, %d): %s, not %s (pictures: %s)"
                      % (len(diff), w * h, first % w, first // w, picture.getpixel((first % w, first // w)),
                         expected.getpixel((first % w, first // w)), kept))
        return seen

    def differing(self, picture, expected):
        """The pixels (as indices) where two pictures of one window differ. Rounded frame corners
        show what lies behind the window (the desktop during the capture, our own window when the
        look is taken; nothing in a window's own pixels): every other pixel must be the same, within
        `tolerance` levels at depths other than 24, where each tool widens the channels itself."""
        w, h = picture.size
        corner = self.corner

        def in_corner(i):
            x, y = i % w, i // w
            return (x < corner or x >= w - corner) and (y < corner or y >= h - corner)

        def differs(a, b):
            return max(abs(p - q) for p, q in zip(a, b)) > self.tolerance

        return [i for i, (a, b) in enumerate(zip(picture.getdata(), expected.getdata())) if differs(a, b) and not in_corner(i)]

    def test_restored_target(self):
        x0, y0, _, _ = self.check("restored")
        area = self.work_area()
        self.assertEqual((x0, y0), (area[0], area[1]), "moved to the top-left corner of the work area")

    def test_maximised_target(self):
        self.check("maximised")

    def test_minimised_target(self):
        x0, y0, _, _ = self.check("minimised")
        area = self.work_area()
        self.assertEqual((x0, y0), (area[0], area[1]), "brought back and moved to the top-left corner")

    def test_target_on_another_desktop(self):
        x0, y0, _, _ = self.check("other-desktop")
        area = self.work_area()
        self.assertEqual((x0, y0), (area[0], area[1]), "brought to this desktop and moved to the top-left corner")

    def test_grab_of_a_target_on_another_desktop(self):
        """vantix-grab brings it to the desktop shown too, and grabs it where it stands."""
        if "other-desktop" not in self.kinds:
            self.skipTest("not a case of this setup")
        target = Target(self.x, "other-desktop", "Far target")
        self.addCleanup(target.stop)
        out_file = os.path.join(self.x.home, "far.png")
        run = subprocess.run([GRAB, "--title", "^Far target$", "-o", out_file], env=self.x.env, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, timeout=60)
        self.assertEqual((run.returncode, run.stderr), (0, b""))
        self.assertEqual(target.desktop(), 0)
        self.x.xdotool("windowactivate", "--sync", target.id)
        time.sleep(0.5)
        x0, y0, x1, y1 = target.seen(self.work_area())
        expected = self.x.screenshot().crop((x0, y0, x1, y1))
        with Image.open(out_file) as got:
            self.assertEqual(got.convert("RGB").tobytes(), expected.tobytes())

    def test_tiled_target(self):
        """Tiled windows stay where the layout puts them: the picture is the tile as seen."""
        self.check("tiled")

    def test_floating_target(self):
        x0, y0, _, _ = self.check("floating")
        area = self.work_area()
        self.assertEqual((x0, y0), (area[0], area[1]), "moved to the top-left corner of the work area")

    def test_fullscreen_target(self):
        self.assertEqual(self.check("fullscreen"), (0, 0) + tuple(monitors(self.x)[0][2:]), "the whole screen")

    def test_xterm(self):
        self.check("xterm")

    def test_header_bar_window(self):
        x0, y0, _, _ = self.check("headerbar")
        area = self.work_area()
        corner = (area[0], area[1])
        if self.keeps_on_screen:
            title = "Desktop target headerbar"
            margin = cardinals(self.x, self.x.wait_window(title), "_GTK_FRAME_EXTENTS")
            corner = (area[0] + margin[0], area[1] + margin[2])
        self.assertEqual((x0, y0), corner, "the visible window, not its shadow, at the corner")

    def test_grab_raised_and_where_it_stands(self):
        """vantix-grab under a compositor: the window as seen, frame included, raised where it
        stands; with --no-raise a covered window whole (its own pixels), or, where the compositor
        draws the frame itself, a refusal that says why (and the client whole with --no-frame)."""
        if not self.compositing:
            self.skipTest("no compositor")
        target = Target(self.x, "restored", "Standing target", 300, 180)
        self.addCleanup(target.stop)
        # Something else is active, so the target's frame is drawn as inactive throughout.
        other = Target(self.x, "restored", "Other window", 900, 500)
        self.addCleanup(other.stop)
        self.x.xdotool("windowactivate", "--sync", other.id)
        time.sleep(0.5)
        x0, y0, x1, y1 = target.seen(self.work_area())
        seen = self.x.screenshot().crop((x0, y0, x1, y1))
        cx, cy, cw, ch = self.x.geometry(target.id)
        out = os.path.join(self.x.home, "standing.png")

        def grab(*args):
            if os.path.exists(out):
                os.unlink(out)
            return subprocess.run([GRAB, "--title", "^Standing target$", "-o", out] + list(args), env=self.x.env,
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)

        def same(expected, what):
            with Image.open(out) as got:
                got = got.convert("RGB")
            if got.size != expected.size or self.differing(got, expected):
                kept = keep_pictures("%s-%s" % (type(self).__name__, what), picture=got, seen=expected)
                self.fail("%s is not the window as seen (pictures: %s)" % (what, kept))

        # Covered by a window that takes no focus (override-redirect), over frame and client.
        cover = subprocess.Popen([CLIENT, "-O", "-t", "Cover", "-g", "120x90+%d+%d" % (x0 + 40, y0 + 5)],
                                 env=self.x.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (cover.kill(), cover.wait(), cover.stdout.close()))
        cover.stdout.readline()
        time.sleep(0.5)
        run = grab("--no-raise")
        if self.frame_in_compositor:
            self.assertEqual(run.returncode, 7, run.stderr)
            self.assertIn(b"raise the window, or grab it without the frame", run.stderr)
            self.assertFalse(os.path.exists(out), "nothing written")
            run = grab("--no-raise", "--no-frame")
            self.assertEqual((run.returncode, run.stderr), (0, b""))
            same(seen.crop((cx - x0, cy - y0, cx - x0 + cw, cy - y0 + ch)), "the client, covered")
        else:
            self.assertEqual((run.returncode, run.stderr), (0, b""))
            same(seen, "the covered window with --no-raise")
        cover.kill()
        cover.wait()
        time.sleep(0.5)
        # Raised where it stands: the window as the screen shows it then (now active).
        run = grab()
        self.assertEqual((run.returncode, run.stderr), (0, b""))
        self.x.xdotool("windowactivate", "--sync", target.id)
        time.sleep(0.5)
        same(self.x.screenshot().crop((x0, y0, x1, y1)), "the raised window")

    def work_area(self):
        """The work area of the monitor that holds the target: what _NET_WORKAREA leaves of it (or,
        where the manager publishes none, what its bar's struts leave: awesome's)."""
        mons = monitors(self.x)
        mon = mons[1] if self.second_monitor else mons[0]
        out = self.x.run(["xprop", "-root", "_NET_WORKAREA"]).decode()
        if "=" in out:
            wa = [int(v) for v in out.split("=")[1].split(",")[:4]]
        else:
            left = right = top = bottom = 0
            for line in self.x.run(["xwininfo", "-root", "-children"]).decode().splitlines():
                if line.strip().startswith("0x"):
                    l, r, t, b = cardinals(self.x, line.split()[0], "_NET_WM_STRUT_PARTIAL")[:4]
                    left, right, top, bottom = max(left, l), max(right, r), max(top, t), max(bottom, b)
            wa = [left, top, mon[2] - left - right, mon[3] - top - bottom]
        if len(mons) == 1:
            return wa
        # Several monitors: panels take what they take from the screen's edges.
        return [max(mon[0], wa[0]), max(mon[1], wa[1]), mon[2], mon[3]]


def _desktop_class(name, desktop, **extra):
    attrs = {"desktop": desktop, "screen": extra.pop("screen", "1280x800x24")}
    attrs.update(extra)
    cls = type(name, (DesktopTest, SessionTest), attrs)
    if not desktop_available(desktop):
        cls = unittest.skip("%s is not installed" % desktop)(cls)
    return cls


# Where a target on another virtual desktop is tried too.
WITH_DESKTOPS = ("restored", "maximised", "minimised", "headerbar", "other-desktop")
OpenboxDesktop = _desktop_class("OpenboxDesktop", "openbox", kinds=WITH_DESKTOPS)
IcewmDesktop = _desktop_class("IcewmDesktop", "icewm", kinds=WITH_DESKTOPS)
FluxboxDesktop = _desktop_class("FluxboxDesktop", "fluxbox", kinds=WITH_DESKTOPS)
IcewmTopPanelDesktop = _desktop_class("IcewmTopPanelDesktop", "icewm-top", kinds=("restored", "maximised"))
TwoMonitorsDesktop = _desktop_class("TwoMonitorsDesktop", "openbox", screen="2304x800x24",
                                    monitors=[(1280, 800, 0, 0), (1024, 768, 1280, 0)])
SecondMonitorDesktop = _desktop_class("SecondMonitorDesktop", "openbox", screen="2304x800x24",
                                      monitors=[(1280, 800, 0, 0), (1024, 768, 1280, 0)], second_monitor=True)
Depth16Desktop = _desktop_class("Depth16Desktop", "openbox", screen="1280x800x16", kinds=("restored", "maximised"),
                                tolerance=1)
# Tiling and dynamic window managers (their configurations are in vxharness.CONFIGS). i3 keeps
# Alt+D for its launcher, as its stock configuration does.
I3Desktop = _desktop_class("I3Desktop", "i3", kinds=("tiled", "floating", "fullscreen", "xterm"),
                           dialog_by_key=False, tiling=True)
AwesomeDesktop = _desktop_class("AwesomeDesktop", "awesome", kinds=("tiled", "floating", "maximised", "xterm"),
                                tiling=True)
# No fullscreen row on bspwm: it takes a window out of fullscreen whenever another maps on its
# desktop (Vantix's own window, the dialog, the message box), so the window is taken as its tile.
BspwmDesktop = _desktop_class("BspwmDesktop", "bspwm", kinds=("tiled", "floating", "xterm"), tiling=True)
HerbstluftwmDesktop = _desktop_class("HerbstluftwmDesktop", "herbstluftwm",
                                     kinds=("tiled", "floating", "fullscreen", "xterm"), tiling=True)
Depth30Desktop = _desktop_class("Depth30Desktop", "openbox", screen="1280x800x30", kinds=("restored", "maximised"),
                                tolerance=1)

if __name__ == "__main__":
    unittest.main()
