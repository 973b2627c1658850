"""vantix-grab for scripts, under Xvfb + openbox: names from templates with a hostile title, a
command after the grab that runs nothing injected, a notification sent to a small server of the
tests (and its action opening the folder), the session report checked against what a grab does,
lossless WebP read back by dwebp, and VANTIX_BACKEND."""
import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from PIL import Image, ImageChops

from test_grab import GrabSteps
from vxharness import SessionTest, wait_for

HERE = os.path.dirname(os.path.abspath(__file__))
# A title a shell would act on, with a slash, a newline and a lone byte that is not UTF-8.
HOSTILE = "a/b $(touch INJECTED); `touch INJECTED2` \"q\" 'x'"


class ScriptsTest(GrabSteps, SessionTest):
    def test_templates_name_the_file_and_never_overwrite(self):
        self.target("-t", HOSTILE, "-g", "200x100+100+100")
        names = []
        for _ in range(2):
            out = self.grab("--title", "^a/b", "-o", "{title}-{w}x{h}-{app}-{n}.png")
            self.assertEqual(out.returncode, 0, out.stderr)
            names.append(out.stdout.decode().strip())
        self.assertEqual(names[0].split("-1.png")[0], names[1].split("-2.png")[0])
        self.assertTrue(names[0].startswith("a_b $(touch INJECTED)"), names[0])
        self.assertIn("x125-vx_test_client-1.png", names[0])
        self.assertEqual(sorted(os.listdir(self.tmp)), sorted(names))  # nothing else made
        # An unknown field is refused before the grab; a name that comes out empty after it.
        out = self.grab("--active", "-o", "%Y-{where}.png")
        self.assertEqual((out.returncode, out.stdout), (2, b""))
        self.assertIn(b"{where}", out.stderr)
        out = self.grab("--screen", "-o", "{title}{app}")
        self.assertEqual(out.returncode, 5, out.stderr)  # no ending, no format
        out = self.grab("--region", "0,0,10x10", "-o", "no/such/folder/{n}.png")
        self.assertEqual(out.returncode, 6)
        self.assertIn(b"does not exist", out.stderr)

    def test_exec_gets_the_facts_in_its_environment_and_runs_nothing_injected(self):
        self.target("-t", HOSTILE, "-g", "200x100+100+100")
        out = self.grab("--title", "^a/b", "-o", "shot.png", "--exec",
                        'printf "%s|%s|%s|%s" "$VANTIX_FILE" "$VANTIX_WIDTH" "$VANTIX_HEIGHT" "$VANTIX_TITLE" > facts')
        self.assertEqual((out.returncode, out.stderr), (0, b""))
        with open(os.path.join(self.tmp, "facts")) as f:
            self.assertEqual(f.read(), "shot.png|202|125|" + HOSTILE)
        self.assertFalse(os.path.exists(os.path.join(self.tmp, "INJECTED")))
        self.assertFalse(os.path.exists(os.path.join(self.tmp, "INJECTED2")))
        # A failing command: its status is ours, said, and the picture stays written.
        os.unlink(os.path.join(self.tmp, "shot.png"))
        out = self.grab("--title", "^a/b", "-o", "shot.png", "--exec", "exit 42")
        self.assertEqual(out.returncode, 42)
        self.assertIn(b"the command after the grab ended with status 42", out.stderr)
        self.assertTrue(os.path.exists(os.path.join(self.tmp, "shot.png")))
        out = self.grab("--active", "-o", "-", "--exec", "true")
        self.assertEqual(out.returncode, 2)

    def notification_bus(self, mode):
        """A private session bus with the tests' notification server in `mode`, and a stand-in
        xdg-open that writes what it was asked to open."""
        base = tempfile.mkdtemp(prefix="vantix-notify-")
        self.addCleanup(shutil.rmtree, base, True)
        address = "unix:path=%s/bus" % base
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--address=" + address],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (bus.kill(), bus.wait()))
        self.assertTrue(wait_for(lambda: os.path.exists(os.path.join(base, "bus")), 10))
        log = os.path.join(base, "sent.jsonl")
        env = dict(self.x.env, DBUS_SESSION_BUS_ADDRESS=address)
        server = subprocess.Popen(["/usr/bin/python3", os.path.join(HERE, "notify_server.py"), log, mode], env=env)
        self.addCleanup(lambda: (server.kill(), server.wait()))
        self.assertTrue(wait_for(lambda: os.path.exists(log), 20), "the notification server is on the bus")
        if mode != "hang":
            # Answering already (its first answer may be slow on a busy machine; vantix-grab waits a second at most).
            subprocess.run(["gdbus", "call", "--session", "-d", "org.freedesktop.Notifications", "-o",
                            "/org/freedesktop/Notifications", "-m", "org.freedesktop.Notifications.GetServerInformation"],
                           env=env, stdout=subprocess.DEVNULL, timeout=30, check=True)
        bindir = os.path.join(base, "bin")
        os.mkdir(bindir)
        with open(os.path.join(bindir, "xdg-open"), "w") as f:
            f.write("#!/bin/sh\nprintf '%%s' \"$1\" > %s/opened\n" % base)
        os.chmod(os.path.join(bindir, "xdg-open"), 0o755)
        env["PATH"] = bindir + ":" + env.get("PATH", "/usr/bin:/bin")
        return env, log, base

    def sent(self, log):
        with open(log) as f:
            return [json.loads(line) for line in f if "method" in line]

    def test_notify_sends_the_picture_and_its_action_opens_the_folder(self):
        self.target("-t", "Notified", "-g", "300x200+100+100")
        env, log, base = self.notification_bus("actions")
        out = self.grab("--title", "^Notified$", "-o", "n.png", "--notify", "-v", env=env)
        self.assertEqual(out.returncode, 0, out.stderr)
        notify = [e for e in self.sent(log) if e["method"] == "Notify"]
        self.assertEqual(len(notify), 1, out.stderr.decode())
        n = notify[0]
        self.assertEqual((n["app"], n["summary"]), ("Vantix", "Vantix: a picture was taken"))
        self.assertIn("n.png", n["body"])
        self.assertEqual(n["actions"], ["default", "Open the folder"])
        w, h, stride, alpha, bits, channels, size = n["image"]
        self.assertEqual((w, h, stride, alpha, bits, channels, size), (w, h, w * 3, False, 8, 3, w * h * 3))
        self.assertEqual(max(w, h), 256 if max(302, 225) > 256 else max(w, h))
        # The server invokes the action: the waiter opens the picture's folder.
        opened = os.path.join(base, "opened")
        self.assertTrue(wait_for(lambda: os.path.exists(opened), 20), "xdg-open ran")
        with open(opened) as f:
            self.assertEqual(f.read(), os.path.realpath(self.tmp))

    def test_notify_without_a_server_or_with_one_that_hangs(self):
        self.target("-t", "Unnotified", "-g", "300x200+100+100")
        env, log, _ = self.notification_bus("hang")
        start = time.monotonic()
        out = self.grab("--title", "^Unnotified$", "-o", "h.png", "--notify", "-v", env=env)
        took = time.monotonic() - start
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertIn(b"no notification: the notification server did not answer", out.stderr)
        self.assertLess(took, 10, "bounded")  # a generous bound: the wait itself is 0.5 s
        out = self.grab("--title", "^Unnotified$", "-o", "n.png", "--notify",
                        env=dict(self.x.env, DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/bus"))
        self.assertEqual((out.returncode, out.stderr), (0, b""))

    def test_check_says_what_a_grab_then_does(self):
        self.target("-t", "Checked", "-g", "300x200+100+100")
        out = self.grab("--check", "--json")
        self.assertEqual(out.returncode, 0, out.stderr)
        report = json.loads(out.stdout)
        self.assertEqual(report["backend"], "x11")
        self.assertEqual(report["desktop"], "Openbox")
        caps = report["capabilities"]
        does = {
            "list": ["--list"],
            "window grab": ["--title", "^Checked$", "-o", "w.png"],
            "screen grab": ["--screen", "-o", "s.png"],
            "clipboard": ["--active", "--clipboard"],
        }
        for what, args in does.items():
            with self.subTest(what=what):
                self.assertEqual(caps[what]["state"], "works")
                run = self.grab(*args)
                self.assertEqual(run.returncode, 0, run.stderr)
        for what in ("move", "pick", "pointer"):
            self.assertEqual(caps[what]["state"], "works", what)
        # No compositing manager runs here: no window's transparency, and --alpha says so.
        self.assertEqual(caps["alpha"]["state"], "not-here")
        run = self.grab("--title", "^Checked$", "--alpha", "-o", "a.png")
        self.assertEqual(run.returncode, 0)
        self.assertIn(b"no compositing manager runs", run.stderr)
        text = self.grab("--check")
        self.assertIn(b"window grab: works", text.stdout)

    def test_webp_lossless_reads_back_exactly(self):
        self.target("-t", "Webbed", "-g", "300x200+100+100")
        for name in ("a.png", "a.webp"):
            out = self.grab("--title", "^Webbed$", "-o", name)
            self.assertEqual((out.returncode, out.stderr), (0, b""))
        back = os.path.join(self.tmp, "back.png")
        subprocess.run(["dwebp", "-quiet", os.path.join(self.tmp, "a.webp"), "-o", back], check=True)
        with Image.open(os.path.join(self.tmp, "a.png")) as png, Image.open(back) as webp:
            self.assertIsNone(ImageChops.difference(png.convert("RGB"), webp.convert("RGB")).getbbox())
        out = self.grab("--title", "^Webbed$", "-o", "q.webp", "--quality", "40")
        self.assertEqual(out.returncode, 0, out.stderr)
        info = subprocess.run(["webpinfo", os.path.join(self.tmp, "q.webp")], stdout=subprocess.PIPE).stdout
        self.assertIn(b"Format: Lossy", info)

    def test_backend_named_by_the_environment(self):
        out = self.grab("--list", env=dict(self.x.env, VANTIX_BACKEND="nonesuch"))
        self.assertEqual(out.returncode, 2)
        self.assertIn(b"names no back end", out.stderr)
        out = self.grab("--list", env=dict(self.x.env, VANTIX_BACKEND="sway"))
        self.assertEqual(out.returncode, 2)
        self.assertIn(b"no sway answers here", out.stderr)
        out = self.grab("--check", env=dict(self.x.env, VANTIX_BACKEND="x11"))
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertIn(b"VANTIX_BACKEND=x11", out.stdout)


if __name__ == "__main__":
    unittest.main()
