/* A small X client for the capture tests: maps one window with a known title and paints a known
 * pattern into it. Options: -t title, -g WxH+X+Y, -M (start maximised), -F (start fullscreen), -I (start
 * iconic), -N (noise: pixels that do not compress, for large encoded pictures), -P (set _NET_WM_PID, as
 * toolkits do), -A (a window of depth 32 with an alpha channel, opaque, as compositing toolkits make them),
 * -O (override-redirect: unmanaged, never focused, as a tooltip or a menu), -T (with -A: the four corners'
 * quarter circles of radius 12 transparent and rows 80 to 99 half transparent, alpha 128, premultiplied
 * as X's ARGB visuals hold them).
 * At depth 24 pixel (x, y) is R = x*5, G = y*3, B = x+y (mod 256); at depth 8 the window is
 * painted in four vertical bands of red, green, blue and white. Prints its window id.
 * -S TYPE instead asks the clipboard for TYPE, prints the type of the answer (INCR for a large one)
 * and then never reads on: a reader that stalls. */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
    const char* title = "Vantix test target";
    int w = 300, h = 200, x = 100, y = 100, maximised = 0, fullscreen = 0, iconic = 0, noise = 0, setPid = 0, argb = 0,
        unmanaged = 0, translucent = 0;
    for (int i = 1; i < argc; ++i) {
        if (!strcmp(argv[i], "-t") && i + 1 < argc) title = argv[++i];
        else if (!strcmp(argv[i], "-g") && i + 1 < argc) sscanf(argv[++i], "%dx%d+%d+%d", &w, &h, &x, &y);
        else if (!strcmp(argv[i], "-M")) maximised = 1;
        else if (!strcmp(argv[i], "-F")) fullscreen = 1;
        else if (!strcmp(argv[i], "-I")) iconic = 1;
        else if (!strcmp(argv[i], "-N")) noise = 1;
        else if (!strcmp(argv[i], "-P")) setPid = 1;
        else if (!strcmp(argv[i], "-A")) argb = 1;
        else if (!strcmp(argv[i], "-O")) unmanaged = 1;
        else if (!strcmp(argv[i], "-T")) translucent = 1;
    }
    Display* d = XOpenDisplay(NULL);
    if (!d) return 1;
    int s = DefaultScreen(d);
    for (int i = 1; i + 1 < argc; ++i) {
        if (strcmp(argv[i], "-S")) continue;
        Window r = XCreateSimpleWindow(d, RootWindow(d, s), 0, 0, 1, 1, 0, 0, 0);
        Atom prop = XInternAtom(d, "VX_STALLED", False);
        XConvertSelection(d, XInternAtom(d, "CLIPBOARD", False), XInternAtom(d, argv[i + 1], False), prop, r, CurrentTime);
        XEvent e;
        do XNextEvent(d, &e); while (e.type != SelectionNotify);
        Atom type = None;
        int format = 0;
        unsigned long n = 0, left = 0;
        unsigned char* data = NULL;
        if (e.xselection.property != None)
            XGetWindowProperty(d, r, prop, 0, 0, False, AnyPropertyType, &type, &format, &n, &left, &data);
        printf("%s\n", type != None ? XGetAtomName(d, type) : "None");
        fflush(stdout);
        for (;;) pause();  /* the property is never deleted: the owner waits for nothing */
    }
    Window win;
    Visual* visual = DefaultVisual(d, s);
    int depth = DefaultDepth(d, s);
    XVisualInfo argbInfo;
    if (argb && XMatchVisualInfo(d, s, 32, TrueColor, &argbInfo)) {
        XSetWindowAttributes wa;
        wa.colormap = XCreateColormap(d, RootWindow(d, s), argbInfo.visual, AllocNone);
        wa.border_pixel = 0;
        wa.background_pixel = 0xffffffffUL;
        win = XCreateWindow(d, RootWindow(d, s), x, y, (unsigned)w, (unsigned)h, 0, 32, InputOutput, argbInfo.visual,
                            CWColormap | CWBorderPixel | CWBackPixel, &wa);
        visual = argbInfo.visual;
        depth = 32;
    } else {
        win = XCreateSimpleWindow(d, RootWindow(d, s), x, y, (unsigned)w, (unsigned)h, 0, 0, WhitePixel(d, s));
    }
    XSizeHints* sh = XAllocSizeHints();
    sh->flags = USPosition | USSize;
    sh->x = x; sh->y = y; sh->width = w; sh->height = h;
    XWMHints* wh = XAllocWMHints();
    wh->flags = StateHint | InputHint;
    wh->input = True;
    wh->initial_state = iconic ? IconicState : NormalState;
    Xutf8SetWMProperties(d, win, title, title, NULL, 0, sh, wh, NULL);
    XChangeProperty(d, win, XInternAtom(d, "_NET_WM_NAME", False), XInternAtom(d, "UTF8_STRING", False), 8,
                    PropModeReplace, (const unsigned char*)title, (int)strlen(title));
    if (setPid) {
        long pid = (long)getpid();
        XChangeProperty(d, win, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace, (unsigned char*)&pid, 1);
    }
    if (maximised) {
        Atom st[2] = {XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False), XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False)};
        XChangeProperty(d, win, XInternAtom(d, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace, (unsigned char*)st, 2);
    }
    if (fullscreen) {
        Atom st = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
        XChangeProperty(d, win, XInternAtom(d, "_NET_WM_STATE", False), XA_ATOM, 32, PropModeReplace, (unsigned char*)&st, 1);
    }
    if (unmanaged) {
        XSetWindowAttributes ov;
        ov.override_redirect = True;
        XChangeWindowAttributes(d, win, CWOverrideRedirect, &ov);
    }
    XSelectInput(d, win, ExposureMask | StructureNotifyMask);
    XMapWindow(d, win);
    printf("%lu\n", (unsigned long)win);
    fflush(stdout);

    GC gc = XCreateGC(d, win, 0, NULL);
    unsigned long band[4] = {0, 0, 0, WhitePixel(d, s)};
    if (depth == 8) {
        const char* names[3] = {"red", "green", "blue"};
        for (int i = 0; i < 3; ++i) {
            XColor c, exact;
            XAllocNamedColor(d, DefaultColormap(d, s), names[i], &c, &exact);
            band[i] = c.pixel;
        }
    }
    XImage* img = NULL;
    int iw = 0, ih = 0;
    for (;;) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == ConfigureNotify) {
            if (e.xconfigure.width != iw || e.xconfigure.height != ih) {
                if (img) XDestroyImage(img);
                img = NULL;
            }
            continue;
        }
        if (e.type != Expose || e.xexpose.count) continue;
        XWindowAttributes a;
        XGetWindowAttributes(d, win, &a);
        if (!img) {
            iw = a.width;
            ih = a.height;
            img = XCreateImage(d, visual, (unsigned)depth, ZPixmap, 0, NULL, (unsigned)iw, (unsigned)ih, 32, 0);
            img->data = malloc((size_t)img->bytes_per_line * (size_t)ih);
            for (int yy = 0; yy < ih; ++yy)
                for (int xx = 0; xx < iw; ++xx) {
                    unsigned long px;
                    if (depth == 8) px = band[(xx * 4) / (iw ? iw : 1)];
                    else if (noise) {
                        unsigned long v = (unsigned long)(xx * 73856093u ^ yy * 19349663u);
                        v = (v ^ (v >> 13)) * 0x5bd1e995u;
                        px = (v ^ (v >> 15)) & 0xffffffUL;
                    }
                    else px = ((unsigned long)((xx * 5) & 255) << 16) | ((unsigned long)((yy * 3) & 255) << 8) | (unsigned long)((xx + yy) & 255);
                    if (depth == 32) {
                        unsigned long alpha = 255;
                        if (translucent) {
                            const int cx = xx < 12 ? 12 : xx >= iw - 12 ? iw - 13 : xx;
                            const int cy = yy < 12 ? 12 : yy >= ih - 12 ? ih - 13 : yy;
                            const int dx = xx - cx, dy = yy - cy;
                            if ((cx != xx || cy != yy) && dx * dx + dy * dy > 144) alpha = 0;
                            else if (yy >= 80 && yy < 100) alpha = 128;
                        }
                        /* premultiplied */
                        const unsigned long r = ((px >> 16) & 255) * alpha / 255, g = ((px >> 8) & 255) * alpha / 255,
                                            b = (px & 255) * alpha / 255;
                        px = (alpha << 24) | (r << 16) | (g << 8) | b;
                    }
                    XPutPixel(img, xx, yy, px);
                }
        }
        XPutImage(d, win, gc, img, 0, 0, 0, 0, (unsigned)iw, (unsigned)ih);
        XFlush(d);
    }
}
