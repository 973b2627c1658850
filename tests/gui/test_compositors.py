"""The capture under the compositing window managers of the big X11 desktops, on the steps of
test_desktops: xfwm4 with its compositor (Xfce), mutter (GNOME's X11 session), kwin_x11 (KDE Plasma's
X11 session), picom with and without its shadows, marco with its compositor (MATE), muffin
(Cinnamon) and compiz. Each picture is compared with an independent root grab of the window as seen.
KWin and compiz draw the title bars in their compositor alone; the others into the frame window."""
import unittest

from test_desktops import WITH_DESKTOPS, _desktop_class

Xfwm4CompositorDesktop = _desktop_class("Xfwm4CompositorDesktop", "xfwm4", kinds=WITH_DESKTOPS, compositing=True)
MutterDesktop = _desktop_class("MutterDesktop", "mutter", kinds=WITH_DESKTOPS, compositing=True)
KwinDesktop = _desktop_class("KwinDesktop", "kwin", compositing=True, frame_in_compositor=True, corner=12)
PicomDesktop = _desktop_class("PicomDesktop", "openbox+picom", compositing=True)
PicomPlainDesktop = _desktop_class("PicomPlainDesktop", "openbox+picom-plain", compositing=True)
MarcoDesktop = _desktop_class("MarcoDesktop", "marco", compositing=True)
MuffinDesktop = _desktop_class("MuffinDesktop", "muffin", compositing=True)
# compiz's title bars let the desktop behind show through, and it keeps windows wholly on the screen.
# compiz 0.8 that fails starts a fallback manager in its place (xfwm4 here): the test checks it is compiz.
CompizDesktop = _desktop_class("CompizDesktop", "compiz", compositing=True, frame_in_compositor=True, see_through=True,
                               keeps_on_screen=True, manager="compiz")

if __name__ == "__main__":
    unittest.main()
