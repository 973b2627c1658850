"""Splits the X screen into RandR monitors for the tests and keeps them: the server drops monitors
a client made when that client disconnects, so this stays connected until it is killed.
Usage: monitors.py W H X Y [W H X Y ...]  (the first monitor takes the screen's output and is the
primary one). Prints "ready" once the monitors are in place."""
import ctypes
import signal
import sys

x11 = ctypes.CDLL("libX11.so.6")
xr = ctypes.CDLL("libXrandr.so.2")


class MonitorInfo(ctypes.Structure):
    _fields_ = [("name", ctypes.c_ulong), ("primary", ctypes.c_int), ("automatic", ctypes.c_int),
                ("noutput", ctypes.c_int), ("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("mwidth", ctypes.c_int), ("mheight", ctypes.c_int),
                ("outputs", ctypes.POINTER(ctypes.c_ulong))]


class ScreenResources(ctypes.Structure):
    _fields_ = [("timestamp", ctypes.c_ulong), ("configTimestamp", ctypes.c_ulong), ("ncrtc", ctypes.c_int),
                ("crtcs", ctypes.POINTER(ctypes.c_ulong)), ("noutput", ctypes.c_int),
                ("outputs", ctypes.POINTER(ctypes.c_ulong))]


x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
xr.XRRAllocateMonitor.restype = ctypes.POINTER(MonitorInfo)
xr.XRRAllocateMonitor.argtypes = [ctypes.c_void_p, ctypes.c_int]
xr.XRRSetMonitor.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(MonitorInfo)]
xr.XRRGetScreenResources.restype = ctypes.POINTER(ScreenResources)
xr.XRRGetScreenResources.argtypes = [ctypes.c_void_p, ctypes.c_ulong]

display = x11.XOpenDisplay(None)
if not display:
    sys.exit("cannot open the display")
root = x11.XDefaultRootWindow(display)
output = xr.XRRGetScreenResources(display, root).contents.outputs[0]
values = [int(v) for v in sys.argv[1:]]
for i in range(0, len(values), 4):
    w, h, x, y = values[i:i + 4]
    first = i == 0
    m = xr.XRRAllocateMonitor(display, 1 if first else 0)
    m.contents.name = x11.XInternAtom(display, b"M%d" % (i // 4 + 1), 0)
    m.contents.primary = 1 if first else 0
    m.contents.x, m.contents.y, m.contents.width, m.contents.height = x, y, w, h
    m.contents.mwidth, m.contents.mheight = w * 254 // 960, h * 254 // 960
    if first:
        m.contents.outputs[0] = output
    xr.XRRSetMonitor(display, root, m)
x11.XSync(display, 0)
print("ready", flush=True)
signal.sigwait({signal.SIGTERM, signal.SIGINT})
