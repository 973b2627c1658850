"""A private headless wayfire run as the test user, with a wayfire.ini of the test's own: the IPC
plugins (`ipc`, `ipc-rules`, `wm-actions`) or not, the decoration plugin (wayfire's title bar and
border round windows that draw none themselves), no animations. Its X display and IPC socket are
what wayfire hands to its autostarted command."""
import json
import os
import re
import shutil
import socket
import struct
import subprocess

from swayharness import USER, UserSession, read_text, wait_for

IPC_PLUGINS = "ipc ipc-rules wm-actions"
OTHER_PLUGINS = "decoration foreign-toplevel move place resize autostart"


def wayfire_version():
    if shutil.which("wayfire") is None:
        return (0, 0)
    out = subprocess.run(["wayfire", "--version"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT).stdout.decode()
    m = re.search(r"(\d+)\.(\d+)", out)
    return (int(m.group(1)), int(m.group(2))) if m else (0, 0)


def wayfire_usable():
    """wayfire 0.10 on: 0.9 (Debian 13) does not start headless without a GPU's render node."""
    return wayfire_version() >= (0, 10) and shutil.which("Xwayland") is not None and shutil.which("grim") is not None


class WayfireSession(UserSession):
    def __init__(self, ipc=True, width=1280, height=800, scale=1, programs=()):
        super().__init__(programs)
        note = os.path.join(self.work, "env")
        self.config = os.path.join(self.tmp, "wayfire.ini")
        with open(self.config, "w") as f:
            f.write("[core]\nplugins = %s %s\nxwayland = true\n" % (IPC_PLUGINS if ipc else "", OTHER_PLUGINS))
            f.write("[autostart]\nnote = env > %s\n" % note)
            f.write("[output:HEADLESS-1]\nmode = %dx%d\nscale = %s\n" % (width, height, scale))
        env = dict(self.base_env, WLR_BACKENDS="headless", WLR_RENDERER="pixman", WLR_LIBINPUT_NO_DEVICES="1")
        log = self.log("wayfire.log")
        self.wayfire = self._spawn(["wayfire", "-c", self.config], env, stdout=log, stderr=log)
        told = wait_for(lambda: dict(line.split("=", 1) for line in read_text(note).splitlines() if "=" in line)
                        if "DISPLAY=" in read_text(note) else None, 20)
        if not told:
            text = read_text(os.path.join(self.tmp, "wayfire.log"))[-2000:]
            self.close()
            raise RuntimeError("wayfire did not start: " + text)
        self.x_display = told["DISPLAY"]
        self.env = dict(self.base_env, WAYLAND_DISPLAY=told["WAYLAND_DISPLAY"], XDG_SESSION_TYPE="wayland",
                        XDG_CURRENT_DESKTOP="wayfire", DISPLAY=self.x_display)
        if "WAYFIRE_SOCKET" in told:
            self.env["WAYFIRE_SOCKET"] = told["WAYFIRE_SOCKET"]

    def ipc(self, method, data=None):
        """One call on wayfire's IPC socket, made by the test itself: a length (4 bytes, little-endian)
        and a JSON object each way."""
        with socket.socket(socket.AF_UNIX) as s:
            s.settimeout(5)
            s.connect(self.env["WAYFIRE_SOCKET"])
            body = json.dumps({"method": method, "data": data or {}}).encode()
            s.sendall(struct.pack("<I", len(body)) + body)
            head = b""
            while len(head) < 4:
                head += s.recv(4 - len(head))
            size, reply = struct.unpack("<I", head)[0], b""
            while len(reply) < size:
                reply += s.recv(size - len(reply))
            return json.loads(reply)

    def view(self, title):
        return next(v for v in self.ipc("window-rules/list-views") if v["title"] == title)
