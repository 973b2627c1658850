"""Prints Vantix's benchmark figures beside the reference tools, measured in the same run on the
same pictures: BMP load, saving in each format, resampling, the capture list refresh and the grab,
the time from start to the first painted picture, vantix-grab on headless sway, Hyprland, labwc,
wayfire and KWin (`--wayland-only` runs just those rows, `--wayfire-only` wayfire's), pointing with
--select on X11 and sway (`--select-only`), and the portal grab on GNOME (Wayland)."""
import glob
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from PIL import Image

ROOT = os.path.dirname(os.path.abspath(__file__))
BUILD = os.environ.get("VANTIX_BUILD", os.path.join(ROOT, "..", "build"))
KIT = os.path.join(BUILD, "bench", "bench_kit")
CAPTURE = os.path.join(BUILD, "bench", "bench_capture")
CLIENT = os.path.join(BUILD, "tests", "vx_test_client")
VANTIX = os.path.join(BUILD, "app", "vantix")
GRAB = os.path.join(BUILD, "grab", "vantix-grab")
DATA = os.environ.get("VANTIX_BENCH_DATA", os.path.join(ROOT, "..", "..", "shared", "bench-data"))
sys.path.insert(0, os.path.join(ROOT, "..", "tests", "gui"))


# Times whole processes where they run, as the compositor's user: started once (through runuser when
# root), it starts each process itself and waits for it, so that runuser's own start (a PAM session:
# tens of milliseconds) is not counted. Prints the median wall time and the median CPU time (user +
# system, less sensitive to a loaded machine), in ms.
WHOLE_TIMER = """
import os, statistics, sys, time
n, args = int(sys.argv[1]), sys.argv[2:]
null = os.open(os.devnull, os.O_RDWR)
wall, cpu = [], []
for _ in range(n):
    t = time.perf_counter()
    pid = os.fork()
    if pid == 0:
        for fd in (0, 1, 2):
            os.dup2(null, fd)
        os.execvp(args[0], args)
    _, status, usage = os.wait4(pid, 0)
    wall.append((time.perf_counter() - t) * 1000)
    cpu.append((usage.ru_utime + usage.ru_stime) * 1000)
print(statistics.median(wall), statistics.median(cpu))
"""


def timed(s, args, n=15):
    """The median wall and CPU times (ms) of `args` as whole processes in the session `s`."""
    path = os.path.join(s.bin, "whole_timer.py")
    if not os.path.exists(path):
        with open(path, "w") as f:
            f.write(WHOLE_TIMER)
        os.chmod(path, 0o755)
    out = s.run(["/usr/bin/python3", path, str(n)] + list(args), timeout=600).stdout.split()
    return float(out[0]), float(out[1])


def whole(s, args, n=15):
    return timed(s, args, n)[0]


def list_row(s, grab, desktop):
    wall, cpu = timed(s, [grab, "--list"])
    print("%-44s ours %8.2f ms   CPU %6.2f ms   (target <= 15 ms: %s; load %.1f)"
          % ("List windows (%s)" % desktop, wall, cpu, "met" if wall <= 15 else "NOT met", os.getloadavg()[0]))


def kit_all(*args):
    return [float(v) for v in subprocess.run([KIT] + [str(a) for a in args], check=True, stdout=subprocess.PIPE).stdout.split()]


def kit(*args):
    return kit_all(*args)[0]


def median_ms(n, f):
    times = []
    for _ in range(n):
        t = time.perf_counter()
        f()
        times.append((time.perf_counter() - t) * 1000)
    return statistics.median(times)


def row(what, ours, ref, ref_name, target=None):
    ratio = ours / ref if ref else float("nan")
    verdict = "" if target is None else ("  (target <= %.2fx: %s)" % (target, "met" if ratio <= target else "NOT met"))
    print("%-44s ours %8.2f ms   %-18s %8.2f ms   ratio %.2fx%s" % (what, ours, ref_name, ref, ratio, verdict))


def standard_palette_image():
    """The standard palette as a Pillow palette image (entries built by the same rule as ours)."""
    first = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
             (192, 192, 192), (192, 220, 192), (166, 202, 240)]
    hues = [(255, 170, 0), (255, 85, 0), (254, 0, 0), (255, 0, 85), (255, 0, 170), (254, 0, 254), (170, 0, 255),
            (85, 0, 255), (0, 0, 254), (0, 85, 255), (0, 170, 255), (0, 254, 254), (0, 255, 170), (0, 255, 85),
            (0, 254, 0), (85, 255, 0), (170, 255, 0), (254, 254, 0)]
    tint = lambda h, t: 255 if h >= 254 else 240 - 14 * t if h == 170 else 227 - 28 * t if h == 85 else 212 - 35 * t
    shade = lambda h, s: 255 - 35 * s if h >= 254 else 170 - 24 * s if h == 170 else 85 - 12 * s if h == 85 else 0
    pal = list(first)
    for h in hues:
        pal += [tuple(tint(c, t) for c in h) for t in range(6)] + [h] + [tuple(shade(c, s) for c in h) for s in range(1, 6)]
    pal += [(242 - 12 * i,) * 3 for i in range(20)]
    pal += [(255, 251, 240), (160, 160, 164), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255),
            (255, 0, 255), (0, 255, 255), (255, 255, 255)]
    img = Image.new("P", (1, 1))
    img.putpalette([v for c in pal for v in c])
    return img


def image_kit(tmp):
    screen_png = os.path.join(DATA, "screen_1920x1080.png")
    photo_png = os.path.join(DATA, "photo_1920x1080.png")
    screen_bmp = os.path.join(tmp, "screen.bmp")
    subprocess.run([KIT, "to-bmp", screen_png, screen_bmp], check=True)

    print("== BMP load (the view decodes temp.bmp on every paint), 1920 x 1080, 24 bits")
    ours = kit("load-bmp", screen_bmp, 40)
    pil = median_ms(40, lambda: Image.open(screen_bmp).load())
    row("Load BMP", ours, pil, "Pillow open+load", 1.0)

    print("== Save Image, 1920 x 1080")
    palette = standard_palette_image()
    for name, src in (("screen", screen_png), ("photo", photo_png)):
        im = Image.open(src).convert("RGB")
        out = os.path.join(tmp, "out")
        n = 9
        ours = kit("save", src, "gif", out + ".gif", n)
        pil = median_ms(n, lambda: im.quantize(palette=palette, dither=Image.Dither.FLOYDSTEINBERG).save(out + "-pil.gif"))
        row("GIF %s (reduction + LZW)" % name, ours, pil, "Pillow quantize+save", 0.5)
        ours = kit("save", src, "png", out + ".png", n)
        bare = kit("png-bare", src, out + "-bare.png", n)
        ours_size, bare_size = os.path.getsize(out + ".png"), os.path.getsize(out + "-bare.png")
        row("PNG %s" % name, ours, bare, "bare libpng", 0.5)
        print("%-44s ours %8d B    bare libpng %10d B   (target: no larger: %s)" % ("  file size", ours_size, bare_size,
              "met" if ours_size <= bare_size else "NOT met"))
        pil = median_ms(n, lambda: im.save(out + "-pil.jpg", quality=90, subsampling=2))
        ours = kit("save", src, "jpg", out + ".jpg", n)
        row("JPEG %s (q90, 4:2:0)" % name, ours, pil, "Pillow q90 4:2:0", 1.1)
        pil = median_ms(n, lambda: im.save(out + "-pil.bmp"))
        ours = kit("save", src, "bmp", out + ".bmp", n)
        row("BMP %s" % name, ours, pil, "Pillow BMP", None)

    print("== Save Image end to end on the 1920 x 1080 screen (the dialog left out)")
    for fmt in ("bmp", "gif", "jpg", "png"):
        copies, after = kit_all("save-command", screen_png, fmt, 7)
        encode = kit("save", screen_png, fmt, os.path.join(tmp, "enc." + fmt), 7)
        met = copies <= encode and after - encode <= encode
        print("%-44s copies %6.2f ms   after the dialog %6.2f ms   encode+write alone %6.2f ms   (no step over the encode: %s)"
              % ("Save Image as " + fmt.upper(), copies, after, encode, "met" if met else "NOT met"))
    print("== First GIF save of a run (no table built up front)")
    for name, src in (("screen", screen_png), ("photo", photo_png)):
        first = kit("first-save", src, "gif", os.path.join(tmp, "first.gif"))
        median = kit("save", src, "gif", os.path.join(tmp, "later.gif"), 9)
        print("%-44s first %8.2f ms   later (median) %8.2f ms   ratio %.2fx" % ("GIF " + name, first, median, first / median))
    print("== Resampling a 16 x 16 picture with a 256-colour palette")
    ours = kit("resample-palette", 9)
    print("%-44s ours %8.3f ms   (target: no table rebuilt per call, well under 1 ms: %s)"
          % ("Resample to 24 x 24", ours, "met" if ours < 1 else "NOT met"))
    print("== Peak resident memory the kit adds, photo 1920 x 1080 (picture itself: 6075 KB)")
    for fmt in ("bmp", "gif", "jpg", "png"):
        added, picture = kit_all("peak", "save", photo_png, fmt, os.path.join(tmp, "peak." + fmt))
        print("%-44s %8d KB  (%.2fx the picture)" % ("Save as " + fmt.upper(), added, added / picture))
    added, _ = kit_all("peak", "resample", photo_png, 5760, 3240)
    print("%-44s %8d KB  (the new picture: %d KB)" % ("Resample to 300 %", added, 5760 * 3240 * 3 // 1024))

    print("== Resample the 1920 x 1080 screen (area averaging for shrinks, bilinear for the rest)")
    im = Image.open(screen_png).convert("RGB")
    cases = [(pct, pct) for pct in (10, 25, 33, 37, 50, 67, 90)] + [(90, 33), (25, 67), (50, 100)] + [(150, 150), (300, 300)]
    for px, py in cases:
        w, h = 1920 * px // 100, 1080 * py // 100
        area = w < 1920 and h < 1080
        pil_filter = Image.Resampling.BOX if area else Image.Resampling.BILINEAR
        n = 5 if px >= 300 else 10
        ours = kit("resample", screen_png, w, h, n)
        pil = median_ms(n, lambda: im.resize((w, h), pil_filter))
        label = "%d%%" % px if px == py else "%d%% x %d%%" % (px, py)
        row("%s -> %dx%d (%s)" % (label, w, h, "area" if area else "bilinear"), ours, pil, "Pillow " + pil_filter.name, 1.0)
    return screen_bmp


def start_clients(x, count, geometry):
    """`count` test clients titled "bench window N" at geometry(N); waits until each is mapped."""
    procs = [subprocess.Popen([CLIENT, "-t", "bench window %d" % i, "-g", geometry(i)], env=x.env, stdout=subprocess.PIPE)
             for i in range(count)]
    for p in procs:
        p.stdout.readline()
    return procs


def desktop(tmp, screen_bmp):
    from vxharness import XSession, wait_for
    print("== Capture on Xvfb 1600 x 1000 with openbox")
    x = XSession("1600x1000x24")
    procs = []
    try:
        procs = start_clients(x, 50, lambda i: "120x80+%d+%d" % (20 * i, 10 * i))
        sleepers = [subprocess.Popen(["sleep", "600"]) for _ in range(300)]
        procs += sleepers
        time.sleep(1)
        out = subprocess.run([CAPTURE, "refresh", "20"], env=x.env, stdout=subprocess.PIPE, check=True).stdout.decode().split()
        print("%-44s ours %8.2f ms   (%s processes, %s windows listed; target < 10 ms: %s)"
              % ("List refresh, 50 windows, 300 extra processes", float(out[0]), out[1], out[2],
                 "met" if float(out[0]) < 10 else "NOT met"))
        big = subprocess.Popen([CLIENT, "-t", "bench big", "-g", "1280x800+100+50"], env=x.env, stdout=subprocess.PIPE)
        procs.append(big)
        wid = int(big.stdout.readline())
        x.xdotool("windowactivate", "--sync", wid)
        time.sleep(0.5)
        out = subprocess.run([CAPTURE, "grab", str(wid), "20"], env=x.env, stdout=subprocess.PIPE, check=True).stdout.decode().split()
        ours = float(out[0])
        imp = median_ms(5, lambda: subprocess.run(["import", "-window", str(wid), os.path.join(tmp, "imp.bmp")],
                                                   env=x.env, check=True))
        row("Grab %s frame (pixels into the picture)" % out[1], ours, imp, "import -window", None)
        print("%-44s %s" % ("", "target < 5 ms: " + ("met" if ours < 5 else "NOT met")))

        for p in procs:
            p.kill()
        # Start-up: from starting the program to its first painted picture, the screen read every
        # millisecond by the capture benchmark (the first start of the run, then the median of five).
        work = os.path.join(tmp, "start")
        os.makedirs(work, exist_ok=True)
        ref = Image.open(screen_bmp).convert("RGB").getpixel((0, 0))
        times = []
        for _ in range(6):
            if not os.path.exists(os.path.join(work, "temp.bmp")):
                os.link(screen_bmp, os.path.join(work, "temp.bmp"))
            out = subprocess.run([CAPTURE, "first-paint", "%02x%02x%02x" % ref, VANTIX], cwd=work,
                                 env=dict(x.env, XDG_CONFIG_HOME=os.path.join(tmp, "cfg")), stdout=subprocess.PIPE,
                                 check=True)
            times.append(float(out.stdout.decode()))
        later = sorted(times[1:])[len(times[1:]) // 2]
        print("%-44s first %6.0f ms   later (median) %6.0f ms   (target <= 800 ms: %s)"
              % ("Start to first painted picture", times[0], later, "met" if max(times[0], later) <= 800 else "NOT met"))
    finally:
        for p in procs:
            if p.poll() is None:
                p.kill()
        x.close()


def grabber(tmp):
    """vantix-grab as whole processes beside the tools a script would use instead, on one display."""
    from vxharness import XSession
    print("== vantix-grab on Xvfb 1600 x 1000 with openbox, 30 windows (whole processes, median of 15)")
    x = XSession("1600x1000x24")
    procs = []
    try:
        procs = start_clients(x, 30, lambda i: "160x100+%d+%d" % (30 * i, 12 * i))
        big = subprocess.Popen([CLIENT, "-t", "bench big", "-g", "1280x800+100+50"], env=x.env, stdout=subprocess.PIPE)
        procs.append(big)
        wid = int(big.stdout.readline())
        x.xdotool("windowactivate", "--sync", wid)
        time.sleep(1)

        def whole(args):
            return median_ms(15, lambda: subprocess.run(args, env=x.env, check=True, stdout=subprocess.DEVNULL))

        ours = whole([GRAB, "--list"])
        row("List windows", ours, whole(["xwininfo", "-root", "-tree"]), "xwininfo -root -tree", 0.5)
        out = os.path.join(tmp, "g")
        ours = whole([GRAB, "--id", str(wid), "-o", out + ".png"])
        row("Grab 1280x800 window to PNG", ours, whole(["import", "-window", str(wid), out + "-im.png"]),
            "import -window", 0.5)
        if shutil.which("maim"):
            row("Grab 1280x800 window to PNG", ours, whole(["maim", "-i", str(wid), out + "-maim.png"]), "maim -i", 0.5)
        if shutil.which("scrot"):
            row("Grab 1280x800 window to PNG", ours, whole(["scrot", "-u", "-o", out + "-scrot.png"]), "scrot -u (focused)", 0.5)
        ours = whole([GRAB, "--id", str(wid), "-o", out + ".bmp"])
        print("%-44s ours %8.2f ms" % ("Grab 1280x800 window to BMP", ours))
    finally:
        for p in procs:
            p.kill()
        x.close()


def interleaved(tmp, run, extra=(), n=21):
    """Medians in ms of the opaque grab, --alpha and --pointer (`extra` added to each), their runs
    interleaved so that a busy machine's drift falls on all of them alike."""
    kinds = {"opaque": ["-o", os.path.join(tmp, "o.png")], "alpha": ["--alpha", "-o", os.path.join(tmp, "a.png")],
             "pointer": ["--pointer", "-o", os.path.join(tmp, "p.png")]}
    times = {k: [] for k in kinds}
    for _ in range(n):
        for k, args in kinds.items():
            t = time.perf_counter()
            run(list(extra) + args)
            times[k].append((time.perf_counter() - t) * 1000)
    return tuple(statistics.median(times[k]) for k in kinds)


def look_wayland():
    """--alpha and --pointer beside the opaque grab of the same 800 x 600 native window (drawn through
    an RGBA visual) on headless KWin (--no-raise: KWin draws the window alone, with its alpha) and
    sway (the screen copy; --alpha is said and the copy made as without it), whole processes. Both
    compositors paint the pointer themselves: its cost is the pointer grab's time less the opaque one's."""
    from swayharness import SwaySession, sway_available
    from kwinharness import KWinSession, kwin_available
    sessions = []
    if kwin_available():
        sessions.append(("KWin", lambda: KWinSession(width=1600, height=1000, programs=[GRAB])))
    if sway_available():
        sessions.append(("sway", lambda: SwaySession(1600, 1000, programs=[GRAB])))
    for name, make in sessions:
        print("== vantix-grab --alpha and --pointer, 800x600 RGBA native window on headless %s (whole processes, median of 21)" % name)
        s = make()
        try:
            if name == "KWin" and not s.screenshots():
                print("  KWin offers no screenshot service in this session: skipped")
                continue
            s.native_window("bench rgba", 800, 600, "rgba")
            ident = str(s.window("bench rgba")["id_text" if name == "KWin" else "id"])
            time.sleep(1)
            with tempfile.TemporaryDirectory(dir=s.work) as tmp:
                os.chmod(tmp, 0o777)
                opaque, alpha, pointer = interleaved(tmp, lambda args: s.run([s.programs["vantix-grab"]] + args),
                                                     ("--id", ident, "--no-raise"))
            row("Grab with --alpha to PNG (%s)" % name, alpha, opaque, "the opaque grab", 1.1)
            print("%-44s ours %8.2f ms   the opaque grab %8.2f ms   the pointer's cost %.2f ms  (target < 2 ms: %s)"
                  % ("Grab with --pointer to PNG (%s)" % name, pointer, opaque, pointer - opaque,
                     "met" if pointer - opaque < 2 else "NOT met"))
        finally:
            s.close()


def look(tmp):
    """--alpha and --pointer beside the opaque grab of the same window, under openbox with picom (an
    ARGB window of 800 x 600 with transparent corners and a translucent band), whole processes."""
    from vxharness import XSession, desktop_available
    print("== vantix-grab --alpha and --pointer, 800x600 ARGB window under picom (whole processes, median of 15)")
    if not desktop_available("openbox+picom"):
        print("  picom is not installed: skipped")
        return
    x = XSession("1600x1000x24", wm="openbox+picom")
    client = None
    try:
        client = subprocess.Popen([CLIENT, "-A", "-T", "-t", "bench argb", "-g", "800x600+100+50"], env=x.env,
                                  stdout=subprocess.PIPE)
        wid = int(client.stdout.readline())
        x.xdotool("windowactivate", "--sync", wid)
        x.xdotool("mousemove", 400, 300)
        time.sleep(1)

        opaque, alpha, pointer = interleaved(tmp, lambda args: subprocess.run([GRAB, "--id", str(wid)] + args, env=x.env, check=True,
                                                                              stdout=subprocess.DEVNULL))
        row("Grab with --alpha to PNG", alpha, opaque, "the opaque grab", 1.1)
        # The pointer's own step, as -v times it: its picture asked and drawn.
        steps = []
        for _ in range(15):
            err = subprocess.run([GRAB, "--id", str(wid), "--pointer", "-v", "-o", os.path.join(tmp, "p.png")], env=x.env,
                                 check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True).stderr
            step = [l for l in err.splitlines() if "pointer drawn in" in l]
            if step:
                steps.append(float(step[0].split("pointer drawn in")[1].split()[0]))
        own = statistics.median(steps) if steps else float("nan")
        print("%-44s ours %8.2f ms   the opaque grab %8.2f ms   the pointer's step %.2f ms  (target < 2 ms: %s)"
              % ("Grab with --pointer to PNG", pointer, opaque, own, "met" if own < 2 else "NOT met"))
    finally:
        if client:
            client.kill()
        x.close()


def screen_grabs(tmp):
    """vantix-grab --screen as a whole process on a 1920 x 1080 screen showing a real screenshot,
    beside the tools a script would use instead, with the files' sizes (the same screen each time)."""
    from vxharness import XSession
    print("== vantix-grab --screen on Xvfb 1920 x 1080 showing screen_1920x1080.png (whole processes, median of 11)")
    x = XSession("1920x1080x24", wm=False)
    shown = None
    try:
        # The picture in a window that covers the screen (no window manager: placed as asked).
        shown = subprocess.Popen(["display", "-geometry", "+0+0", "-borderwidth", "0",
                                  os.path.join(DATA, "screen_1920x1080.png")], env=x.env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(2)
        out = os.path.join(tmp, "screen")

        def whole(args, name):
            ms = median_ms(11, lambda: subprocess.run(args, env=x.env, check=True, stdout=subprocess.DEVNULL,
                                                      stderr=subprocess.DEVNULL))
            return ms, os.path.getsize(name)

        ours, size = whole([GRAB, "--screen", "-o", out + ".png"], out + ".png")
        fast, fast_size = whole([GRAB, "--screen", "--png-level", "1", "-o", out + "-1.png"], out + "-1.png")
        refs = [(["import", "-window", "root", out + "-im.png"], out + "-im.png", "import -window root")]
        if shutil.which("scrot"):
            refs.append((["scrot", "-o", "-z", out + "-scrot.png"], out + "-scrot.png", "scrot"))
        if shutil.which("maim"):
            refs.append((["maim", out + "-maim.png"], out + "-maim.png", "maim"))
        # Instructions, which a busy machine does not change (valgrind's count, once each).
        def instructions(args):
            if not shutil.which("valgrind"):
                return 0
            run = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + args, env=x.env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            refs = [line for line in run.stderr.decode().splitlines() if "I   refs:" in line]
            return int(refs[0].split(":")[1].replace(",", "")) if refs else 0

        ours_ins = instructions([GRAB, "--screen", "-o", out + ".png"])
        for args, name, label in refs:
            ref, ref_size = whole(args, name)
            row("Whole screen to PNG", ours, ref, label, 0.5)
            print("%-44s ours %8d bytes  %-18s %8d bytes" % ("  file size", size, label, ref_size))
            ref_ins = instructions(args)
            if ours_ins and ref_ins:
                print("%-44s ours %8.0f M      %-18s %8.0f M      ratio %.2fx" % ("  instructions (all threads)", ours_ins / 1e6, label,
                                                                            ref_ins / 1e6, ours_ins / ref_ins))
        print("%-44s ours %8.2f ms   %8d bytes" % ("Whole screen to PNG, --png-level 1", fast, fast_size))
    finally:
        if shown:
            shown.kill()
        x.close()


def desktops(tmp):
    """The capture on each desktop the tests set up: the time from Return on the confirmation to the
    picture, for each case (from tests/gui/test_desktops.py, which also checks every picture)."""
    import json
    print("== Capture on each desktop: time from Return to the picture (target <= 0.6 s)")
    times = os.path.join(tmp, "desktop-times.jsonl")
    env = dict(os.environ, VANTIX_DESKTOP_TIMES=times, VANTIX_BIN=VANTIX, VANTIX_TEST_CLIENT=CLIENT)
    env.update(VANTIX_GRAB=GRAB)
    run = subprocess.run(["/usr/bin/python3", "-m", "unittest", "test_desktops", "test_compositors", "test_sway.SwayDialogTest", "test_kwin.KWinDialogTest"],
                         cwd=os.path.join(ROOT, "..", "tests", "gui"),
                         env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if run.returncode != 0:
        print("  (some desktop rows failed their picture check: see python3 -m unittest -v test_desktops test_compositors)")
    if not os.path.exists(times):
        return
    with open(times) as f:
        for line in f:
            r = json.loads(line)
            print("%-44s %6.3f s  picture %4d x %-4d  (%s)" % (r["desktop"] + " / " + r["case"], r["seconds"], r["size"][0],
                                                           r["size"][1], "met" if r["seconds"] <= 0.6 else "NOT met"))


def wayland():
    """vantix-grab as whole processes on headless sway and KWin, 30 native windows and a 1280 x 800
    one: the list, and the grab beside grim -g (sway) and KWin's own screenshot call (KWin). Every
    process runs as the compositor's user, both ours and the tools', timed from a process of that user."""
    from swayharness import SwaySession, sway_available
    from kwinharness import KWinSession, kwin_available

    def as_installed(s):
        # Stripped as the package installs it, its private library too: KWin reads a client's
        # executable when it connects, which takes about 250 ms for 11 MB with debug information.
        libs = glob.glob(os.path.join(os.path.dirname(s.programs["vantix-grab"]), "lib*.so"))
        subprocess.run(["strip", s.programs["vantix-grab"]] + libs, check=True)
        return s.programs["vantix-grab"]

    only_labwc = "--labwc-only" in sys.argv
    if sway_available() and not only_labwc:
        print("== vantix-grab on headless sway 1600 x 1000, 30 windows (whole processes, median of 15)")
        s = SwaySession(1600, 1000, programs=[GRAB])
        try:
            s.spawn(["/usr/bin/python3", s.programs["wlclient.py"], "bench window", "160", "100", "30"], env={"GDK_BACKEND": "wayland"})
            s.native_window("Float big", 1276, 771)
            s.window("bench window 30")
            time.sleep(1)
            grab = as_installed(s)
            list_row(s, grab, "sway")
            w = s.window("Float big")
            x, y, width, height = s.frame(w)
            out = os.path.join(s.work, "g")
            ours = whole(s, [grab, "--id", str(w["id"]), "-o", out + ".png"])
            ref = whole(s, ["grim", "-g", "%d,%d %dx%d" % (x, y, width, height), out + "-grim.png"])
            row("Grab %dx%d window to PNG (sway)" % (width, height), ours, ref, "grim -g", 0.5)
        finally:
            s.close()
    if not only_labwc:
        hyprland()
    from test_wlroots import captures_toplevels
    from labwcharness import LabwcSession
    from swayharness import wait_for
    if captures_toplevels():
        print("== vantix-grab on headless labwc, 30 windows (whole processes, median of 15)")
        s = LabwcSession(programs=[GRAB])
        try:
            s.spawn(["/usr/bin/python3", s.programs["wlclient.py"], "bench window", "160", "100", "30"], env={"GDK_BACKEND": "wayland"})
            s.spawn(["/usr/bin/python3", s.programs["wlclient.py"], "Big", "1280", "800"], env={"GDK_BACKEND": "wayland"})
            grab = as_installed(s)
            entries = lambda: json.loads(s.run([grab, "--list", "--json"]).stdout or b"[]")
            big = wait_for(lambda: [e for e in entries() if e["title"] == "Big"], 15)
            wait_for(lambda: len(entries()) >= 31, 15)
            time.sleep(1)
            list_row(s, grab, "labwc")
            identifier = big[0]["id_text"]
            out = os.path.join(s.work, "g")
            ours = whole(s, [grab, "--id", identifier, "-o", out + ".png"])
            ref = whole(s, ["grim", "-T", identifier, out + "-grim.png"])
            size = subprocess.run(["identify", "-format", "%wx%h", out + ".png"], stdout=subprocess.PIPE).stdout.decode()
            row("Grab %s window to PNG (labwc)" % size, ours, ref, "grim -T", 1.0)
        finally:
            s.close()
    wayfire()
    if kwin_available() and not only_labwc:
        print("== vantix-grab on headless KWin 1600 x 1000, 30 windows (whole processes, median of 15)")
        s = KWinSession(width=1600, height=1000, programs=[GRAB])
        try:
            s.spawn(["/usr/bin/python3", s.programs["wlclient.py"], "bench window", "160", "100", "30"], env={"GDK_BACKEND": "wayland"})
            # The big window comes last, so that it is on top and active: the grab reads it where it
            # stands (a covered one would be activated and given 100 ms to repaint first).
            s.window("bench window 30")
            s.native_window("Big", 1280, 800)
            time.sleep(1)
            grab = as_installed(s)
            list_row(s, grab, "KWin")
            if not s.screenshots():
                print("%-44s not measured: KWin offers no screenshot service in this session" % "Grab window to PNG (KWin)")
                return
            w = s.window("Big")
            info = s.info(w["id_text"])
            out = os.path.join(s.work, "g")
            ours = whole(s, [grab, "--id", w["id_text"], "-o", out + ".png"])
            # KWin's own screenshot call over the same rectangle, from a process that is already running.
            probe = os.path.join(s.work, "capture.py")
            with open(probe, "w") as f:
                f.write(KWIN_CAPTURE_PROBE)
            ref = float(s.run(["/usr/bin/python3", probe] + [str(info[k]) for k in ("x", "y", "width", "height")]).stdout or "nan")
            row("Grab %dx%d window to PNG (KWin)" % (info["width"], info["height"]), ours, ref, "CaptureArea call")
        finally:
            s.close()
        native = ours
        # An X11 program's window of the same size where KWin does not trust Vantix (read from
        # XWayland), beside the native window's grab above.
        s = KWinSession(width=1600, height=1000, trusted=False, programs=[GRAB, CLIENT])
        try:
            p = s._spawn([s.programs["vx_test_client"], "-t", "Big X", "-g", "1280x800+0+0"], dict(s.env, DISPLAY=s.x_display),
                         stdout=subprocess.PIPE)
            wid = p.stdout.readline().decode().strip()
            time.sleep(1)
            grab = as_installed(s)
            ours = whole(s, [grab, "--id", wid, "-o", os.path.join(s.work, "x.png")])
            row("Grab 1280x800 XWayland window (KWin, untrusted)", ours, native, "native window", 1.0)
        finally:
            s.close()


# A native Wayland window (GTK) filling the output with a picture, for the screen grabs.
PICTURE_WINDOW = """
import sys
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
win = Gtk.Window(title="bench picture")
win.add(Gtk.Image.new_from_file(sys.argv[1]))
win.connect("destroy", Gtk.main_quit)
win.fullscreen()
win.show_all()
Gtk.main()
"""


def sway_select():
    """vantix-grab --select on headless sway 1920 x 1080 (stripped, as installed): the time from its
    start to the overlay on the screen (the frozen picture taken, the surface's first frame shown,
    as its trace says), median of 11; and from a click on a 600 x 400 window to the file written,
    beside the same window's grab by --id as a whole process."""
    from swayharness import SwaySession, end_selection, start_selection, sway_available, wait_for
    if not sway_available():
        return
    print("== vantix-grab --select on headless sway 1920 x 1080 (median of 11)")
    s = SwaySession(1920, 1080, programs=[GRAB])
    try:
        grab = s.programs["vantix-grab"]
        subprocess.run(["strip", grab] + glob.glob(os.path.join(os.path.dirname(grab), "lib*.so")), check=True)
        pointer = s.input_device((0, 0, 1920, 1080))
        s.spawn(["wtype", "-s", "3600000"])  # a keyboard for the Escape
        wait_for(lambda: json.loads(s.msg("-t", "get_seats").stdout)[0]["capabilities"] == 3, 5)
        s.native_window("Float bench target", 600, 400)
        time.sleep(1)
        w = s.window("Float bench target")
        x, y, width, height = s.frame(w)
        path = os.path.join(s.work, "select.png")
        shown, written = [], []
        for i in range(11):
            t = time.perf_counter()
            proc = start_selection(s, grab, ["--select"], path)
            shown.append((time.perf_counter() - t) * 1000)
            if i % 2:
                subprocess.run(s._command(["wtype", "-k", "Escape"], s.env), check=True)
                end_selection(proc)
                continue
            s.msg("seat", "-", "cursor", "set", str(x + width // 2), str(y + height // 2))
            t = time.perf_counter()
            pointer.click(x + width // 2, y + height // 2)
            end_selection(proc)
            written.append((time.perf_counter() - t) * 1000)
        ours = statistics.median(shown)
        print("%-44s ours %8.2f ms   (target <= 150 ms: %s)" % ("--select start to overlay shown (sway)", ours,
                                                               "met" if ours <= 150 else "NOT met"))
        by_id = median_ms(11, lambda: s.run([grab, "--id", str(w["id"]), "-o", path]))
        row("Click to %dx%d window PNG (sway)" % (width, height), statistics.median(written), by_id, "--id, whole", 1.0)
    finally:
        s.close()


def x11_select(tmp):
    """vantix-grab --select on Xvfb 1920 x 1080 with openbox: from its start to the overlay on the
    screen (the frozen picture taken and shown, as its trace says), median of 11; and from a click
    on a 600 x 400 window to the file written, beside the same window's grab by --id."""
    from vxharness import XSession
    print("== vantix-grab --select on Xvfb 1920 x 1080 with openbox (median of 11)")
    x = XSession("1920x1080x24")
    procs = []
    try:
        target = subprocess.Popen([CLIENT, "-t", "select bench", "-g", "600x400+300+200"], env=x.env, stdout=subprocess.PIPE)
        procs.append(target)
        wid = int(target.stdout.readline())
        x.xdotool("windowactivate", "--sync", wid)
        time.sleep(1)
        path = os.path.join(tmp, "select.png")
        shown, written = [], []
        for i in range(11):
            x.xdotool("mousemove", 600, 400)
            t = time.perf_counter()
            proc = subprocess.Popen([GRAB, "--select", "-o", path], env=dict(x.env, VANTIX_TRACE_WAITS="1"),
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            lines = iter(proc.stderr.readline, b"")
            for line in lines:
                if b"the selection is on the screen" in line:
                    break
            shown.append((time.perf_counter() - t) * 1000)
            if i % 2:
                x.xdotool("key", "Escape")
                proc.communicate(timeout=30)
                continue
            # From the click taken (as its trace says, when it comes) to the file written: the
            # click is sent by a process of its own, whose start is not the selection's.
            clicker = subprocess.Popen(["xdotool", "click", "1"], env=x.env)
            taken = None
            for line in lines:
                if b"the selection is taken" in line:
                    taken = time.perf_counter()
                elif b"the picture is written" in line and taken:
                    written.append((time.perf_counter() - taken) * 1000)
            proc.wait(30)
            clicker.wait(30)
        ours = statistics.median(shown)
        print("%-44s ours %8.2f ms   (target <= 150 ms: %s)" % ("--select start to overlay shown (X11)", ours,
                                                               "met" if ours <= 150 else "NOT met"))
        by_id = median_ms(11, lambda: subprocess.run([GRAB, "--id", str(wid), "-o", path], env=x.env, check=True))
        row("Click taken to 600x400 window PNG (X11)", statistics.median(written), by_id, "--id, whole", 1.0)
    finally:
        for p in procs:
            p.kill()
        x.close()


def sway_screen():
    """vantix-grab --screen on headless sway 1920 x 1080 filled with a real screenshot (a fullscreen
    native window showing screen_1920x1080.png), beside grim of the whole output, both as whole
    processes run the same way, with the files' sizes; and at PNG level 1 beside grim -l 1."""
    from swayharness import SwaySession, sway_available
    if not sway_available():
        return
    print("== vantix-grab --screen on headless sway 1920 x 1080 showing screen_1920x1080.png (whole processes, median of 11)")
    s = SwaySession(1920, 1080, programs=[GRAB])
    try:
        picture = os.path.join(s.work, "screen.png")
        shutil.copy(os.path.join(DATA, "screen_1920x1080.png"), picture)
        os.chmod(picture, 0o644)
        viewer = os.path.join(s.work, "picture.py")
        with open(viewer, "w") as f:
            f.write(PICTURE_WINDOW)
        s.spawn(["/usr/bin/python3", viewer, picture], env={"GDK_BACKEND": "wayland"})
        s.window("bench picture")
        time.sleep(1.5)
        libs = glob.glob(os.path.join(os.path.dirname(s.programs["vantix-grab"]), "lib*.so"))
        subprocess.run(["strip", s.programs["vantix-grab"]] + libs, check=True)  # as the package installs it
        grab = s.programs["vantix-grab"]
        out = os.path.join(s.work, "g")

        def whole(args, name):
            return median_ms(11, lambda: s.run(args)), os.path.getsize(name)

        for label, ours_args, ref_args, suffix, target in (
                ("Whole screen to PNG (sway)", [], [], "", 1.0),
                ("Whole screen to PNG, level 1 (sway)", ["--png-level", "1"], ["-l", "1"], "-1", 0.5)):
            ours, size = whole([grab, "--screen"] + ours_args + ["-o", out + suffix + ".png"], out + suffix + ".png")
            ref, ref_size = whole(["grim"] + ref_args + [out + suffix + "-grim.png"], out + suffix + "-grim.png")
            ref_name = "grim" + (" " + " ".join(ref_args) if ref_args else "")
            row(label, ours, ref, ref_name, target)
            print("%-44s ours %8d bytes  %-18s %8d bytes  (no larger: %s)" % ("  file size", size, ref_name, ref_size,
                                                                              "met" if size <= ref_size else "NOT met"))
    finally:
        s.close()


# Times org.kde.KWin.ScreenShot2.CaptureArea with its pipe, pixels read, median of 15, in ms.
KWIN_CAPTURE_PROBE = """
import os, statistics, sys, threading, time
from gi.repository import Gio, GLib
x, y, w, h = (int(v) for v in sys.argv[1:5])
bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
times = []
for _ in range(15):
    t = time.perf_counter()
    r, wfd = os.pipe()
    data = []
    reader = threading.Thread(target=lambda: data.append(b"".join(iter(lambda: os.read(r, 1 << 16), b""))))
    reader.start()
    fds = Gio.UnixFDList.new_from_array([wfd])
    bus.call_with_unix_fd_list_sync("org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2", "CaptureArea",
        GLib.Variant("(iiuua{sv}h)", (x, y, w, h, {"native-resolution": GLib.Variant("b", True)}, 0)),
        GLib.VariantType("(a{sv})"), Gio.DBusCallFlags.NONE, 5000, fds, None)
    del fds
    reader.join()
    os.close(r)
    times.append((time.perf_counter() - t) * 1000)
print(statistics.median(times))
"""


def hyprland():
    """vantix-grab as whole processes on headless Hyprland (the harness of tests/gui/test_hyprland.py),
    30 native windows and a 1280 x 800 one (with its border): the list, and the grab beside grim -g
    of the same rectangle. Says why where Hyprland cannot start (it needs a GPU's DRM device)."""
    from hyprharness import HyprlandSession, HyprlandUnavailable, hyprland_installed
    if not hyprland_installed():
        return
    print("== vantix-grab on headless Hyprland 1600 x 1000, 30 windows (whole processes, median of 15)")
    try:
        s = HyprlandSession(1600, 1000, programs=[GRAB])
    except HyprlandUnavailable as e:
        print("  (not measured: %s)" % e)
        return
    try:
        s.spawn(["/usr/bin/python3", s.programs["wlclient.py"], "bench window", "160", "100", "30"], env={"GDK_BACKEND": "wayland"})
        s.native_window("Float big", 1276, 796)
        s.window("bench window 30")
        time.sleep(1)
        grab = s.programs["vantix-grab"]
        list_row(s, grab, "Hyprland")
        c = s.window("Float big")
        x, y, width, height = s.frame(c)
        out = os.path.join(s.work, "g")
        ours = whole(s, [grab, "--id", c["address"], "-o", out + ".png"])
        ref = whole(s, ["grim", "-g", "%d,%d %dx%d" % (x, y, width, height), out + "-grim.png"])
        row("Grab %dx%d window to PNG (Hyprland)" % (width, height), ours, ref, "grim -g", 1.0)
    finally:
        s.close()


def wayfire():
    """vantix-grab as whole processes on headless wayfire with its IPC plugins (the harness of
    tests/gui/test_wayfire.py), 30 native windows and one whose frame is 1280 x 800: the list, and
    the grab beside grim -g of the same rectangle."""
    from swayharness import wait_for
    from wayfireharness import WayfireSession, wayfire_usable
    if not wayfire_usable():
        return
    print("== vantix-grab on headless wayfire 1600 x 1000 with its IPC plugins, 31 windows (whole processes, median of 15)")
    s = WayfireSession(width=1600, height=1000, programs=[GRAB])
    try:
        s.spawn(["/usr/bin/python3", s.programs["wlclient.py"], "bench window", "160", "100", "30"], env={"GDK_BACKEND": "wayland"})
        # GTK's own title bar (37 pixels) makes the frame 1280 x 800; it comes last, on top and focused.
        wait_for(lambda: len([v for v in s.ipc("window-rules/list-views") if v["role"] == "toplevel"]) >= 30, 15)
        s.spawn(["/usr/bin/python3", s.programs["wlclient.py"], "Big", "1280", "763"], env={"GDK_BACKEND": "wayland"})
        # Stripped as the package installs it, as in the other rows.
        grab = s.programs["vantix-grab"]
        subprocess.run(["strip", grab] + glob.glob(os.path.join(os.path.dirname(grab), "lib*.so")), check=True)
        entries = lambda: json.loads(s.run([grab, "--list", "--json"]).stdout or b"[]")
        big = wait_for(lambda: [e for e in entries() if e["title"] == "Big"], 15)
        time.sleep(1)
        list_row(s, grab, "wayfire")
        e = big[0]
        out = os.path.join(s.work, "g")
        ours = whole(s, [grab, "--id", e["id_text"], "-o", out + ".png"])
        ref = whole(s, ["grim", "-g", "%d,%d %dx%d" % (e["x"], e["y"], e["width"], e["height"]), out + "-grim.png"])
        row("Grab %dx%d window to PNG (wayfire)" % (e["width"], e["height"]), ours, ref, "grim -g", 1.0)
    finally:
        s.close()


def portal(tmp):
    """GNOME on Wayland through the desktop portal (the harness of tests/gui/test_portal.py): the
    time from the user's Share in GNOME's chooser to vantix-grab's picture in its file, and a whole
    --pick-again (the remembered window, no chooser)."""
    import gnome_session as gs
    print("== GNOME 43 headless on Wayland, desktop portal (300 x 200 GTK window)")
    why = gs.available()
    if why:
        print("  (left out: %s)" % why)
        return
    session = gs.GnomeSession({"grab": GRAB, "pw_frame": os.path.join(BUILD, "tests", "vx_pw_frame")})
    try:
        session.start_pattern("Pattern window")
        time.sleep(1.5)
        shares = []
        for i in range(3):
            out = os.path.join(session.work, "share%d.png" % i)
            proc = session.popen([session.tools["grab"], "--pick", "-o", out])
            chooser, last = None, None
            for _ in range(40):
                found = gs.find_chooser(session.screenshot())
                if found and found["row"] and found == last:
                    chooser = found
                    break
                last = found
                time.sleep(0.2)
            if not chooser:
                proc.kill()
                print("  (the chooser did not appear)")
                return
            session.click(chooser["row"])
            shared = session.click(chooser["share"])[0]
            while not os.path.exists(out) and time.time() < shared + 10:
                time.sleep(0.002)
            shares.append((os.stat(out).st_mtime if os.path.exists(out) else float("inf")) - shared)
            proc.wait(timeout=10)
        share = statistics.median(shares) * 1000
        print("%-44s ours %8.2f ms   (median of 3; target <= 500 ms: %s)" % ("Share to picture", share,
                                                                           "met" if share <= 500 else "NOT met"))
        again = median_ms(5, lambda: session.run([session.tools["grab"], "--pick-again", "-o", "again.png"], timeout=20))
        print("%-44s ours %8.2f ms   (whole process, median of 5)" % ("--pick-again (no chooser) to PNG", again))
    finally:
        session.close()
    gnome_xwayland(again)


def gnome_xwayland(native):
    """An X11 program's window of the same size on GNOME with XWayland, read from XWayland: a whole
    vantix-grab --id beside the native window's --pick-again."""
    import gnome_session as gs
    session = gs.GnomeSession({"grab": GRAB, "client": CLIENT}, xwayland=True)
    try:
        p = session.popen([session.tools["client"], "-t", "X pattern", "-g", "300x200+100+100"], stdout=subprocess.PIPE)
        session.procs.append(p)
        wid = p.stdout.readline().decode().strip()
        time.sleep(1)
        ours = median_ms(15, lambda: session.run([session.tools["grab"], "--id", wid, "-o", "x.png"], timeout=20))
        row("Grab 300x200 XWayland window (GNOME)", ours, native, "--pick-again", 1.0)
    finally:
        session.close()


def webp(tmp):
    """Lossless WebP of the 1920 x 1080 screen and photo: our encode against cwebp's own of the same
    picture at the same effort (libwebp's defaults, -q 75 -m 4: the figure is what we add around
    the library), and the file sizes beside our PNG's."""
    print("== Lossless WebP (vantix-grab -o x.webp), 1920 x 1080")
    if not shutil.which("cwebp"):
        print("  cwebp is not installed (Debian's webp): skipped")
        return
    for name in ("screen", "photo"):
        src = os.path.join(DATA, "%s_1920x1080.png" % name)
        run = subprocess.run([KIT, "encode", src, "webp", "7"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, check=True)
        ours, ours_size = float(run.stdout), int(run.stderr.split()[-1])
        times = []
        for _ in range(7):
            out = subprocess.run(["cwebp", "-lossless", "-q", "75", "-m", "4", "-v", src, "-o", os.path.join(tmp, "c.webp")],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, check=True)
            line = [l for l in out.stderr.splitlines() if "Time to encode picture" in l][0]
            times.append(float(line.split(":")[1].strip().rstrip("s")) * 1000)
        cwebp = sorted(times)[len(times) // 2]
        row("WebP lossless %s" % name, ours, cwebp, "cwebp -lossless (its encode)", 1.1)
        png = subprocess.run([KIT, "encode", src, "png", "3"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, check=True)
        png_size = int(png.stderr.split()[-1])
        target = ("(target on screens: at least 20 %%: %s)" % ("met" if ours_size <= 0.8 * png_size else "NOT met")
                  if name == "screen" else "(a photograph: beside our PNG's)")
        print("%-44s WebP %8d B    our PNG %10d B   %.0f %% smaller %s"
              % ("  file size", ours_size, png_size, 100 * (1 - ours_size / png_size), target))


def main():
    if "--look-only" in sys.argv:
        with tempfile.TemporaryDirectory() as tmp:
            look(tmp)
        look_wayland()
        return
    if "--webp-only" in sys.argv:
        with tempfile.TemporaryDirectory() as tmp:
            webp(tmp)
        return
    if "--screen-only" in sys.argv:
        with tempfile.TemporaryDirectory() as tmp:
            screen_grabs(tmp)
        sway_screen()
        return
    if "--select-only" in sys.argv:
        with tempfile.TemporaryDirectory() as tmp:
            x11_select(tmp)
        sway_select()
        return
    if "--sway-screen-only" in sys.argv:
        sway_screen()
        return
    if "--labwc-only" in sys.argv:
        wayland()
        return
    if "--wayfire-only" in sys.argv:
        wayfire()
        return
    if "--wayland-only" in sys.argv:
        wayland()
        with tempfile.TemporaryDirectory() as tmp:
            portal(tmp)
        return
    with tempfile.TemporaryDirectory() as tmp:
        screen_bmp = image_kit(tmp)
        webp(tmp)
        if "--no-desktop" not in sys.argv:
            wayland()
            sway_screen()
            sway_select()
            x11_select(tmp)
            grabber(tmp)
            look(tmp)
            look_wayland()
            screen_grabs(tmp)
            desktop(tmp, screen_bmp)
            desktops(tmp)
            portal(tmp)


if __name__ == "__main__":
    main()
