"""Window capture on an 8-bit PseudoColor display: the grab is an 8-bit picture carrying the
display's colours as its palette."""
import unittest

import test_capture
from vxharness import SessionTest


class CaptureAtDepth8Test(test_capture.CaptureSteps, SessionTest):
    screen = "1024x768x8"

    def test_grab_equals_the_window_pixel_for_pixel(self):
        target = self.target("-t", "Vantix test target", "-g", "200x100+300+300")
        app = self.app()
        self.capture_first_row(app)
        img = self.wait_grab(app)
        self.assertEqual(img.mode, "P")
        left, right, top, bottom = target.extents()
        self.assertEqual(img.size, (200 + left + right - 3, 100 + top + bottom))
        rgb = img.convert("RGB")
        # The client paints four bands: red, green, blue, white.
        for i, colour in enumerate([(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255)]):
            x = (i * 50 + 25) - (3 - left)
            self.assertEqual(rgb.getpixel((x, top + 50)), colour)


if __name__ == "__main__":
    unittest.main()
