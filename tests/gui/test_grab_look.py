"""vantix-grab --alpha, --shadow and --pointer under Xvfb: an ARGB client with transparent rounded
corners and a half-transparent band, under openbox with picom (which keeps every window's own
pixels): the corners' alpha 0 and the band's the client's, its colours the client's pattern, the
frame opaque as the screen shows it; a GTK window's own shadow margin with --shadow; the pointer's
picture where the pointer is. Without a compositor, and for what a desktop cannot give, a sentence
and the picture without it. Every PNG read back by ImageMagick (libpng) and checked by pngcheck."""
import os
import subprocess
import time
import unittest

from PIL import Image

from test_capture import CLIENT
from test_grab import GrabSteps
from vxharness import SessionTest, XSession, desktop_available, wait_for

HERE = os.path.dirname(os.path.abspath(__file__))


def pattern(x, y):
    return ((x * 5) % 256, (y * 3) % 256, (x + y) % 256)


def client_alpha(x, y, w, h):
    """The test client's -T alpha: quarter circles of radius 12 in the corners transparent, rows
    80 to 99 half transparent."""
    cx = 12 if x < 12 else w - 13 if x >= w - 12 else x
    cy = 12 if y < 12 else h - 13 if y >= h - 12 else y
    if (cx != x or cy != y) and (x - cx) ** 2 + (y - cy) ** 2 > 144:
        return 0
    return 128 if 80 <= y < 100 else 255


class LookSteps(GrabSteps):
    def rgba(self, path):
        """The picture as libpng reads it (through ImageMagick), after pngcheck."""
        check = subprocess.run(["pngcheck", path], stdout=subprocess.PIPE)
        self.assertEqual(check.returncode, 0, check.stdout)
        size = subprocess.run(["identify", "-format", "%w %h", path], stdout=subprocess.PIPE, check=True).stdout.split()
        raw = subprocess.run(["convert", path, "-depth", "8", "rgba:-"], stdout=subprocess.PIPE, check=True).stdout
        return Image.frombytes("RGBA", (int(size[0]), int(size[1])), raw)

    def argb_target(self, title, x=200, y=150):
        proc = subprocess.Popen([CLIENT, "-A", "-T", "-t", title, "-g", "300x200+%d+%d" % (x, y)], env=self.x.env,
                                stdout=subprocess.PIPE)
        self.addCleanup(lambda: (proc.kill(), proc.wait(), proc.stdout.close()))
        wid = int(proc.stdout.readline())
        self.x.wait_window(title)
        time.sleep(0.5)
        return wid


@unittest.skipUnless(desktop_available("openbox+picom"), "picom is not installed")
class CompositedLookTest(LookSteps, SessionTest):
    @classmethod
    def setUpClass(cls):
        cls.x = XSession(wm="openbox+picom")

    def check_client(self, picture, left, top):
        """The client's pixels in `picture` from (left, top): its alpha and its pattern's colours
        (taken back from the premultiplied form: within two levels where alpha is 128)."""
        px = picture.load()
        bad = []
        for y in range(200):
            for x in range(300):
                r, g, b, a = px[left + x, top + y]
                want = client_alpha(x, y, 300, 200)
                if a != want or (a and max(abs(p - q) for p, q in zip((r, g, b), pattern(x, y))) > (0 if a == 255 else 2)):
                    bad.append((x, y, (r, g, b, a), pattern(x, y) + (want,)))
        self.assertEqual(bad[:5], [], "%d pixels differ from the client's own" % len(bad))

    def test_alpha_of_an_argb_window_with_and_without_its_frame(self):
        wid = self.argb_target("Translucent")
        path = os.path.join(self.tmp, "client.png")
        out = self.grab("--title", "^Translucent$", "--alpha", "--no-frame", "-o", path)
        self.assertEqual((out.returncode, out.stderr), (0, b""))
        self.check_client(self.rgba(path), 0, 0)
        # With its frame: the frame as the screen shows it (opaque), the client's own alpha inside.
        path = os.path.join(self.tmp, "framed.png")
        out = self.grab("--title", "^Translucent$", "--alpha", "-o", path)
        self.assertEqual((out.returncode, out.stderr), (0, b""))
        picture = self.rgba(path)
        cx, cy, _, _ = self.x.geometry(wid)
        left, right, top, bottom = [int(v) for v in self.x.run(["xprop", "-id", str(wid), "_NET_FRAME_EXTENTS"]).decode().split("=")[1].split(",")]
        self.assertEqual(picture.size, (300 + left + right, 200 + top + bottom))
        self.check_client(picture, left, top)
        shot = self.x.screenshot().crop((cx - left, cy - top, cx + 300 + right, cy))
        title = picture.crop((0, 0, picture.size[0], top))
        self.assertEqual(title.getextrema()[3], (255, 255), "the frame is opaque")
        self.assertEqual(list(title.convert("RGB").getdata()), list(shot.getdata()))
        # WebP keeps the alpha too, exactly.
        path = os.path.join(self.tmp, "client.webp")
        out = self.grab("--title", "^Translucent$", "--alpha", "--no-frame", "-o", path)
        self.assertEqual(out.returncode, 0, out.stderr)
        back = os.path.join(self.tmp, "back.png")
        subprocess.run(["dwebp", "-quiet", path, "-o", back], check=True)
        self.check_client(Image.open(back).convert("RGBA"), 0, 0)

    def test_opaque_window_shadow_margin_and_refusals(self):
        self.target("-t", "Opaque", "-g", "300x200+100+100")
        path = os.path.join(self.tmp, "opaque.png")
        out = self.grab("--title", "^Opaque$", "--alpha", "--shadow", "-o", path)
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertIn(b"--alpha: the window has no alpha channel", out.stderr)
        self.assertIn(b"--shadow: the window manager's compositor draws this window's shadow", out.stderr)
        self.assertEqual(self.rgba(path).getextrema()[3], (255, 255))
        for args in (["-o", "x.jpg"], ["-o", "x.bmp"], ["-o", "x.gif"]):
            out = self.grab("--title", "^Opaque$", "--alpha", *args)
            self.assertEqual(out.returncode, 2)
            self.assertIn(b"hold no transparency", out.stderr)
        out = self.grab("--screen", "--alpha", "-o", "s.png")
        self.assertEqual(out.returncode, 2)

    def test_pointer_drawn_where_it_stands(self):
        self.target("-t", "Pointed", "-g", "300x200+100+100")
        self.x.xdotool("mousemove", 250, 200)
        time.sleep(0.3)
        plain, pointed = os.path.join(self.tmp, "plain.png"), os.path.join(self.tmp, "pointed.png")
        self.assertEqual(self.grab("--title", "^Pointed$", "-o", plain).returncode, 0)
        out = self.grab("--title", "^Pointed$", "--pointer", "-o", pointed)
        self.assertEqual((out.returncode, out.stderr), (0, b""))
        a, p = Image.open(plain).convert("RGB"), Image.open(pointed).convert("RGB")
        diff = [(x, y) for y in range(a.size[1]) for x in range(a.size[0]) if a.getpixel((x, y)) != p.getpixel((x, y))]
        self.assertTrue(diff, "the pointer is in the picture")
        # The hot spot of the arrow is its tip, at the pointer's place: the changed pixels start there.
        frame_x, frame_y = 100, 100
        xs, ys = [d[0] for d in diff], [d[1] for d in diff]
        tip = (250 - frame_x, 200 - frame_y)
        self.assertLessEqual(max(abs(min(xs) - tip[0]), abs(min(ys) - tip[1])), 2, (min(xs), min(ys), tip))
        self.assertLess(max(xs) - min(xs), 64)
        # The screen and a region too.
        out = self.grab("--region", "200,150,100x100", "--pointer", "-o", os.path.join(self.tmp, "r.png"))
        self.assertEqual((out.returncode, out.stderr), (0, b""))
        region = Image.open(os.path.join(self.tmp, "r.png")).convert("RGB")
        self.assertNotEqual(region.getpixel((51, 52)), self.x.screenshot().getpixel((251, 202)), "drawn over the screen")


@unittest.skipUnless(desktop_available("xfwm4"), "xfwm4 is not installed")
class CsdShadowTest(LookSteps, SessionTest):
    """xfwm4 with its compositor: GTK draws a client-side decorated window's shadow in a margin of
    its own window there (it announces _GTK_FRAME_EXTENTS), which --shadow takes."""

    @classmethod
    def setUpClass(cls):
        cls.x = XSession(wm="xfwm4")

    def test_shadow_of_a_client_side_decorated_window(self):
        title = "Shadowed"
        proc = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "headerbar.py"), title, "300", "200"], env=self.x.env,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (proc.kill(), proc.wait(), proc.stdout.close()))
        wid = int(proc.stdout.readline())
        time.sleep(1)
        margins = self.x.run(["xprop", "-id", str(wid), "_GTK_FRAME_EXTENTS"]).decode()
        if "=" not in margins:
            self.fail("GTK announced no shadow margin under a compositing manager that supports it")
        l, r, t, b = [int(v) for v in margins.split("=")[1].split(",")]
        _, _, cw, ch = self.x.geometry(wid)
        plain, shadowed = os.path.join(self.tmp, "plain.png"), os.path.join(self.tmp, "shadowed.png")
        self.assertEqual(self.grab("--title", "^" + title + "$", "--alpha", "-o", plain).returncode, 0)
        out = self.grab("--title", "^" + title + "$", "--shadow", "-o", shadowed)
        self.assertEqual((out.returncode, out.stderr), (0, b""))
        a, s = self.rgba(plain), self.rgba(shadowed)
        self.assertEqual(a.size, (cw - l - r, ch - t - b), "the window as seen, without its shadow")
        self.assertEqual(s.size, (cw, ch), "with the margin that holds its shadow")
        alpha = s.getchannel("A")
        edge = [alpha.getpixel((x, ch // 2)) for x in range(l)]
        self.assertTrue(0 in edge[:2] or min(edge) < 255, "the shadow's margin is transparent, at least partly")
        self.assertTrue(any(0 < v < 255 for v in edge), "the shadow is a soft edge: %s" % edge)
        self.assertEqual(s.crop((l, t, l + a.size[0], t + a.size[1])).tobytes(), a.tobytes(), "the window itself unchanged")


class PlainLookTest(LookSteps, SessionTest):
    """openbox without a compositor: X keeps no window's own pixels, so no alpha: said, opaque."""

    def test_alpha_without_a_compositor(self):
        self.argb_target("No compositor")
        path = os.path.join(self.tmp, "plain.png")
        out = self.grab("--title", "^No compositor$", "--alpha", "-o", path)
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertIn(b"--alpha: no compositing manager runs", out.stderr)
        self.assertEqual(Image.open(path).mode, "RGB")


if __name__ == "__main__":
    unittest.main()
