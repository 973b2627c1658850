"""GNOME's screenshot UI through the desktop portal (its interactive Screenshot): vantix-grab --select
opens it, the test plays the user there, and the picture written is checked against what is known
of what was taken (the pattern window's cells; the screen as mutter's own screen cast shows it);
a cancel writes nothing (status 8). GNOME 43's portal shows a dialog of its own (the whole screen,
the current window or an area; then "Share this screenshot with the requesting application?"),
GNOME 48 the shell's screenshot UI (a selection, the screen or a window, then its capture button)."""
import os
import shutil
import signal
import unittest

from PIL import Image, ImageChops

import gnome_session as gs
import test_portal as tp
from test_portal import WIDTH, HEIGHT

BLUE = (53, 132, 228)  # a suggested button's blue (GNOME 43's dialog)


def near(p, colour, tolerance=8):
    return all(abs(a - b) <= tolerance for a, b in zip(p, colour))


def find_dialog(shot):
    """GNOME 43's screenshot dialog: its suggested button at the top right ("Take Screenshot" in
    the first step, the narrower "Share" in the second), with the places the test clicks, all found
    from that button's right edge and middle (the dialog's layout is fixed); or None."""
    w, h = shot.size
    px = shot.load()
    hits = [(x, y) for y in range(40, h, 2) for x in range(w // 2, w, 2) if near(px[x, y], BLUE)]
    if len(hits) < 20:
        return None
    top = min(p[1] for p in hits)
    hits = [p for p in hits if p[1] < top + 40]
    xs, ys = [p[0] for p in hits], [p[1] for p in hits]
    right, middle = max(xs), (min(ys) + max(ys)) // 2
    return {"step": "options" if max(xs) - min(xs) > 120 else "share", "button": ((min(xs) + right) // 2, middle),
            "cancel": (right - 443, middle), "screen": (right - 440, middle + 86), "window": (right - 440, middle + 124)}


def find_pattern(picture, skipped=0):
    """The top-left corner of the pattern's 300 x 200 cells in `picture` (the first red pixel from
    which all of them are there exactly: GNOME 48's notification of a screenshot shows a small copy
    above), or None. `skipped`: the pattern's first columns are not in the picture (Capture Window
    leaves three out)."""
    px = picture.load()
    w, h = picture.size
    for y in range(h - HEIGHT + 1):
        for x in range(w - WIDTH + skipped + 1):
            if px[x, y] == gs.COLOURS[0] and all(px[x + dx, y + dy] == gs.pattern_colour(dx + skipped, dy)
                                                 for dy in range(HEIGHT) for dx in range(WIDTH - skipped)):
                return x, y
    return None


PANEL = (46, 46, 51)    # GNOME 48's screenshot UI: its panel at the bottom of the screen
MODE_ON = (65, 65, 72)  # the panel's button of the mode chosen


def find_shell_ui(shot):
    """GNOME 48's screenshot UI (the shell's): the places of its panel's buttons (the modes
    Selection, Screen and Window, the capture button), found from the panel's extent; or None."""
    w, h = shot.size
    px = shot.load()
    hits = [(x, y) for y in range(h // 2, h, 3) for x in range(0, w, 3) if px[x, y] == PANEL]
    if len(hits) < 500:
        return None
    left, right, top = min(p[0] for p in hits), max(p[0] for p in hits), min(p[1] for p in hits)
    middle = (left + right) // 2
    if top + 131 >= h or px[middle, top + 131] != (255, 255, 255):
        return None
    return {"kind": "shell", "selection": (middle - 103, top + 57), "screen": (middle, top + 57), "window": (middle + 103, top + 57),
            "capture": (middle, top + 131), "top": top}


def find_ui(shot):
    """Whichever screenshot UI GNOME shows: the shell's (GNOME 48 on) or the portal's own dialog
    (GNOME 43: in its first step, or showing the picture to share); or None."""
    shell = find_shell_ui(shot)
    if shell:
        return shell
    dialog = find_dialog(shot)
    if dialog:
        dialog["kind"] = "dialog"
    return dialog


def wait_ui(session, step="options"):
    """GNOME's screenshot UI, once it stands still (the dialog at `step`). The first request of a
    session starts the portal's back end: its UI takes a while."""
    return session.wait_screen(lambda shot: (lambda u: u if u and (u["kind"] == "shell" or u["step"] == step) else None)(find_ui(shot)),
                               "GNOME's screenshot UI (%s)" % step, timeout=90)


def take(s, choice):
    """Plays the user in GNOME's screenshot UI: `choice` is "window" (the pattern window: GNOME 43's
    current window; on GNOME 48 its picture clicked in the window mode) or "screen" (the whole
    screen); then the capture (GNOME 43: Take Screenshot, then Share)."""
    ui = wait_ui(s)
    place = ui[choice]
    if ui["kind"] == "shell":
        s.click_until(place, lambda shot: shot.getpixel((place[0], ui["top"] + 27)) == MODE_ON, "the mode %s chosen" % choice)
        if choice == "window":
            # The windows' pictures laid out; the one clicked is framed in blue.
            def framed(shot):
                px = shot.load()
                hits = [(x, y) for y in range(0, ui["top"], 3) for x in range(0, shot.size[0], 3) if near(px[x, y], BLUE)]
                return hits and (sum(p[0] for p in hits) // len(hits), sum(p[1] for p in hits) // len(hits))
            s.click_until(s.wait_screen(framed, "the pattern window's picture framed"), framed, "the pattern window chosen")
        s.click_until(ui["capture"], lambda shot: not find_ui(shot), "the screenshot UI gone after its capture button")
        return
    # The radio button chosen is blue around its white middle.
    s.click_until(place, lambda shot: near(shot.getpixel((place[0] - 6, place[1])), BLUE, 40), "the choice %s marked" % choice)
    s.click_until(ui["button"], lambda shot: (lambda d: d and d["step"] == "share")(find_dialog(shot)), "the screenshot's preview")
    share = wait_ui(s, "share")
    s.click_until(share["button"], lambda shot: not find_ui(shot), "the dialog gone after Share")


@unittest.skipIf(gs.available(), gs.available())
class PortalPick(tp.PatternSession):
    ui = "the screenshot UI"
    ui_shown = staticmethod(find_ui)

    def path(self, name):
        return os.path.join(self.session.work, name)

    def test_1_window(self):
        proc = self.start_grab("--select-window", "-v", "-o", "window.png")
        take(self.session, "window")
        rc, _, err = self.finish(proc)
        self.assertEqual(rc, 0, err)
        self.assertIn("from the desktop's screenshot UI", err)
        picture = Image.open(self.path("window.png")).convert("RGB")
        # The window alone (its title bar above the pattern), not the screen.
        self.assertLess(picture.size[0], 400, picture.size)
        if not find_pattern(picture):
            self.session.seen.append(("picture-written", picture))
            self.fail("the pattern is not whole in the picture; " + self.session.keep("window"))
        # GNOME writes into the Pictures folder (here, without one, the home): GNOME 43 Screenshot.png,
        # GNOME 48 Screenshots/Screenshot From ….png; files among the user's, which stay.
        kept = [n for d in (self.session.home, os.path.join(self.session.home, "Screenshots")) if os.path.isdir(d)
                for n in os.listdir(d) if n.endswith(".png")]
        self.assertTrue(kept, os.listdir(self.session.home))

    def test_2_screen(self):
        proc = self.start_grab("--select", "-o", "screen.png")
        take(self.session, "screen")
        rc, _, err = self.finish(proc)
        self.assertEqual(rc, 0, err)
        picture = Image.open(self.path("screen.png")).convert("RGB")
        reference = self.session.wait_screen(lambda shot: shot, "the screen")
        self.assertEqual(picture.size, reference.size)
        # From the pattern's top down, across the screen: above it GNOME's clock turns, GNOME 48
        # shows its notification of the screenshot, and the window's title bar is drawn inactive
        # while GNOME 43's dialog has the focus.
        at = find_pattern(reference)
        self.assertIsNotNone(at)
        if find_pattern(picture) != at:
            self.session.seen.append(("picture-written", picture))
            self.fail("the pattern is not whole where the screen shows it, at %s; %s" % (at, self.session.keep("screen")))
        box = (0, at[1], picture.size[0], picture.size[1])
        differ = ImageChops.difference(picture.crop(box), reference.crop(box)).getbbox()
        if differ:
            self.session.seen.append(("picture-written", picture))
            self.fail("the picture differs from the screen in %s; %s" % (differ, self.session.keep("screen")))

    def test_3_escape_cancels(self):
        target = self.path("kept.png")
        with open(target, "wb") as f:
            f.write(b"earlier picture")
        os.chown(target, self.session.uid, self.session.gid)
        proc = self.start_grab("--select", "-o", "kept.png")
        wait_ui(self.session)
        self.session.key(0xff1b)
        self.session.wait_screen(lambda shot: not find_ui(shot), "the screenshot UI gone after Escape", steady=False)
        rc, _, err = self.finish(proc)
        self.assertEqual(rc, 8, err)
        self.assertEqual(len(err.strip().splitlines()), 1, err)
        with open(target, "rb") as f:
            self.assertEqual(f.read(), b"earlier picture")

    def test_4_check(self):
        rc, out, err = self.session.run([self.session.tools["grab"], "--check"], timeout=60)
        self.assertIn("pick: works (through the desktop's screenshot UI", out.decode(), err)

    def test_9_portal_gone(self):
        # The portal ends while the user is choosing: the wait ends with it (the portal is started
        # anew by the next request).
        proc = self.start_grab("--select", "-o", "gone.png")
        wait_ui(self.session)
        portal = [pid for pid in gs.user_processes(self.session.run_dir) if cmdline(pid) == "/usr/libexec/xdg-desktop-portal"]
        self.assertEqual(len(portal), 1, portal)
        os.kill(portal[0], signal.SIGKILL)
        rc, _, err = self.finish(proc)
        self.assertEqual(rc, 7, err)
        self.assertIn("the desktop portal left the session bus", err)
        self.assertFalse(os.path.exists(self.path("gone.png")))
        # The back end's UI, which may outlive its portal, is closed.
        if find_ui(self.session.screenshot()):
            self.session.key(0xff1b)
        self.session.wait_screen(lambda shot: not find_ui(shot), "the screenshot UI gone", steady=False)


def cmdline(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return f.read().split(b"\0")[0].decode(errors="replace")
    except OSError:
        return ""


@unittest.skipIf(gs.available() or not shutil.which("Xwayland"), gs.available() or "Xwayland is not installed")
class PortalPickDialog(unittest.TestCase):
    """Vantix itself (X11, through XWayland): Capture Window's last row, "Pick a window on the
    screen…", opens GNOME's screenshot UI; the window taken there goes through the confirmation
    and the usual capture: the working picture is GNOME's picture less its first three columns."""

    @classmethod
    def setUpClass(cls):
        cls.session, cls.app = tp.vantix_session()

    @classmethod
    def tearDownClass(cls):
        cls.session.close()

    def test_1_row_picks_a_window(self):
        s = self.session
        temp = os.path.join(s.work, "temp.bmp")
        tp.capture_row(self, s, 1, lambda shot: (lambda u: u and (u["kind"] == "shell" or u["step"] == "options"))(find_ui(shot)),
                       "GNOME's screenshot UI")
        take(s, "window")
        yes = s.wait_screen(lambda shot: tp.confirmation_yes(s, shot), "the Confirmation's Yes")
        s.click_until(yes, lambda shot: not tp.window_box(s, "Confirmation"), "the Confirmation gone after Yes")
        picture = tp.wait_for(lambda: tp.read_picture(temp), timeout=60, step=0.1)
        self.assertIsNotNone(picture, "no working picture in %s" % temp)
        self.assertLess(picture.size[0], 400, picture.size)
        # Capture Window leaves the picture's first three columns out: the pattern's, or those of
        # the margin around the window where GNOME 43's "Include the window border" is on.
        if not (find_pattern(picture, skipped=3) or find_pattern(picture)):
            s.seen.append(("picture-written", picture))
            self.fail("the pattern is not in the picture; " + s.keep("dialog pick"))
        self.assertIsNone(self.app.poll(), "Vantix ended")


if __name__ == "__main__":
    unittest.main()
