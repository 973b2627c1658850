"""GNOME on Wayland through the desktop portal: vantix-grab --pick shares a native GTK window in
GNOME's own chooser (the test clicks its row and Share), the picture holds the window's pattern
exactly, the stored restore token skips the chooser, a closed chooser keeps the old picture."""
import os
import subprocess
import time
import unittest

from PIL import Image

import gnome_session as gs

GRAB = os.environ.get("VANTIX_GRAB", os.path.join(os.path.dirname(__file__), "../../build/grab/vantix-grab"))
PW_FRAME = os.environ.get("VANTIX_PW_FRAME", os.path.join(os.path.dirname(__file__), "../../build/tests/vx_pw_frame"))
WIDTH, HEIGHT = 300, 200  # the pattern's drawing area


def check_pattern(test, picture):
    """The drawing area is the bottom of the picture, across its whole width (GTK's own title bar
    above it): each of its pixels is the pattern's."""
    test.assertEqual(picture.size[0], WIDTH)
    test.assertGreater(picture.size[1], HEIGHT)
    top = picture.size[1] - HEIGHT
    px = picture.load()
    bad = [(x, y) for y in range(HEIGHT) for x in range(WIDTH) if px[x, top + y] != gs.pattern_colour(x, y)]
    test.assertEqual(bad[:5], [], "%d pixels differ from the pattern" % len(bad))


@unittest.skipIf(gs.available(), gs.available())
class PortalGrab(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = gs.GnomeSession({"grab": GRAB, "pw_frame": PW_FRAME})
        cls.session.start_pattern("Pattern window")
        time.sleep(1.5)  # mapped and drawn

    @classmethod
    def tearDownClass(cls):
        cls.session.close()

    def start_grab(self, *args):
        return self.session.popen([self.session.tools["grab"]] + list(args), stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def wait_chooser(self, timeout=10):
        # Found twice in the same place: the dialog has ended its opening animation.
        end, last = time.time() + timeout, None
        while time.time() < end:
            found = gs.find_chooser(self.session.screenshot())
            if found and found["row"] and found == last:
                return found
            last = found
            time.sleep(0.3)
        self.fail("the portal's chooser did not appear")

    def finish(self, proc, timeout=20):
        out, err = proc.communicate(timeout=timeout)
        return proc.returncode, out.decode(), err.decode(errors="replace")

    def picture(self, name):
        return Image.open(os.path.join(self.session.work, name)).convert("RGB")

    def test_1_pick_then_again_without_chooser(self):
        proc = self.start_grab("--pick", "-o", "pick.png")
        chooser = self.wait_chooser()
        self.session.click(chooser["row"], chooser["share"])
        rc, _, err = self.finish(proc)
        self.assertEqual(rc, 0, err)
        check_pattern(self, self.picture("pick.png"))
        self.assertTrue(os.path.exists(os.path.join(self.session.config, "Vantix", "screencast-token")))

        # The window shared last time: GNOME 43 restores it from the token, no chooser opens.
        rc, _, err = self.session.run([self.session.tools["grab"], "--pick-again", "-o", "again.png"], timeout=15)
        self.assertEqual(rc, 0, err)
        check_pattern(self, self.picture("again.png"))

    def test_2_cancel_keeps_the_picture(self):
        target = os.path.join(self.session.work, "kept.png")
        with open(target, "wb") as f:
            f.write(b"earlier picture")
        os.chown(target, self.session.uid, self.session.gid)
        proc = self.start_grab("--pick", "-o", "kept.png")
        chooser = self.wait_chooser()
        self.session.click(chooser["cancel"])
        rc, _, err = self.finish(proc)
        self.assertEqual(rc, 8, err)
        self.assertIn("no window was shared", err)
        with open(target, "rb") as f:
            self.assertEqual(f.read(), b"earlier picture")

    def test_3_list_names_pick(self):
        # This GNOME runs without XWayland: there is no X11 window to list, and the message says
        # how a native window is grabbed.
        rc, out, err = self.session.run([self.session.tools["grab"], "--list"], timeout=15)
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
            end = time.time() + 5
            while not os.path.exists(bus) and time.time() < end:
                time.sleep(0.05)
            rc, _, err = self.session.run([self.session.tools["grab"], "--pick", "-o", "none.png"], timeout=30,
                                          env={"DBUS_SESSION_BUS_ADDRESS": "unix:path=" + bus})
        finally:
            daemon.terminate()
            daemon.wait()
        self.assertEqual(rc, 7, err)
        self.assertIn("no desktop portal", err)
        self.assertFalse(os.path.exists(os.path.join(self.session.work, "none.png")))


if __name__ == "__main__":
    unittest.main()
