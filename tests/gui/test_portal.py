"""GNOME on Wayland through the desktop portal: vantix-grab --pick shares a native GTK window in
GNOME's own chooser (the test clicks its row and Share), the picture holds the window's pattern
exactly, the stored restore token skips the chooser, a closed chooser keeps the old picture."""
import json
import os
import shutil
import subprocess
import sys
import time
import unittest

from PIL import Image, ImageChops

import gnome_session as gs
from vxharness import CAPTION, toolbar_buttons, wait_for

GRAB = os.environ.get("VANTIX_GRAB", os.path.join(os.path.dirname(__file__), "../../build/grab/vantix-grab"))
VANTIX = os.environ.get("VANTIX_BIN", os.path.join(os.path.dirname(__file__), "../../build/app/vantix"))
PW_FRAME = os.environ.get("VANTIX_PW_FRAME", os.path.join(os.path.dirname(__file__), "../../build/tests/vx_pw_frame"))
WIDTH, HEIGHT = 300, 200  # the pattern's drawing area


def share_pale(shot, chooser):
    """Share is pale: nothing is chosen in the chooser yet."""
    x, y = chooser["share"]
    px = shot.load()
    pale = [(xx, yy) for yy in range(y - 8, y + 9, 2) for xx in range(x - 30, x + 31, 2)
            if abs(px[xx, yy][0] - 144) < 12 and abs(px[xx, yy][1] - 183) < 12 and abs(px[xx, yy][2] - 231) < 12]
    return len(pale) >= 10


def share(session, chooser, row, find=None):
    """Chooses `row` in the portal's chooser (Share turns from pale to blue), unless something is
    chosen already (GNOME 48 opens its monitor chooser with its one monitor chosen), then presses
    Share, and waits until the chooser (found by `find`) has left the screen."""
    find = find or gs.find_chooser
    if share_pale(session.screenshot(), chooser):
        session.click_until(row, lambda shot: not share_pale(shot, chooser), "the chooser's row chosen (Share no longer pale)")
    session.click_until(chooser["share"], lambda shot: not find(shot), "the chooser gone after Share")


def find_monitor_chooser(shot):
    """The portal's monitor chooser: Share (the blue button at the dialog's top right, pale until a
    monitor is chosen; GNOME 48 opens with its one monitor chosen), Cancel (mirrored about the
    screen's middle, where the dialog stands) and a place in the first monitor's entry (the first
    dark grey pixels between the buttons below the dialog's text and its check box); or None."""
    w, h = shot.size
    px = shot.load()
    blue = lambda p: (abs(p[0] - 144) < 12 and abs(p[1] - 183) < 12 and abs(p[2] - 231) < 12) or \
        (abs(p[0] - 53) < 12 and abs(p[1] - 132) < 12 and abs(p[2] - 228) < 12)  # noqa: E731
    hits = [(x, y) for y in range(0, h, 2) for x in range(w // 2, w, 2) if blue(px[x, y])]
    if len(hits) < 20:
        return None
    top = min(p[1] for p in hits)
    hits = [p for p in hits if p[1] < top + 40]
    xs, ys = [p[0] for p in hits], [p[1] for p in hits]
    share = ((min(xs) + max(xs)) // 2, (min(ys) + max(ys)) // 2)
    cancel = (w - share[0], share[1])
    grey_dark = lambda p: sum(p) < 400 and max(p) - min(p) < 20  # noqa: E731  (text, not the wallpaper)
    for y in range(share[1] + 125, h):
        dark = [x for x in range(cancel[0], share[0]) if grey_dark(px[x, y])]
        if dark:
            return {"share": share, "cancel": cancel, "row": (dark[0], y + 4)}
    return {"share": share, "cancel": cancel, "row": None}


def check_pattern(test, picture):
    """The drawing area is the bottom of the picture, across its whole width (GTK's own title bar
    above it): each of its pixels is the pattern's."""
    test.assertEqual(picture.size[0], WIDTH)
    test.assertGreater(picture.size[1], HEIGHT)
    top = picture.size[1] - HEIGHT
    px = picture.load()
    bad = [(x, y) for y in range(HEIGHT) for x in range(WIDTH) if px[x, top + y] != gs.pattern_colour(x, y)]
    test.assertEqual(bad[:5], [], "%d pixels differ from the pattern" % len(bad))


class PatternSession(unittest.TestCase):
    """GNOME with the pattern window, and vantix-grab run in it. A test that fails midway leaves no
    grab and none of the desktop's UI (found by ui_shown) to the next: the portal closes what a
    caller that has gone opened."""
    ui = "the chooser"

    @staticmethod
    def ui_shown(shot):
        return gs.find_chooser(shot) or find_monitor_chooser(shot)

    @classmethod
    def setUpClass(cls):
        cls.session = gs.GnomeSession({"grab": GRAB, "pw_frame": PW_FRAME})
        try:
            cls.session.start_pattern("Pattern window")
            cls.session.wait_screen(gs.pattern_shown, "the pattern window", steady=False)
        except BaseException:
            cls.session.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.session.close()

    def start_grab(self, *args):
        proc = self.session.popen([self.session.tools["grab"]] + list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(self.end_grab, proc)
        return proc

    def end_grab(self, proc):
        if proc.poll() is None:
            proc.kill()
            proc.communicate()
            self.session.wait_screen(lambda shot: not self.ui_shown(shot), "%s of a grab that was ended gone" % self.ui, steady=False)

    def finish(self, proc, timeout=90):
        try:
            out, err = proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.fail("vantix-grab did not end within %d s; %s" % (timeout, self.session.keep("grab still running")))
        return proc.returncode, out.decode(), err.decode(errors="replace")


@unittest.skipIf(gs.available(), gs.available())
class PortalGrab(PatternSession):
    def wait_chooser(self, find=gs.find_chooser):
        # Found twice in the same place: the dialog has ended its opening animation. The first
        # chooser of a GNOME 48 session takes more than 10 s to show (its portal starts up first).
        return self.session.wait_screen(lambda shot: (lambda found: found if found and found["row"] else None)(find(shot)),
                                        "the portal's chooser", timeout=90)

    def picture(self, name):
        return Image.open(os.path.join(self.session.work, name)).convert("RGB")

    def test_1_pick_then_again_without_chooser(self):
        proc = self.start_grab("--pick", "-v", "-o", "pick.png")
        chooser = self.wait_chooser()
        share(self.session, chooser, chooser["row"])
        rc, _, err = self.finish(proc)
        self.assertEqual(rc, 0, err)
        check_pattern(self, self.picture("pick.png"))
        self.assertTrue(os.path.exists(os.path.join(self.session.config, "Vantix", "screencast-token")))

        # The window shared last time: GNOME 43 restores it from the token, no chooser opens.
        rc, _, err = self.session.run([self.session.tools["grab"], "--pick-again", "-o", "again.png"], timeout=60)
        self.assertEqual(rc, 0, err)
        check_pattern(self, self.picture("again.png"))

    def test_2_cancel_keeps_the_picture(self):
        target = os.path.join(self.session.work, "kept.png")
        with open(target, "wb") as f:
            f.write(b"earlier picture")
        os.chown(target, self.session.uid, self.session.gid)
        proc = self.start_grab("--pick", "-o", "kept.png")
        chooser = self.wait_chooser()
        self.session.click_until(chooser["cancel"], lambda shot: not gs.find_chooser(shot), "the chooser gone after Cancel")
        rc, _, err = self.finish(proc)
        self.assertEqual(rc, 8, err)
        self.assertIn("no window was shared", err)
        with open(target, "rb") as f:
            self.assertEqual(f.read(), b"earlier picture")

    def test_3_list_names_pick(self):
        # This GNOME runs without XWayland: there is no X11 window to list, and the message says
        # how a native window is grabbed.
        rc, out, err = self.session.run([self.session.tools["grab"], "--list"], timeout=60)
        self.assertEqual(rc, 3)
        self.assertIn("--pick", err)

    def test_4_no_portal(self):
        # A session bus on which no portal can be started.
        bus = os.path.join(self.session.run_dir, "empty_bus")
        config = os.path.join(self.session.base, "empty_bus.conf")
        with open(config, "w") as f:
            f.write('<busconfig><type>session</type><listen>unix:path=%s</listen><auth>EXTERNAL</auth>'
                    '<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>'
                    '<allow own="*"/></policy></busconfig>' % bus)
        os.chmod(config, 0o644)
        daemon = self.session.popen(["dbus-daemon", "--nofork", "--config-file=" + config])
        try:
            wait_for(lambda: os.path.exists(bus), timeout=30)
            # A window through the chooser, and a pick in the desktop's screenshot UI.
            for args in (["--pick"], ["--select"]):
                rc, _, err = self.session.run([self.session.tools["grab"]] + args + ["-o", "none.png"], timeout=60,
                                              env={"DBUS_SESSION_BUS_ADDRESS": "unix:path=" + bus})
                self.assertEqual(rc, 7, err)
                self.assertIn("no desktop portal", err)
                self.assertFalse(os.path.exists(os.path.join(self.session.work, "none.png")))
        finally:
            daemon.terminate()
            daemon.wait()

    def test_5_no_pipewire(self):
        # PipeWire out of reach (a remote name no daemon serves): said at once, no chooser.
        rc, _, err = self.session.run([self.session.tools["grab"], "--pick", "-o", "nopw.png"], timeout=60,
                                      env={"PIPEWIRE_REMOTE": "vantix-no-such-remote"})
        self.assertEqual(rc, 7, err)
        self.assertIn("PipeWire", err)
        self.assertFalse(os.path.exists(os.path.join(self.session.work, "nopw.png")))


    # The screen through the portal's monitor source: the chooser once, then the monitor token.
    # Each picture against mutter's own screen cast of the monitor (the harness's screenshot),
    # below GNOME's top bar (its clock may turn between the two).
    def same_screen(self, picture, reference, what):
        self.assertEqual(picture.size, reference.size, what)
        self.assertIsNone(ImageChops.difference(picture.crop((0, 32) + picture.size), reference.crop((0, 32) + reference.size)).getbbox(),
                          what)

    def test_6_screen_then_monitor_and_regions_by_the_token(self):
        token = os.path.join(self.session.config, "Vantix", "screencast-monitor-token")
        window_token = os.path.join(self.session.config, "Vantix", "screencast-token")
        def read(path):
            if not os.path.exists(path):
                return None
            with open(path) as f:
                return f.read()
        window_before = read(window_token)
        proc = self.start_grab("--screen", "-o", "screen.png")
        chooser = self.wait_chooser(find=find_monitor_chooser)
        share(self.session, chooser, chooser["row"], find=find_monitor_chooser)
        rc, _, err = self.finish(proc)
        self.assertEqual(rc, 0, err)
        # The screen once still (the same twice in a row).
        reference = self.session.wait_screen(lambda shot: shot, "the screen")
        self.same_screen(self.picture("screen.png"), reference, "--screen")
        self.assertEqual(os.stat(token).st_mode & 0o777, 0o600)
        self.assertEqual(read(window_token), window_before)
        # Now without the chooser.
        rc, _, err = self.session.run([self.session.tools["grab"], "--monitor", "Meta-0", "-o", "monitor.png"], timeout=60)
        self.assertEqual(rc, 0, err)
        self.same_screen(self.picture("monitor.png"), reference, "--monitor Meta-0")
        rc, _, err = self.session.run([self.session.tools["grab"], "--region", "30,40,400x300", "-o", "region.png"], timeout=60)
        self.assertEqual(rc, 0, err)
        self.assertEqual(ImageChops.difference(self.picture("region.png"), reference.crop((30, 40, 430, 340))).getbbox(), None)
        rc, _, err = self.session.run([self.session.tools["grab"], "--region", "1180,700,200x200", "-o", "clipped.png"], timeout=60)
        self.assertEqual(rc, 0, err)
        self.assertIn("reaches past the monitors; grabbing 1180,700,100x100", err)
        self.assertEqual(ImageChops.difference(self.picture("clipped.png"), reference.crop((1180, 700, 1280, 800))).getbbox(), None)
        rc, _, err = self.session.run([self.session.tools["grab"], "--monitor", "HDMI-9", "-o", "none.png"], timeout=60)
        self.assertEqual(rc, 4, err)
        self.assertIn("the monitors are: Meta-0", err)
        self.assertFalse(os.path.exists(os.path.join(self.session.work, "none.png")))

    def test_7_screen_chooser_cancelled_drops_a_token_the_portal_did_not_take(self):
        token = os.path.join(self.session.config, "Vantix", "screencast-monitor-token")
        os.makedirs(os.path.dirname(token), exist_ok=True)
        with open(token, "w") as f:
            f.write("not-a-token-of-this-portal\n")
        for path in (os.path.dirname(token), token):
            os.chown(path, self.session.uid, self.session.gid)
        # GNOME's portal refuses a token it does not know: the token is dropped, the chooser opens.
        proc = self.start_grab("--screen", "-o", "cancelled.png")
        chooser = self.wait_chooser(find=find_monitor_chooser)
        self.session.click_until(chooser["cancel"], lambda shot: not find_monitor_chooser(shot), "the chooser gone after Cancel")
        rc, _, err = self.finish(proc)
        self.assertEqual(rc, 8, err)
        self.assertEqual(len(err.strip().splitlines()), 1, err)
        self.assertFalse(os.path.exists(os.path.join(self.session.work, "cancelled.png")))
        self.assertFalse(os.path.exists(token))

    def test_8_check_says_what_a_grab_then_does(self):
        rc, out, err = self.session.run([self.session.tools["grab"], "--check", "--json"], timeout=60)
        self.assertEqual(rc, 0, err)  # a window grab works here: through the chooser (test 1)
        report = json.loads(out)
        self.assertEqual(report["backend"], "portal")
        self.assertRegex(report["desktop"], r"^GNOME Shell \d+")
        caps = {k: v["state"] for k, v in report["capabilities"].items()}
        self.assertEqual(caps, {"list": "not-here", "window grab": "works", "move": "not-here", "screen grab": "after-step",
                                "pick": caps["pick"], "clipboard": "not-here", "alpha": "not-here", "pointer": "not-here"})
        # This session has no XWayland: nothing to list, and nothing serves a clipboard.
        rc, _, err = self.session.run([self.session.tools["grab"], "--list"], timeout=60)
        self.assertEqual(rc, 3, err)
        rc, _, err = self.session.run([self.session.tools["grab"], "--pick-again", "--clipboard"], timeout=60)
        self.assertNotEqual(rc, 0, err)
        # The window shared in test 1 again, with --alpha: said as --check says it, and the picture opaque.
        rc, _, err = self.session.run([self.session.tools["grab"], "--pick-again", "--alpha", "-o", "alpha.png"], timeout=60)
        self.assertEqual(rc, 0, err)
        self.assertIn(report["capabilities"]["alpha"]["why"], err)
        with Image.open(os.path.join(self.session.work, "alpha.png")) as picture:
            self.assertEqual(picture.mode, "RGB")
        # A script's options here too: a name template, --exec with the picture's variables, lossless WebP.
        command = 'printf "%s|%sx%s" "$VANTIX_FILE" "$VANTIX_WIDTH" "$VANTIX_HEIGHT" > exec.txt'
        rc, out, err = self.session.run([self.session.tools["grab"], "--pick-again", "-o", "{w}x{h}-{n}.webp", "--exec", command],
                                        timeout=60)
        self.assertEqual(rc, 0, err)
        name = out.decode().strip()
        with Image.open(os.path.join(self.session.work, name)) as picture:
            self.assertEqual(name, "%dx%d-1.webp" % picture.size)
            check_pattern(self, picture.convert("RGB"))
        with open(os.path.join(self.session.work, "exec.txt")) as f:
            self.assertEqual(f.read(), "%s|%dx%d" % ((name,) + picture.size))


def window_box(session, title):
    """A box on the screen that holds the X11 window named `title` (Vantix runs on GNOME's
    XWayland), or None. Only a box to look in, and the searches below count their lines from its
    bottom: what X11 tells of a window's place in GNOME includes the frame's invisible borders on
    GNOME 48 and lies 38 px below the window's top on GNOME 43, so the box reaches 60 px higher."""
    rc, out, _ = session.run(["xdotool", "search", "--name", "^%s$" % title, "getwindowgeometry", "--shell"], timeout=60)
    if rc != 0:
        return None
    g = dict(line.split("=", 1) for line in out.decode().split() if "=" in line)
    x, y = max(0, int(g["X"])), max(0, int(g["Y"]) - 60)
    return x, y, int(g["X"]) + int(g["WIDTH"]) - x, int(g["Y"]) + int(g["HEIGHT"]) - y


def shown_window(session, title):
    """Whether an X11 window named `title` is on the screen (mapped)."""
    rc, _, _ = session.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % title], timeout=60)
    return rc == 0


def dark(p):
    return sum(p) < 300  # text, not the grey of a disabled button or a window's edge


def chosen(p):
    return p[2] - p[0] > 100 and not dark(p)  # the blue band of a chosen row


def text_lines(shot, box, x0, x1, mark=dark):
    """The lines of dark text (or of what `mark` takes) in `box` between the columns x0 and x1,
    top to bottom, each as its first and last row (a window's edge, one or two rows, is no line)."""
    x, y, w, h = box
    px = shot.load()
    lines, inside = [], False
    for yy in range(y, min(y + h, shot.size[1])):
        on = any(mark(px[xx, yy]) for xx in range(x0, x1))
        if on and not inside:
            lines.append([yy, yy])
        if on:
            lines[-1][1] = yy
        inside = on
    return [l for l in lines if l[1] - l[0] >= 4]


def words(shot, line, x0, x1):
    """The middles of the words (runs of columns with dark text, split at wider gaps) on a line."""
    px = shot.load()
    cols = [xx for xx in range(x0, x1) if any(dark(px[xx, yy]) for yy in range(line[0], line[1] + 1))]
    runs = []
    for xx in cols:
        if runs and xx - runs[-1][1] <= 12:
            runs[-1][1] = xx
        else:
            runs.append([xx, xx])
    return [((a + b) // 2, (line[0] + line[1]) // 2) for a, b in runs]


def capture_window_button(session, shot):
    """Vantix's toolbar button Capture Window: the first picture of the first band of coloured
    pixels on the left of Vantix's main window (maximised and on top), a band of a toolbar's
    height (not the pattern window that Vantix covers once it is drawn)."""
    box = window_box(session, CAPTION)
    if not box:
        return None
    x, y, w, h = box
    px = shot.load()
    rows = [yy for yy in range(y, min(y + h, shot.size[1])) if any(max(px[xx, yy]) - min(px[xx, yy]) > 100 for xx in range(x, x + w // 3))]
    if not rows:
        return None
    top = bottom = rows[0]
    while bottom + 1 in rows:
        bottom += 1
    if bottom - top > 40:
        return None
    buttons = toolbar_buttons(shot, x, top, w // 3, band=(0, bottom - top + 1))
    return buttons[0] if buttons else None


def dialog_row(session, shot, from_bottom=2):
    """The screen place of a row of Capture Window's list, chosen or not, counted from the bottom:
    2, the row that opens the desktop's chooser, above the last row, "Pick a window on the
    screen…" (1); no other X11 program runs, "The window shared last time", once there, stands
    above them, and the dialog opens with the row chosen last time."""
    box = window_box(session, "Capture Window")
    if not box:
        return None
    x, _, w, _ = box
    # Text and the chosen row's band apart: the band of a row chosen above touches the next line.
    lines = text_lines(shot, box, x + w // 4, x + 3 * w // 4) + text_lines(shot, box, x + w // 4, x + 3 * w // 4, chosen)
    if len(lines) < 2:
        return None
    lines = sorted({(l[0] + l[1]) // 2: l for l in lines}.values(), key=lambda l: l[0] + l[1])
    if len(lines) < from_bottom + 1:
        return None
    line = lines[-from_bottom]
    return x + w // 2, (line[0] + line[1]) // 2


def row_chosen(shot, row):
    """The row at `row` (its middle) is the chosen one: blue left of its title."""
    return any(chosen(p) for p in (shot.getpixel((row[0] - dx, row[1])) for dx in range(0, 250, 10)))


def row_unchosen(session, shot, row):
    """The row at `row` is plainly not chosen, in a dialog that nothing covers: its title dark on
    white, no blue band, and no Confirmation open (the dialog's list was refreshed)."""
    px = shot.load()
    title = any(dark(px[row[0] + dx, row[1] + dy]) for dx in range(-150, 150) for dy in (-2, 0, 2))
    return title and not row_chosen(shot, row) and not window_box(session, "Confirmation")


def capture_button(session, shot, row):
    """CAPTURE, once the row at height `row` is chosen (its text is then no longer dark, and
    CAPTURE's is): the right-hand word of the lowest line of two words above the row, OK and
    CAPTURE (the heading and a row "The window shared last time" may stand between)."""
    box = window_box(session, "Capture Window")
    if not box:
        return None
    x, _, w, _ = box
    # Words in the dialog's middle only: the title's buttons and a row's focus ring lie outside.
    for line in reversed([l for l in text_lines(shot, box, x + w // 4, x + 3 * w // 4) if l[1] < row - 4]):
        found = words(shot, line, x + w // 4, x + 3 * w // 4)
        if len(found) == 2:
            return found[-1]
    return None


def chooser_with_rows(shot):
    """The chooser once it lists both windows, the pattern's and Vantix's main window."""
    found = gs.find_chooser(shot)
    return found if found and len(found["rows"]) >= 2 else None


def confirmation_yes(session, shot):
    """Yes in the Confirmation: the right-hand of the two buttons on its lowest line of text."""
    box = window_box(session, "Confirmation")
    if not box:
        return None
    x, _, w, _ = box
    lines = text_lines(shot, box, x, x + w)
    found = words(shot, lines[-1], x, x + w) if lines else []
    return found[-1] if len(found) == 2 else None


def capture_row(test, s, from_bottom, after, what):
    """Opens Capture Window, chooses its row `from_bottom` (see dialog_row) and presses CAPTURE,
    until after(screen) gives something, which it returns. Clicks, not keys: keys typed through
    mutter's virtual keyboard do not reach XWayland's windows on GNOME 48. Each place is found on
    the screen (twice in the same place: the window has ended its opening animation) before it is
    clicked."""
    s.click_until(s.wait_screen(lambda shot: capture_window_button(s, shot), "Vantix's toolbar"),
                  lambda shot: window_box(s, "Capture Window"), "the Capture Window dialog")
    # The dialog refreshes its list every 30 s, which leaves no row chosen (and CAPTURE then does
    # nothing): a user who sees the row no longer chosen chooses it again.
    for _ in range(3):
        row = s.wait_screen(lambda shot: dialog_row(s, shot, from_bottom), "the Capture Window dialog's rows")
        s.click_until(row, lambda shot: row_chosen(shot, row), "the row chosen")
        capture = s.wait_screen(lambda shot: capture_button(s, shot, row[1]), "the Capture Window dialog's CAPTURE")
        # (Not while the dialog has left the screen: the desktop behind it is dark too.)
        shown = s.click_until(capture, lambda shot: after(shot) or (row_unchosen(s, shot, row) and shown_window(s, "Capture Window")
                                                                     and "unchosen"), what)
        if shown != "unchosen":
            return shown
        sys.stderr.write("the Capture Window dialog's list was refreshed before CAPTURE: choosing the row again\n")
    test.fail("the Capture Window dialog's row was no longer chosen after CAPTURE three times; " + s.keep("CAPTURE"))


def vantix_session():
    """GNOME with XWayland, the pattern window and Vantix itself (its Wayland notice already seen)."""
    s = gs.GnomeSession({"vantix": VANTIX, "pw_frame": PW_FRAME}, xwayland=True)
    try:
        os.makedirs(os.path.join(s.config, "Vantix"))
        with open(os.path.join(s.config, "Vantix", "Vantix.conf"), "w") as f:
            f.write("WaylandNoticeShown=1\n")
        subprocess.run(["chown", "-R", "%d:%d" % (s.uid, s.gid), s.config], check=True)
        s.start_pattern("P")  # the shortest title in the chooser: Vantix's windows are listed too
        s.wait_screen(gs.pattern_shown, "the pattern window", steady=False)
        app = s.popen([s.tools["vantix"]], log="vantix.log")
        s.procs.append(app)
    except BaseException:
        s.close()
        raise
    return s, app


@unittest.skipIf(gs.available() or not shutil.which("Xwayland"), gs.available() or "Xwayland is not installed")
class PortalDialog(unittest.TestCase):
    """Vantix itself (an X11 program through GNOME's XWayland): the Capture Window dialog's row for
    the desktop's chooser, confirmed, the chooser's Share; the working picture is the window less
    its first three columns. Then the chooser cancelled: the picture stays, no message."""

    @classmethod
    def setUpClass(cls):
        cls.session, cls.app = vantix_session()

    @classmethod
    def tearDownClass(cls):
        cls.session.close()

    def capture_through_dialog(self):
        s = self.session
        capture_row(self, s, 2, lambda shot: confirmation_yes(s, shot), "the Confirmation")
        yes = s.wait_screen(lambda shot: confirmation_yes(s, shot), "the Confirmation's Yes")
        s.click_until(yes, lambda shot: not window_box(s, "Confirmation"), "the Confirmation gone after Yes")
        return s.wait_screen(chooser_with_rows, "the portal's chooser", timeout=90)

    def test_1_share_then_cancel(self):
        temp = os.path.join(self.session.work, "temp.bmp")
        chooser = self.capture_through_dialog()
        ours = min(chooser["rows"], key=lambda r: r["text"])["at"]
        share(self.session, chooser, ours)
        picture = wait_for(lambda: read_picture(temp), timeout=60, step=0.1)
        self.assertIsNotNone(picture, "no working picture in %s" % temp)
        # The window less its first three columns: the pattern shifted by three.
        self.assertEqual(picture.size[0], WIDTH - 3)
        top = picture.size[1] - HEIGHT
        px = picture.load()
        bad = [(x, y) for y in range(HEIGHT) for x in range(WIDTH - 3) if px[x, top + y] != gs.pattern_colour(x + 3, y)]
        self.assertEqual(bad[:5], [], "%d pixels differ from the pattern" % len(bad))

        with open(temp, "rb") as f:
            before = f.read()
        chooser = self.capture_through_dialog()
        self.session.click_until(chooser["cancel"], lambda shot: not gs.find_chooser(shot), "the chooser gone after Cancel")
        time.sleep(1.5)  # time for a message box, which must not come
        with open(temp, "rb") as f:
            self.assertEqual(f.read(), before)
        self.assertIsNone(self.app.poll(), "Vantix ended")
        # No message box: the main window is the only window of Vantix.
        rc, out, _ = self.session.run(["xdotool", "search", "--onlyvisible", "--name", "^Vantix$"], timeout=60)
        if rc == 0:
            self.fail("a message box is open; " + self.session.keep("message box"))


def read_picture(path):
    """The picture in `path` once it is there whole, else None."""
    try:
        picture = Image.open(path)
        picture.load()
        return picture.convert("RGB")
    except (OSError, SyntaxError):
        return None


if __name__ == "__main__":
    unittest.main()
