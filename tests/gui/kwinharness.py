"""A private headless KWin (kwin_wayland --virtual with XWayland) on its own session bus, run as the
test user. /usr/bin/kwin_wayland carries a file capability that a container's bounding set may lack,
so a plain copy of it is started. `trusted` turns KWin's permission checks off, which is how an
uninstalled build gets the window list and screenshots ("list": the window list only)."""
import json
import os
import re
import shutil

from swayharness import USER, UserSession, read_text, wait_for


APPLICATIONS_MENU = """<Menu>
  <Name>Applications</Name>
  <DefaultAppDirs/>
  <DefaultDirectoryDirs/>
  <Include><All/></Include>
</Menu>
"""


# A 1x1 screenshot through ScreenShot2.CaptureArea; exits non-zero when KWin cannot take it. Refused to
# this untrusted script, it tells nothing (KWin checks trust before it draws): KWin is then taken to take
# screenshots, for those it trusts, unless it draws with QPainter.
SHOT_PROBE = """
import os
from gi.repository import Gio, GLib
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
r, w = os.pipe()
fds = Gio.UnixFDList.new_from_array([w])
try:
    bus.call_with_unix_fd_list_sync("org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2", "CaptureArea",
        GLib.Variant("(iiuua{sv}h)", (0, 0, 1, 1, {}, 0)), GLib.VariantType("(a{sv})"), Gio.DBusCallFlags.NONE, 5000, fds, None)
except GLib.Error as e:
    if "NoAuthorized" not in (Gio.DBusError.get_remote_error(e) or ""):
        raise SystemExit(1)
    kind = bus.call_sync("org.kde.KWin", "/Compositor", "org.freedesktop.DBus.Properties", "Get",
        GLib.Variant("(ss)", ("org.kde.kwin.Compositing", "compositingType")), None, Gio.DBusCallFlags.NONE, 5000, None)
    raise SystemExit(kind.unpack()[0] == "qpainter")
"""


def sycoca_builder():
    """KDE's application database builder: kbuildsycoca6 with KWin 6 (Debian 13), else kbuildsycoca5."""
    for name in ("kbuildsycoca6", "kbuildsycoca5"):
        if shutil.which(name):
            return name
    raise RuntimeError("neither kbuildsycoca6 nor kbuildsycoca5 is installed")


def kwin_available():
    return shutil.which("kwin_wayland") is not None and shutil.which("dbus-daemon") is not None


class KWinSession(UserSession):
    SOCKET = "wayland-vantix"

    def __init__(self, trusted=True, width=1280, height=800, programs=(), entries=(), scale=1, outputs=1, breeze=False):
        super().__init__(programs)
        self._screenshots = None  # screenshots(), once asked
        # XWayland's socket folder, which a bare Debian root (debian-root.sh) lacks.
        if not os.path.isdir("/tmp/.X11-unix"):
            os.makedirs("/tmp/.X11-unix", exist_ok=True)
            os.chmod("/tmp/.X11-unix", 0o1777)
        kwin = self.add_program("/usr/bin/kwin_wayland")
        # Desktop entries KWin reads before it trusts a program (`entries`: files whose Exec names
        # a program by its name in `programs`, made absolute here), as an installed package has them.
        share = os.path.join(self.tmp, "share")
        os.makedirs(os.path.join(share, "applications"))
        for path in entries:
            with open(path) as f:
                text = f.read()
            text = re.sub(r"(?m)^Exec=(\S+)", lambda m: "Exec=" + self.programs[os.path.basename(m.group(1))], text)
            with open(os.path.join(share, "applications", os.path.basename(path)), "w") as f:
                f.write(text)
        self.base_env.update(XDG_DATA_DIRS=share + ":/usr/local/share:/usr/share",
                             XDG_CACHE_HOME=os.path.join(self.work, "cache"), XDG_CONFIG_HOME=os.path.join(self.work, "config"))
        # No window decoration, whether or not Breeze is installed (scripts/desktops.sh brings it for
        # kwin_x11): KWin's own Aurorae engine without a theme draws none, and clients still leave
        # the decoration to KWin. The tests take a window's frame to be its client. `breeze`: Breeze's
        # title bars with their rounded corners and shadows.
        config = os.path.join(self.work, "config")
        os.makedirs(config)
        with open(os.path.join(config, "kwinrc"), "w") as f:
            f.write("[org.kde.kdecoration2]\nlibrary=org.kde.breeze\ntheme=Breeze\n" if breeze else
                    "[org.kde.kdecoration2]\nlibrary=org.kde.kwin.aurorae\ntheme=__aurorae__svg__vantix-none\n")
        if self.prefix:
            for path in (config, os.path.join(config, "kwinrc")):
                shutil.chown(path, USER, USER)
        if entries:
            # KWin finds a program's entry in KDE's application database. KDE Frameworks 6 index
            # applications only through an applications menu, which a Plasma desktop installs and a
            # bare KWin lacks: a minimal one, holding every entry, as a user's own.
            menus = os.path.join(config, "menus")
            os.makedirs(menus)
            with open(os.path.join(menus, "applications.menu"), "w") as f:
                f.write(APPLICATIONS_MENU)
            if self.prefix:
                for path in (menus, os.path.join(menus, "applications.menu")):
                    shutil.chown(path, USER, USER)
            self.run([sycoca_builder(), "--noincremental"], env=self.base_env, timeout=60)
        bus = "unix:path=" + os.path.join(self.runtime, "bus")
        log = self.log("dbus.log")
        self._spawn(["dbus-daemon", "--session", "--address=" + bus, "--nofork", "--nopidfile"], self.base_env,
                    stdout=log, stderr=log)
        wait_for(lambda: os.path.exists(os.path.join(self.runtime, "bus")), 5)
        # KWin runs this with its displays set, and ends when it ends.
        note = os.path.join(self.work, "display")
        session = os.path.join(self.bin, "session.sh")
        with open(session, "w") as f:
            f.write('#!/bin/sh\necho "$DISPLAY" > %s\nexec sleep 100000\n' % note)
        os.chmod(session, 0o755)
        env = dict(self.base_env, DBUS_SESSION_BUS_ADDRESS=bus, QT_QPA_PLATFORM="offscreen")
        if trusted:
            env.update(KWIN_WAYLAND_NO_PERMISSION_CHECKS="1")
        if trusted is True:
            env.update(KWIN_SCREENSHOT_NO_PERMISSION_CHECKS="1")
        log = self.log("kwin.log")
        self.kwin = self._spawn([kwin, "--virtual", "--width", str(width), "--height", str(height), "--socket", self.SOCKET,
                                 "--scale", str(scale), "--output-count", str(outputs), "--no-lockscreen", "--no-global-shortcuts", "--no-kactivities", "--xwayland",
                                 "--exit-with-session", session], env, stdout=log, stderr=log)
        self.x_display = wait_for(lambda: read_text(note), 20)
        if not self.x_display or not os.path.exists(os.path.join(self.runtime, self.SOCKET)):
            text = read_text(os.path.join(self.tmp, "kwin.log"))[-2000:]
            self.close()
            raise RuntimeError("KWin did not start: " + text)
        self.env = dict(self.base_env, DBUS_SESSION_BUS_ADDRESS=bus, WAYLAND_DISPLAY=self.SOCKET,
                        XDG_SESSION_TYPE="wayland", XDG_CURRENT_DESKTOP="KDE")

    def screenshots(self):
        """Whether KWin hands out screenshots (org.kde.KWin.ScreenShot2), tried once with a small area.
        KWin 6 takes them only when it draws with OpenGL, which headless without a graphics device it
        does not: 6.3 then lacks the service, 6.7 has it but cancels every capture."""
        if self._screenshots is None:
            out = self.run(["gdbus", "introspect", "--session", "--dest", "org.kde.KWin", "--object-path", "/org/kde/KWin"])
            self._screenshots = b"node ScreenShot2" in out.stdout and self.run(["python3", "-c", SHOT_PROBE]).returncode == 0
        return self._screenshots

    def info(self, uuid):
        """KWin's own account of a window (its D-Bus getWindowInfo): geometry and states."""
        out = self.run(["gdbus", "call", "--session", "--dest", "org.kde.KWin", "--object-path", "/KWin",
                        "--method", "org.kde.KWin.getWindowInfo", uuid]).stdout.decode()
        fields = dict(re.findall(r"'(\w+)': <([^>]*)>", out))
        num = lambda k: int(float(fields.get(k, "0")))  # noqa: E731
        return {"caption": fields.get("caption", "").strip("'"), "x": num("x"), "y": num("y"), "width": num("width"),
                "height": num("height"), "minimized": fields.get("minimized") == "true",
                "maximized": fields.get("maximizeHorizontal", "0") != "0" and fields.get("maximizeVertical", "0") != "0"}

    def x11_window(self, program, *args):
        return self.spawn([program] + list(args), env={"DISPLAY": self.x_display, "GDK_BACKEND": "x11"})

    def listed(self):
        out = self.run([self.programs["vantix-grab"], "--list", "--json"])
        return json.loads(out.stdout) if out.returncode == 0 else []

    def window(self, title, timeout=30):
        """The window's entry in vantix-grab's list (its uuid and process), once it is there; its
        geometry and states are then read from KWin itself (info)."""
        found = wait_for(lambda: [e for e in self.listed() if e["title"] == title], timeout)
        if not found:
            raise AssertionError("no window %r in %r" % (title, self.listed()))
        return found[0]
