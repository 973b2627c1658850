"""A private headless Hyprland for the tests (Aquamarine's headless back end, one output), as the
unprivileged test user when run as root, like tests/gui/swayharness.py's sway. Hyprland draws only
with OpenGL ES through a GPU's DRM device (GBM); on a machine without one (no /dev/dri) it cannot
start at all, and HyprlandUnavailable says why in Hyprland's own words."""
import glob
import io
import json
import os
import re
import shutil
import subprocess
import tempfile

from PIL import Image

from swayharness import USER, UserSession, read_text, wait_for

BORDER = 2


class HyprlandUnavailable(Exception):
    pass


def hyprland_installed():
    return shutil.which("Hyprland") is not None and shutil.which("hyprctl") is not None and shutil.which("grim") is not None


def config_text(width, height, scale):
    # Lua configuration (Hyprland 0.55 on reads hyprland.lua): no animations (the IPC tells where a
    # window is going, the screen would show where it is), a plain border, no rounding, shadow or
    # blur, windows titled Float... floating.
    return """
hl.monitor({ output = "HEADLESS-1", mode = "%dx%d@60", position = "0x0", scale = "%s" })
hl.monitor({ output = "", mode = "%dx%d@60", position = "auto", scale = "%s" })
hl.config({
    general = { border_size = %d, gaps_in = 5, gaps_out = 10,
                col = { active_border = "rgba(ff3300ff)", inactive_border = "rgba(3366ffff)" } },
    decoration = { rounding = 0, shadow = { enabled = false }, blur = { enabled = false } },
    animations = { enabled = false },
    misc = { disable_hyprland_logo = true, disable_splash_rendering = true, force_default_wallpaper = 0 },
    debug = { disable_logs = false, enable_stdout_logs = true },
})
hl.window_rule({ name = "float-tests", match = { title = "^Float.*" }, float = true })
""" % (width, height, scale, width, height, scale, BORDER)


class HyprlandSession(UserSession):
    def __init__(self, width=1280, height=800, scale=1, programs=()):
        super().__init__(programs)
        # Hyprland's sockets lie in $XDG_RUNTIME_DIR/hypr/ under a 60-character signature: the
        # harness's runtime folder is too deep for a socket's 108-byte path, so a short one is used.
        self.runtime = tempfile.mkdtemp(prefix="vxh", dir="/tmp")
        os.chmod(self.runtime, 0o700)
        if self.prefix:
            shutil.chown(self.runtime, USER, USER)
        self.base_env["XDG_RUNTIME_DIR"] = self.runtime
        self.env = dict(self.base_env)
        self.config = os.path.join(self.tmp, "hyprland.lua")
        with open(self.config, "w") as f:
            f.write(config_text(width, height, scale))
        os.chmod(self.config, 0o644)
        env = dict(self.base_env, HYPRLAND_NO_SD_NOTIFY="1", HYPRLAND_NO_CRASHREPORTER="1")
        log = self.log("hyprland.log")
        self.hyprland = self._spawn(["Hyprland", "--config", self.config], env, stdout=log, stderr=log)
        sock = wait_for(lambda: self.hyprland.poll() is not None or glob.glob(os.path.join(self.runtime, "hypr", "*", ".socket.sock")), 15)
        display = wait_for(lambda: self.hyprland.poll() is not None or
                           [n for n in os.listdir(self.runtime) if n.startswith("wayland-") and not n.endswith(".lock")], 10)
        if self.hyprland.poll() is not None or not isinstance(sock, list) or not isinstance(display, list):
            text = read_text(os.path.join(self.tmp, "hyprland.log"))
            self.close()
            # The lines that say why (Aquamarine's and Hyprland's critical ones).
            text = re.sub(r"\x1b\[[0-9;]*m", "", text)
            why = [line.strip() for line in text.splitlines() if "No gpus" in line or "no allocator" in line or "what():" in line]
            raise HyprlandUnavailable("Hyprland did not start: " + (" / ".join(why[-3:]) or text[-600:]))
        self.signature = os.path.basename(os.path.dirname(sock[0]))
        self.env = dict(self.base_env, HYPRLAND_INSTANCE_SIGNATURE=self.signature, WAYLAND_DISPLAY=display[0],
                        XDG_SESSION_TYPE="wayland")
        wait_for(lambda: self.ctl("version").returncode == 0, 5)

    def ctl(self, *args):
        return self.run(["hyprctl"] + list(args), timeout=10)

    def query(self, what):
        return json.loads(self.ctl("-j", what).stdout)

    def clients(self):
        return self.query("clients")

    def window(self, title, timeout=10):
        found = wait_for(lambda: [c for c in self.clients() if c.get("title") == title], timeout)
        if not found:
            raise AssertionError("no window %r in %r" % (title, [c.get("title") for c in self.clients()]))
        return found[0]

    @staticmethod
    def frame(c):
        (x, y), (w, h) = c["at"], c["size"]
        return (x - BORDER, y - BORDER, w + 2 * BORDER, h + 2 * BORDER)

    @staticmethod
    def client(c):
        (x, y), (w, h) = c["at"], c["size"]
        return (x, y, w, h)

    def work_area(self, c):
        m = [m for m in self.query("monitors") if m["id"] == c["monitor"]][0]
        left, top, _, _ = m["reserved"]
        return (m["x"] + left, m["y"] + top)

    def focus(self, c):
        """The hyprlang dispatcher, else the Lua one (Hyprland with a Lua configuration)."""
        sel = "address:" + c["address"]
        out = self.ctl("dispatch", "focuswindow", sel)
        if out.stdout.strip() != b"ok":
            self.ctl("dispatch", 'hl.dsp.focus({ window = "%s" })' % sel)

    def grim(self, x, y, w, h):
        out = self.run(["grim", "-g", "%d,%d %dx%d" % (x, y, w, h), "-"])
        if out.returncode != 0:
            raise AssertionError("grim failed: " + out.stderr.decode())
        return Image.open(io.BytesIO(out.stdout)).convert("RGB")

    def stop_hyprland(self):
        self.stop(self.hyprland)

    def close(self):
        super().close()
        shutil.rmtree(self.runtime, ignore_errors=True)
