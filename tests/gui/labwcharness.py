"""A private headless labwc (a wlroots compositor with XWayland, no IPC of its own) run as the test
user, with its default configuration. Its X display is what labwc hands to its startup command."""
import os
import re
import shutil
import subprocess

from swayharness import USER, UserSession, read_text, wait_for


def labwc_version():
    out = subprocess.run(["labwc", "--version"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT).stdout.decode()
    m = re.search(r"(\d+)\.(\d+)", out)
    return (int(m.group(1)), int(m.group(2))) if m else (0, 0)


def labwc_available():
    return shutil.which("labwc") is not None and shutil.which("Xwayland") is not None


class LabwcSession(UserSession):
    def __init__(self, programs=()):
        super().__init__(programs)
        config = os.path.join(self.work, "config")
        os.makedirs(os.path.join(config, "labwc"))
        if self.prefix:
            for path in (config, os.path.join(config, "labwc")):
                shutil.chown(path, USER, USER)
        note = os.path.join(self.work, "display")
        session = os.path.join(self.bin, "session.sh")
        with open(session, "w") as f:
            f.write('#!/bin/sh\necho "$DISPLAY" > %s\n' % note)
        os.chmod(session, 0o755)
        env = dict(self.base_env, WLR_BACKENDS="headless", WLR_RENDERER="pixman", WLR_LIBINPUT_NO_DEVICES="1",
                   XDG_CONFIG_HOME=config)
        log = self.log("labwc.log")
        self.labwc = self._spawn(["labwc", "-s", session], env, stdout=log, stderr=log)
        self.x_display = wait_for(lambda: read_text(note), 20)
        display = wait_for(lambda: [n for n in os.listdir(self.runtime) if n.startswith("wayland-") and not n.endswith(".lock")], 10)
        if not self.x_display or not display:
            text = read_text(os.path.join(self.tmp, "labwc.log"))[-2000:]
            self.close()
            raise RuntimeError("labwc did not start: " + text)
        self.env = dict(self.base_env, WAYLAND_DISPLAY=display[0], XDG_SESSION_TYPE="wayland", DISPLAY=self.x_display)
