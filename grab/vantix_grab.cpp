// vantix-grab: lists the windows Vantix would list and grabs one into a file, from a shell.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <utility>

#include "capture/capture_procedure.h"
#include "capture/grab_in_place.h"
#include "capture/window_list.h"
#include "grab/after_grab.h"
#include "grab/grab_options.h"
#include "grab/output_name.h"
#include "imagekit/cximage.h"
#include "imagekit/file_io.h"
#include "platform/clipboard.h"
#include "platform/notify.h"
#include "platform/platform.h"

#ifndef VANTIX_VERSION
// Used when the build passes no version, so --version then prints "vantix-grab 0".
#define VANTIX_VERSION "0"
#endif

namespace {

// Set once from the parsed options in VantixGrabMain; a Say before that point would print nothing.
bool g_verbose = false;
// A steady clock, so a change of the system's time cannot make the times in Say jump or run
// backwards. It is read while the program's globals are set up, before the command line is parsed.
const auto g_start = std::chrono::steady_clock::now();

// Progress goes to standard error, so it never mixes with a picture, a listing or a file name on
// standard output. Without -v the clock is not even read.
void Say(const std::string& text) {
    if (!g_verbose) return;
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - g_start).count();
    std::fprintf(stderr, "vantix-grab: %7.1f ms  %s\n", ms, text.c_str());
}

// Hands `status` back so that a caller can report and leave in one statement, return Fail(...).
// The message is printed as it stands: a window title, monitor name or expanded file name has to
// go through PrintableText first.
int Fail(int status, const std::string& message) {
    std::fprintf(stderr, "vantix-grab: %s\n", message.c_str());
    return status;
}

// At least eight digits, padded with zeros: 255 gives 0x000000ff. A full 64-bit id takes 16
// digits, which with 0x and the closing NUL is 19 bytes of the 24.
std::string Hex(vxplat::WindowId w) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "0x%08llx", static_cast<unsigned long long>(w));
    return buf;
}

// Returns the text with its quotes, ready to stand as a JSON value or key. The loop variable is
// unsigned because a signed char would turn the bytes of non-ASCII UTF-8 negative, and the test
// against 0x20 would then take them for control characters.
std::string JsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += char(c);  // titles are UTF-8 already
            }
        }
    }
    return out + "\"";
}

// Every value other than minimised and maximised counts as normal.
const char* StateName(int showCmd) {
    return showCmd == vxplat::kShowMinimized ? "minimised" : showCmd == vxplat::kShowMaximized ? "maximised" : "normal";
}

// Two forms of the same rows. The plain one puts process names and titles through PrintableText,
// so a tab or newline in a title cannot break the four columns or the one line for each window.
// The JSON one uses JsonString alone: escaping twice would change the titles a reader gets back.
int List(vxplat::IWindowSystem& system, bool json) {
    const std::vector<ListedWindow> rows = ListCaptureWindows(system, 0, 100);
    if (!json) {
        for (const ListedWindow& r : rows)
            std::printf("%s\t%u\t%s\t%s\n", system.WindowIdText(r.window).c_str(), r.pid,
                        PrintableText(system.GetProcessName(r.pid)).c_str(), PrintableText(r.title).c_str());
        return kExitOk;
    }
    // Each object starts with its own newline, and a comma goes before all but the first, so no
    // comma is left at the end.
    std::printf("[");
    for (size_t i = 0; i < rows.size(); ++i) {
        const ListedWindow& r = rows[i];
        vxplat::WindowPlacement p;
        vxplat::Rect seen, client;
        system.GetWindowPlacement(r.window, p);
        // Where the desktop cannot give the rectangles, the normal position from the window's
        // placement serves for x, y, width and height.
        if (!system.GetWindowRects(r.window, seen, client)) seen = p.normalPosition;
        std::printf("%s\n  {\"id\": %llu, \"id_hex\": \"%s\", \"id_text\": %s, \"pid\": %u, \"process\": %s, \"title\": %s, "
                    "\"x\": %d, \"y\": %d, \"width\": %d, \"height\": %d, \"state\": \"%s\"}",
                    i ? "," : "", static_cast<unsigned long long>(r.window), Hex(r.window).c_str(),
                    JsonString(system.WindowIdText(r.window)).c_str(), r.pid,
                    JsonString(system.GetProcessName(r.pid)).c_str(), JsonString(r.title).c_str(), seen.left, seen.top,
                    seen.right - seen.left, seen.bottom - seen.top, StateName(p.showCmd));
    }
    // With no rows the output is [] on one line; otherwise the closing bracket gets a line of its
    // own.
    std::printf("%s]\n", rows.empty() ? "" : "\n");
    return kExitOk;
}

// The chosen window, 0 when none matches. Among several listed matches the topmost one wins.
vxplat::WindowId Choose(vxplat::IWindowSystem& system, const GrabOptions& o) {
    using Select = GrabOptions::Select;
    // The id is read by the window system from the text as given, since not every desktop's ids
    // are numbers. The result is tested for 0 before IsWindow is asked, and the window need not
    // appear in the capture list.
    if (o.select == Select::Id) {
        const vxplat::WindowId w = system.ParseWindowId(o.idText);
        return w && system.IsWindow(w) ? w : 0;
    }
    // VantixGrabMain has already turned away a --pick where ChooserWindow gives 0, so a window
    // comes back here.
    if (o.select == Select::Pick) return system.ChooserWindow();
    // The window shared last is taken again if there is one; otherwise the user gets the chooser,
    // as with Pick.
    if (o.select == Select::PickAgain) return system.LastSharedWindow() ? system.LastSharedWindow() : system.ChooserWindow();
    if (o.select == Select::Active) {
        const vxplat::WindowId w = system.GetActiveWindow();
        return w && system.IsWindow(w) ? w : 0;
    }
    // The search finds the pattern anywhere in the title, so "term" also matches "xterm"; ^ and $
    // tie it to the ends. When the selection is by pid, the pattern is built but not used.
    const std::regex pattern(o.select == Select::Title ? o.titlePattern : ".", std::regex::extended);
    std::vector<ListedWindow> matches;
    for (ListedWindow& r : ListCaptureWindows(system, 0, SIZE_MAX))
        if (o.select == Select::Title ? std::regex_search(r.title, pattern) : r.pid == o.pid) matches.push_back(std::move(r));
    // Leaves before `best` is pointed at the first match, which needs at least one element.
    if (matches.empty()) return 0;
    std::map<vxplat::WindowId, size_t> depth;  // 0 is the topmost
    system.EnumWindows([&](vxplat::WindowId w) {
        // The size is read before the insertion, so the windows get 0, 1, 2 and so on. A window
        // reported twice keeps its first place, because emplace does not overwrite.
        depth.emplace(w, depth.size());
        return true;
    });
    // Starts from the first match and moves to one that lies higher. A match missing from the
    // stacking order never displaces another, and one that is in it displaces a best that is not:
    // with depths (none), 4, 2 the third wins. The count tests matter, as depth[...] on a missing
    // window would insert it with 0, the topmost place.
    const ListedWindow* best = &matches.front();
    for (const ListedWindow& m : matches)
        if (depth.count(m.window) && (!depth.count(best->window) || depth[m.window] < depth[best->window])) best = &m;
    // Only worth saying when there was a choice; the star marks the window taken. The comparison
    // is by address, so `matches` must not change after `best` is set.
    if (matches.size() > 1) {
        Say(std::to_string(matches.size()) + " windows match; the topmost is taken:");
        for (const ListedWindow& m : matches)
            Say(std::string(&m == best ? "  * " : "    ") + system.WindowIdText(m.window) + " " + PrintableText(m.title));
    }
    return best->window;
}

// lstat does not follow links, so a symbolic link whose target is gone still counts as a taken
// name.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// vantix-YYYYMMDD-HHMMSS.png in the current folder, with -2, -3 ... when that name is taken.
std::string DefaultName() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    std::string name = std::string("vantix-") + stamp + ".png";
    // The name is tested before the next one is built: with the plain name and -2 both taken, the
    // loop stops at -3.
    for (int n = 2; Exists(name) && n < 1000; ++n) name = std::string("vantix-") + stamp + "-" + std::to_string(n) + ".png";
    return name;
}

// Filled in VantixGrabMain before any grab; WriteOut and OfferOut both encode with it, so files,
// standard output and the clipboard follow the same settings.
CxEncodeOptions g_encode;  // --quality and --png-level

// The format an output name's ending names: the kit's four, and WebP.
CxFormat OutputFormat(const std::string& name) {
    // The kit's own endings are tried first; only a name it does not know is compared with .webp.
    const CxFormat f = CxFormatFromName(name);
    if (f != CXIMAGE_FORMAT_UNKNOWN) return f;
    // The length test keeps size() - 5 from wrapping round on a short name, which would make
    // substr throw.
    std::string end = name.size() >= 5 ? name.substr(name.size() - 5) : "";
    // tolower is undefined for negative values other than EOF, hence the cast; "shot.WebP" ends up
    // compared as ".webp".
    for (char& c : end) c = char(std::tolower(static_cast<unsigned char>(c)));
    return end == ".webp" ? CXIMAGE_FORMAT_WEBP : CXIMAGE_FORMAT_UNKNOWN;
}

// Where the picture goes, settled before anything on the desktop moves.
struct Output {
    std::string name;  // a file name, a template, or "-"
    // Taken from the name's ending, for a template from the template's own ending; standard output
    // and the clipboard are PNG whatever else is given.
    CxFormat format = CXIMAGE_FORMAT_PNG;
    // `announce` makes WriteOut print the name on standard output; it is set where the user did
    // not type the final name, that is for a default name or a template.
    bool templated = false, announce = false;
};

// A pipe may accept only part of the bytes in one call, so the loop goes on from where the last
// write stopped. A result of 0 counts as a failure too, which keeps the loop from spinning without
// progress.
int WriteBytes(const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        if (n <= 0) return Fail(kExitNotWritten, "cannot write to standard output");
        done += size_t(n);
    }
    return kExitOk;
}

// Writes the picture where `out` says; `written` gets the file's name.
int WriteOut(const CxImage& picture, const Output& out, const NameFields& fields, std::string& written) {
    // The whole picture is encoded in memory before a file is opened, so an encoding failure
    // leaves no file behind and an existing one untouched.
    std::vector<uint8_t> bytes;
    const CxStatus st = picture.Encode(bytes, out.format, g_encode);
    if (st != CxStatus::Ok) return Fail(kExitNotWritten, std::string("cannot encode the picture: ") + toString(st));
    if (out.name == "-") return WriteBytes(bytes);
    // Read once for all tries below, so only {n} changes from one name to the next, even when the
    // second turns over meanwhile.
    const std::time_t now = std::time(nullptr);
    if (out.templated && NameCounts(out.name)) {
        // {n}: the first number whose name is free, taken without ever replacing a file.
        for (unsigned n = 1; n < 1000000; ++n) {
            written = ExpandName(out.name, fields, now, n);
            if (written.empty()) return Fail(kExitNotWritten, "the output name \"" + out.name + "\" comes out empty");
            // The attempt to create the file is what tells whether a name is taken. AlreadyExists
            // moves on to the next number; another failure, such as a folder that cannot be
            // written, ends the search, since a different number would not help.
            const CxStatus w = cxfile::CreateNew(written, bytes.data(), bytes.size());
            if (w == CxStatus::AlreadyExists) continue;
            if (w != CxStatus::Ok) return Fail(kExitNotWritten, "cannot write \"" + PrintableText(written) + "\": " + toString(w));
            // Printed unescaped, unlike the names in messages, so that a script reads the very
            // name of the file. It comes only after the write succeeded.
            if (out.announce) std::printf("%s\n", written.c_str());
            return kExitOk;
        }
        return Fail(kExitNotWritten, "no free name for \"" + out.name + "\": a million are taken");
    }
    // A template that gets here holds no {n}, so the counter's value 0 does not show in the name.
    // An existing file of that name is replaced.
    written = out.templated ? ExpandName(out.name, fields, now, 0) : out.name;
    if (written.empty()) return Fail(kExitNotWritten, "the output name \"" + out.name + "\" comes out empty");
    // The careful writer: a failure leaves an existing file whole.
    const CxStatus w = cxfile::Replace(written, bytes.data(), bytes.size());
    if (w != CxStatus::Ok) return Fail(kExitNotWritten, "cannot write \"" + PrintableText(written) + "\": " + toString(w));
    if (out.announce) std::printf("%s\n", written.c_str());
    return kExitOk;
}

// The notification: the picture made small, the file's name; nothing but a line with -v where no
// server answers.
void NotifyOf(const CxImage& picture, const std::string& file, const GrabOptions& o) {
    // Returns nothing on purpose of its place in the order: the picture has been delivered by now,
    // and a notification that fails must not change the exit status.
    vxplat::NotificationRequest r;
    r.summary = "Vantix: a picture was taken";
    // An empty `file` means --clipboard; in that case no folder is set further down either.
    r.body = file.empty() ? "The picture is on the clipboard." : "Saved as " + file;
    // The thumbnail is opaque (a picture with alpha is shown on the notification's own background).
    CxImage small;
    // ToRGBTopDown starts with the top row and gives red, green, blue; the image keeps its bottom
    // row first and blue, green, red. The copy therefore turns both round.
    if (picture.GetBpp() == 32) {
        small.Create(picture.GetWidth(), picture.GetHeight(), 24, false);
        const std::vector<uint8_t> rgb = picture.ToRGBTopDown();
        for (uint32_t y = 0; y < small.GetHeight(); ++y)
            for (uint32_t x = 0; x < small.GetWidth(); ++x) {
                // Row y counted from the bottom is row height - 1 - y from the top: in a picture
                // 100 high, y = 0 reads row 99. The cast to size_t comes first so that the product
                // is not computed in 32 bits.
                const uint8_t* p = rgb.data() + (size_t(small.GetHeight() - 1 - y) * small.GetWidth() + x) * 3;
                uint8_t* d = small.GetRow(y) + size_t(x) * 3;
                d[0] = p[2], d[1] = p[1], d[2] = p[0];
            }
    } else {
        small = picture;
    }
    const uint32_t w = small.GetWidth(), h = small.GetHeight(), side = 256;
    if (w > side || h > side) {
        // One factor for both sides keeps the proportions: 1024 x 512 gives 0.25 and so 256 x 128.
        // A very thin picture would lose a side altogether, 4000 x 10 giving 10 * 0.064, cut to 0,
        // hence the lower limit of 1.
        const double k = double(side) / std::max(w, h);
        small.Resample(std::max<int32_t>(1, int32_t(w * k)), std::max<int32_t>(1, int32_t(h * k)));
    }
    r.width = small.GetWidth();
    r.height = small.GetHeight();
    r.rgb = small.ToRGBTopDown();
    if (!file.empty()) {
        // With a null buffer realpath allocates the result, so it is copied into `path` and then
        // freed. When it fails, the name as written is used, and free takes the null pointer
        // without harm.
        char* real = ::realpath(file.c_str(), nullptr);
        std::string path = real ? real : file;
        std::free(real);
        // Everything before the last slash: /a/b.png gives /a. For a file directly in the root
        // that leaves an empty text, which the next line turns into "/".
        r.folder = path.substr(0, path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/'));
        if (r.folder.empty()) r.folder = "/";
    }
    // The path of this very executable, because the process that waits for the notification's
    // action is the same program run with other arguments (see the start of VantixGrabMain).
    // readlink adds no closing NUL, so the string is built from the returned length.
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string program = n > 0 ? std::string(self, size_t(n)) : std::string();
    const vxplat::NotifyStatus st = vxplat::SendNotification(r, program);
    if (st != vxplat::NotifyStatus::Sent) Say(std::string("no notification: ") + vxplat::toString(st));
    else if (o.verbose) Say("notification sent");
}

// The picture as PNG on the clipboard, served by a background process; nothing is printed on success.
int OfferOut(const CxImage& picture) {
    // Always PNG, to match the image/png type offered below; the format in Output is not
    // consulted.
    std::vector<uint8_t> bytes;
    const CxStatus st = picture.Encode(bytes, CXIMAGE_FORMAT_PNG, g_encode);
    if (st != CxStatus::Ok) return Fail(kExitNotWritten, std::string("cannot encode the picture: ") + toString(st));
    // The bytes are moved into the call, so `bytes` must not be read after it.
    const vxplat::ClipboardStatus c = vxplat::OfferOnClipboard("image/png", std::move(bytes));
    // A missing display keeps its own exit status, 3; the other clipboard failures count as a
    // picture that was not written, 6.
    if (c != vxplat::ClipboardStatus::Ok)
        return Fail(c == vxplat::ClipboardStatus::NoDisplay ? kExitNoDisplay : kExitNotWritten,
                    std::string("cannot put the picture on the clipboard: ") + vxplat::toString(c));
    return kExitOk;
}

// The picture to its place, then what comes after: the command, the notification.
int Deliver(const CxImage& picture, const GrabOptions& o, const Output& out, NameFields fields) {
    // The size comes from the finished picture, not from the area asked for: with a scale of 2, an
    // area 800 wide can give {w} as 1600. `fields` is a copy, so the caller's stays as it was.
    fields.width = picture.GetWidth();
    fields.height = picture.GetHeight();
    std::string written;
    // OfferOut writes no file, so `written` stays empty with --clipboard; NotifyOf relies on that
    // to word its message.
    const int status = o.clipboard ? OfferOut(picture) : WriteOut(picture, out, fields, written);
    // A picture that did not arrive gets neither a notification nor the --exec command.
    if (status != kExitOk) return status;
    Say(o.clipboard ? "on the clipboard" : "written");
    // Depends on the environment variable rather than on g_verbose: -v sets the variable too, but
    // it also works when set by hand.
    if (std::getenv("VANTIX_TRACE_WAITS")) std::fprintf(stderr, "vantix: the picture is %s\n", o.clipboard ? "on the clipboard" : "written");
    // Sent before the command is run, so that a slow command does not hold it back.
    if (o.notify) NotifyOf(picture, written, o);
    if (!o.execCommand.empty()) {
        const int st = RunAfterGrab(o.execCommand, written, fields.width, fields.height, fields.title);
        if (st != 0) {
            std::fprintf(stderr, "vantix-grab: the command after the grab ended with status %d (the picture is in \"%s\")\n", st,
                         PrintableText(written).c_str());
            // The command's status becomes the program's own, although the picture is in place;
            // the message on standard error tells this from a failed grab.
            return st;
        }
    }
    return kExitOk;
}

// The wait of --delay; on a terminal a countdown, a second at a time, on one line of standard error.
void Delay(double seconds) {
    if (seconds <= 0) return;
    // The end is fixed once, so the small delays of printing and waking up do not add up over a
    // long countdown.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // In a script or with standard error redirected there is one plain sleep and no countdown text
    // in the log.
    if (!::isatty(STDERR_FILENO)) {
        std::this_thread::sleep_until(end);
        return;
    }
    for (;;) {
        const double left = std::chrono::duration<double>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        // Rounded up, so the number shown never reaches 0 while time is left. With 2.4 s left it
        // shows 3 and sleeps 2.4 - 2 = 0.4 s; then it shows 2 and sleeps about a second.
        const double whole = std::ceil(left);
        // The carriage return rewrites the same line. When the number gets shorter, from 10 to 9,
        // the one character left over is the old trailing blank.
        std::fprintf(stderr, "\rvantix-grab: grabbing in %.0f s ", whole);
        std::fflush(stderr);
        std::this_thread::sleep_for(std::chrono::duration<double>(left - (whole - 1)));  // to the next whole second
    }
    // Back to the start of the line and erase to its end, so the next message does not land on the
    // remains of the countdown.
    std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
}

// Position and size, not the two corners: left 10, top 20, right 110, bottom 70 reads
// 10,20,100x50.
std::string RectText(const vxplat::Rect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right - r.left) + "x" +
           std::to_string(r.bottom - r.top);
}

vxplat::Rect Intersect(const vxplat::Rect& a, const vxplat::Rect& b) {
    vxplat::Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    // Right and bottom lie just outside the rectangle, so areas that merely touch share nothing: 0
    // to 100 and 100 to 200 give an empty result, not one of width 0 at 100.
    if (r.right <= r.left || r.bottom <= r.top) return {};
    return r;
}

bool Empty(const vxplat::Rect& r) { return r.right <= r.left || r.bottom <= r.top; }

vxplat::Rect Union(const vxplat::Rect& a, const vxplat::Rect& b) {
    // An empty rectangle adds nothing, which lets callers start from a default one. Without this a
    // single monitor at 1920,0 would be widened to reach 0,0.
    if (Empty(a)) return b;
    if (Empty(b)) return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

// A screen grab's failure in the screen's words (the portal's statuses speak of a window).
std::string ScreenStatusText(vxplat::GrabStatus st) {
    switch (st) {
    case vxplat::GrabStatus::NoPortal: return "no desktop portal that can share the screen answers";
    case vxplat::GrabStatus::PortalRefused: return "the desktop portal refused to share the screen";
    case vxplat::GrabStatus::NoPipeWire: return "the shared screen's stream could not be reached (is PipeWire running?)";
    case vxplat::GrabStatus::NoFrame: return "the shared screen's stream delivered no picture in time";
    default: return vxplat::toString(st);
    }
}

// --screen, --monitor and --region: the area of the layout to grab, checked against the monitors;
// a status other than kExitOk when there is nothing to grab (said here).
int ScreenArea(vxplat::IWindowSystem& system, const GrabOptions& o, vxplat::Rect& area) {
    // An empty list has two causes with different exit statuses: no connection to a display at
    // all, or a desktop that is connected but reports no monitors.
    const std::vector<vxplat::Monitor> monitors = system.Monitors();
    if (monitors.empty()) {
        if (!system.Connected()) return Fail(kExitNoDisplay, "cannot open the display (is DISPLAY or WAYLAND_DISPLAY set?)");
        return Fail(kExitGrabFailed, "this desktop tells no monitors, so its screen cannot be grabbed");
    }
    // Collected for all monitors before the selection is looked at, because the message for an
    // unknown --monitor name lists them.
    std::string names;
    for (const vxplat::Monitor& m : monitors) {
        names += (names.empty() ? "" : ", ") + PrintableText(m.name);
        Say("monitor " + PrintableText(m.name) + " " + RectText(m.area) + " scale " + std::to_string(m.scale));
    }
    using Select = GrabOptions::Select;
    // The name has to match exactly, upper and lower case included.
    if (o.select == Select::Monitor) {
        for (const vxplat::Monitor& m : monitors)
            if (m.name == o.monitorName) {
                area = m.area;
                return kExitOk;
            }
        return Fail(kExitNoMatch, "no monitor is named \"" + PrintableText(o.monitorName) + "\"; the monitors are: " + names);
    }
    vxplat::Rect screen;
    // The rectangle round all monitors. With 1920x1080 at 0,0 and 1280x1024 at 1920,0 it is
    // 3200x1080, including the strip below the second one that no monitor shows.
    for (const vxplat::Monitor& m : monitors) screen = Union(screen, m.area);
    if (o.select == Select::Screen) {
        area = screen;
        return kExitOk;
    }
    const vxplat::Rect asked{o.regionX, o.regionY, o.regionX + o.regionW, o.regionY + o.regionH};
    vxplat::Rect on;  // the smallest rectangle holding every part of the region that some monitor shows
    // Each monitor's share is cut out first and the shares are joined afterwards. A region at
    // -100,0 of 300x200 on a single monitor that starts at 0,0 and is larger comes down to
    // 0,0,200x200.
    for (const vxplat::Monitor& m : monitors) on = Union(on, Intersect(asked, m.area));
    if (Empty(on))
        return Fail(kExitNoMatch, "the region " + RectText(asked) + " lies off every monitor (the screen is " + RectText(screen) + ")");
    // A region partly off the monitors is cut down and still grabbed. This is said even without
    // -v, since the picture comes out smaller than asked.
    if (on.left != asked.left || on.top != asked.top || on.right != asked.right || on.bottom != asked.bottom)
        std::fprintf(stderr, "vantix-grab: the region %s reaches past the monitors; grabbing %s\n", RectText(asked).c_str(),
                     RectText(on).c_str());
    area = on;
    return kExitOk;
}

// --pointer: the pointer drawn where it stands over the picture of `area` at `scale`; said where
// the desktop does not show it.
void AddPointer(vxplat::IWindowSystem& system, CxImage& picture, const vxplat::Rect& area, double scale) {
    const auto start = std::chrono::steady_clock::now();
    vxplat::PointerPicture p;
    // A pointer that cannot be read does not fail the grab; the picture goes on unchanged.
    if (!system.GetPointerPicture(p)) {
        std::fprintf(stderr, "vantix-grab: --pointer: this desktop does not show the pointer to other programs; the picture is "
                             "without it\n");
        return;
    }
    // The raw pixels are handed over below, and only pictures of 24 or 32 bits are passed on.
    if (picture.GetBpp() != 24 && picture.GetBpp() != 32) return;
    vxplat::DrawPointer(picture.GetBits(), picture.GetWidth(), picture.GetHeight(), picture.GetStride(), picture.GetBpp(), area,
                        scale, p);
    char took[64];
    std::snprintf(took, sizeof took, "%.2f", std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    Say("pointer at " + std::to_string(p.x) + "," + std::to_string(p.y) + ", pointer drawn in " + took + " ms");
}

// --check: this session's report; 0 when a window grab works here.
int Check(bool json) {
    const vxplat::SessionReport r = vxplat::CheckSession();
    using State = vxplat::SessionReport::Item::State;
    auto state = [](State s) { return s == State::Works ? "works" : s == State::AfterStep ? "works after a step" : "not here"; };
    bool grabs = false;
    // The item is found by its exact text, so the name has to agree with the one CheckSession
    // gives. A grab that works only after a step does not count: the report says so, and the exit
    // status is then kExitGrabFailed.
    for (const auto& i : r.items) grabs = grabs || (i.what == "window grab" && i.state == State::Works);
    if (json) {
        std::printf("{\"backend\": %s, \"reason\": %s, \"desktop\": %s, \"capabilities\": {", JsonString(r.backend).c_str(),
                    JsonString(r.reason).c_str(), JsonString(r.desktop).c_str());
        // The item names become the keys, and the state words have no spaces ("after-step",
        // "not-here"), unlike those in the plain report.
        for (size_t k = 0; k < r.items.size(); ++k) {
            const auto& i = r.items[k];
            std::printf("%s\n  %s: {\"state\": %s, \"why\": %s}", k ? "," : "", JsonString(i.what).c_str(),
                        JsonString(i.state == State::Works ? "works" : i.state == State::AfterStep ? "after-step" : "not-here").c_str(),
                        JsonString(i.why).c_str());
        }
        std::printf("\n}}\n");
        return grabs ? kExitOk : kExitGrabFailed;
    }
    std::printf("back end: %s (%s)\n", r.backend.c_str(), PrintableText(r.reason).c_str());
    std::printf("desktop: %s\n", r.desktop.empty() ? "(it does not say)" : PrintableText(r.desktop).c_str());
    for (const auto& i : r.items)
        std::printf("%s: %s%s%s%s\n", i.what.c_str(), state(i.state), i.why.empty() ? "" : " (", PrintableText(i.why).c_str(),
                    i.why.empty() ? "" : ")");
    return grabs ? kExitOk : kExitGrabFailed;
}

// What a name template may say of a window.
NameFields WindowFields(vxplat::IWindowSystem& system, vxplat::WindowId w) {
    // Only what belongs to the window: Deliver fills in the size, the caller the monitor. A pid of
    // 0 means no known process, so `app` stays empty.
    NameFields f;
    f.title = system.GetWindowText(w);
    f.pid = system.GetWindowProcessId(w);
    f.app = f.pid ? system.GetProcessName(f.pid) : std::string();
    f.id = system.WindowIdText(w);
    return f;
}

// The name of the monitor that shows most of `area` (empty where none does).
std::string MonitorOf(vxplat::IWindowSystem& system, const vxplat::Rect& area) {
    std::string best;
    int64_t most = 0;
    for (const vxplat::Monitor& m : system.Monitors()) {
        const vxplat::Rect r = Intersect(area, m.area);
        // The first factor is widened so that the product is computed in 64 bits. A monitor that
        // does not meet the area adds 0.
        const int64_t n = int64_t(r.right - r.left) * (r.bottom - r.top);
        // Strictly greater, so on a tie the monitor listed first stays, and a share of 0 never
        // sets a name. An area with 700 of its 1000 columns on the left monitor and the rest on
        // the right belongs to the left one.
        if (n > most) most = n, best = m.name;
    }
    return best;
}

// --select, --select-window, --select-region: the user points at it on the frozen screen.
int SelectOnScreen(vxplat::IWindowSystem& system, const GrabOptions& o, const Output& out, bool drawPointer) {
    // The wait comes before the screen freezes, so a menu opened during it can be part of the
    // picture.
    Delay(o.delaySeconds);
    vxplat::PickRequest request;
    request.mode = o.pointing == GrabOptions::Pointing::Window   ? vxplat::PickMode::Window
                   : o.pointing == GrabOptions::Pointing::Region ? vxplat::PickMode::Region
                                                                 : vxplat::PickMode::Any;
    request.withFrame = !o.noFrame;
    vxplat::Picked picked;
    // The pointer as it stands when the screen freezes (the selection moves it afterwards).
    vxplat::PointerPicture pointer;
    const bool pointerShown = drawPointer && system.GetPointerPicture(pointer);
    const vxplat::GrabStatus st = system.PickOnScreen(request, picked);
    // Both ways for the user to end the selection without a picture give kExitCancelled, so a
    // script can tell them from a fault.
    if (st == vxplat::GrabStatus::Cancelled) return Fail(kExitCancelled, "nothing was taken: the selection was cancelled");
    if (st == vxplat::GrabStatus::ScreenshotEnded) return Fail(kExitCancelled, "nothing was taken: " + std::string(vxplat::toString(st)));
    if (st == vxplat::GrabStatus::NoDisplay)
        return Fail(kExitNoDisplay, "cannot open the display (is DISPLAY or WAYLAND_DISPLAY set?)");
    if (st == vxplat::GrabStatus::WindowGone) return Fail(kExitGrabFailed, "the window closed before it was grabbed");
    if (st != vxplat::GrabStatus::Ok) {
        // If the desktop withholds the screen and there is a notice about trust, that notice
        // replaces the general message, as it names something the user can change.
        if (st == vxplat::GrabStatus::NoScreenGrab)
            if (const std::string trust = vxplat::TrustNotice(); !trust.empty()) return Fail(kExitGrabFailed, trust);
        return Fail(kExitGrabFailed, "selection failed: " + ScreenStatusText(st));
    }
    const char* what = picked.kind == vxplat::Picked::Kind::Window    ? "window"
                       : picked.kind == vxplat::Picked::Kind::Monitor ? "monitor"
                                                                      : "region";
    // The desktop's own screenshot UI tells neither what was chosen nor where it was.
    if (picked.placeUnknown) Say("picture " + std::to_string(picked.area.right) + " x " + std::to_string(picked.area.bottom) +
                                 " from the desktop's screenshot UI (its place not told)");
    else
        Say(std::string(what) + " " + RectText(picked.area) +
            (picked.kind == vxplat::Picked::Kind::Window ? " (" + system.WindowIdText(picked.window) + ")" : ""));
    // Where the frozen screen did not show all of the window, the user learns where it came from.
    if (picked.ownPixels)
        std::fprintf(stderr, "vantix-grab: the window was covered or reached off the screen: taken from its own pixels, "
                             "as --no-raise reads it\n");
    // The pixels are moved out of `picked`; its kind, area and window are still read below. A grab
    // that cannot be turned into a picture is reported as too large.
    CxImage picture;
    if (!PictureFromGrab(std::move(picked.picture), picture))
        return Fail(kExitGrabFailed, "grab failed: " + std::string(vxplat::toString(vxplat::GrabStatus::TooLarge)));
    if (o.pointer && picked.placeUnknown)
        std::fprintf(stderr, "vantix-grab: --pointer: the desktop's screenshot UI draws the pointer where its own pointer "
                             "switch is on; the picture is as the desktop handed it over\n");
    else if (drawPointer && !pointerShown)
        std::fprintf(stderr, "vantix-grab: --pointer: this desktop does not show the pointer to other programs; the picture is "
                             "without it\n");
    // The scale is picture pixels for each unit of the layout: 2880 pixels for an area 1440 wide
    // give 2. The width test prevents a division by zero, and without a known place there is
    // nothing to position the pointer against.
    if (pointerShown && !picked.placeUnknown && picked.area.right > picked.area.left)
        vxplat::DrawPointer(picture.GetBits(), picture.GetWidth(), picture.GetHeight(), picture.GetStride(), picture.GetBpp(),
                            picked.area, double(picture.GetWidth()) / (picked.area.right - picked.area.left), pointer);
    Say("grabbed " + std::to_string(picture.GetWidth()) + " x " + std::to_string(picture.GetHeight()));
    // Monitors and regions have no title, process or id, so those fields stay empty and expand to
    // nothing in a name template.
    NameFields fields = picked.kind == vxplat::Picked::Kind::Window && picked.window ? WindowFields(system, picked.window) : NameFields{};
    // With placeUnknown the area holds only the picture's size, which would be compared with the
    // monitors as if it began at 0,0.
    if (!picked.placeUnknown) fields.monitor = MonitorOf(system, picked.area);
    return Deliver(picture, o, out, fields);
}

}  // namespace

// The program's entry (grab_main.cpp calls it): the one symbol the library exports.
__attribute__((visibility("default"))) int VantixGrabMain(int argc, char** argv) {
    // The process that waits for a notification's action (--notify starts it): ID FOLDER.
    if (argc == 4 && std::string(argv[1]) == vxplat::WaiterArguments(0, "")[0])
        return vxplat::WaitForNotificationAction(uint32_t(std::strtoul(argv[2], nullptr, 10)), argv[3]);
    const ParsedGrabArguments parsed = ParseGrabArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.ok) return Fail(kExitUsage, parsed.error);
    const GrabOptions& o = parsed.options;
    g_verbose = o.verbose;
    // -v also shows each wait for the window manager, as VANTIX_TRACE_WAITS=1 does; without either
    // nothing but a failure reaches standard error.
    if (o.verbose) ::setenv("VANTIX_TRACE_WAITS", "1", 0);
    // Help and version are answered before the back end or a display is looked at, so they work
    // without a desktop session.
    if (o.action == GrabOptions::Action::Help) {
        std::fputs(kGrabUsage, stdout);
        return kExitOk;
    }
    if (o.action == GrabOptions::Action::Version) {
        std::printf("vantix-grab %s\n", VANTIX_VERSION);
        return kExitOk;
    }
    // A back end named by VANTIX_BACKEND that is unknown or cannot run here.
    if (const char* forced = std::getenv("VANTIX_BACKEND"); forced && *forced)
        if (const std::string problem = vxplat::BackendProblem(); !problem.empty()) return Fail(kExitUsage, problem);
    // After the test of VANTIX_BACKEND, but before an output name is worked out, which a report
    // does not need.
    if (o.action == GrabOptions::Action::Check) return Check(o.json);

    // The output is checked before anything on the desktop moves.
    Output out;
    // Only a grab into a file gets a name, and only then does DefaultName look through the folder.
    // For a list or the clipboard it stays empty.
    out.name = o.action == GrabOptions::Action::Grab && !o.clipboard ? (o.outputGiven ? o.output : DefaultName()) : "";
    // "-" is never a template, and neither is the default name.
    out.templated = o.outputGiven && out.name != "-" && IsNameTemplate(out.name);
    out.announce = !o.outputGiven || out.templated;
    out.format = out.name == "-" || o.clipboard ? CXIMAGE_FORMAT_PNG : OutputFormat(out.name);
    if (out.templated)
        if (const std::string bad = CheckNameTemplate(out.name); !bad.empty()) return Fail(kExitUsage, bad);
    const std::string& output = out.name;
    // Limited to grabs because a list has an empty name, whose format is unknown as well.
    if (o.action == GrabOptions::Action::Grab && out.format == CXIMAGE_FORMAT_UNKNOWN)
        return Fail(kExitUnknownFormat, "\"" + output + "\" does not end in .bmp, .gif, .jpg, .jpeg, .png or .webp");
    if ((o.alpha || o.shadow) && out.format != CXIMAGE_FORMAT_PNG && out.format != CXIMAGE_FORMAT_WEBP)
        return Fail(kExitUsage, "BMP, GIF and JPEG hold no transparency: --alpha and --shadow write PNG or WebP");
    if (o.action == GrabOptions::Action::Grab && output == "-" && ::isatty(STDOUT_FILENO))
        return Fail(kExitUsage, "-o - writes a binary picture, which a terminal cannot show: redirect standard output "
                                "(-o - > shot.png, or into a pipe) or name a file with -o");
    // The clipboard is served through the compositor's data-control protocol or an X display
    // (XWayland included).
    if (o.clipboard && vxplat::ClipboardAvailable() != vxplat::ClipboardStatus::Ok) {
        // The variable decides only the wording; the exit status is the same either way.
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        return Fail(kExitNoDisplay, wayland && *wayland
                                        ? "--clipboard: this Wayland compositor offers no clipboard to outside programs "
                                          "(wlroots data-control) and no X display (XWayland) opens"
                                        : "--clipboard: cannot open the display (is DISPLAY set?)");
    }

    g_encode.jpegQuality = o.jpegQuality;
    g_encode.pngLevel = o.pngLevel;
    // -1 unless --quality was given. jpegQuality holds 90 by default, so copying it without this
    // test would make every WebP lossy.
    g_encode.webpQuality = o.qualityGiven ? o.jpegQuality : -1;
    vxplat::IWindowSystem& system = vxplat::System();
    // A desktop that paints the pointer into its own pictures is asked to; elsewhere it is drawn
    // over the picture afterwards.
    const bool pointerPainted = o.pointer && system.PaintsPointer();
    // Has to be switched on before a grab is made, as the desktop then paints the pointer while
    // producing the picture.
    if (pointerPainted) system.PaintPointer(true);
    // Either the desktop paints the pointer or this program draws it, never both, or it would
    // appear twice.
    const bool drawPointer = o.pointer && !pointerPainted;
    if (o.ScreenSelection()) {
        // The monitors are read after the wait, so the area fits the layout as it is when the
        // screen is grabbed.
        Delay(o.delaySeconds);
        vxplat::Rect area;
        // ScreenArea has already printed the reason, so only its status is passed on.
        if (const int st = ScreenArea(system, o, area); st != kExitOk) return st;
        Say("area " + RectText(area));
        vxplat::Grab grab;
        const vxplat::GrabStatus st = system.GrabScreen(area, grab);
        if (st == vxplat::GrabStatus::Cancelled) return Fail(kExitCancelled, "no screen was shared (the chooser was closed)");
        if (st == vxplat::GrabStatus::NoScreenGrab)
            if (const std::string trust = vxplat::TrustNotice(); !trust.empty()) return Fail(kExitGrabFailed, trust);
        if (st != vxplat::GrabStatus::Ok) return Fail(kExitGrabFailed, "grab failed: " + ScreenStatusText(st));
        CxImage picture;
        if (!PictureFromGrab(std::move(grab), picture)) return Fail(kExitGrabFailed, "grab failed: " + std::string(vxplat::toString(vxplat::GrabStatus::TooLarge)));
        // The scale comes from the picture itself: 3840 pixels for an area 1920 wide give 2.
        if (drawPointer && area.right > area.left) AddPointer(system, picture, area, double(picture.GetWidth()) / (area.right - area.left));
        Say("grabbed " + std::to_string(picture.GetWidth()) + " x " + std::to_string(picture.GetHeight()));
        NameFields fields;
        // With --monitor the name is already known; for a screen or region it is the monitor
        // showing the largest part.
        fields.monitor = o.select == GrabOptions::Select::Monitor ? o.monitorName : MonitorOf(system, area);
        return Deliver(picture, o, out, fields);
    }
    if (o.select == GrabOptions::Select::OnScreen) return SelectOnScreen(system, o, out, drawPointer);
    // These two go through the portal's chooser and need no connected X display, so the test of
    // Connected further down leaves them out.
    const bool pick = o.select == GrabOptions::Select::Pick || o.select == GrabOptions::Select::PickAgain;
    if (pick && !system.ChooserWindow())
        return Fail(kExitNoMatch, "--pick works in a Wayland session, through the desktop portal; here every window is listed "
                                  "(see --list)");
    if (!pick && !system.Connected()) {
        // KDE Plasma hides its windows until Vantix is trusted: that, not the missing XWayland,
        // is what the user can change.
        if (const std::string trust = vxplat::TrustNotice(); !trust.empty())
            return Fail(kExitNoDisplay, trust + " No X display (XWayland) is open here, so there are none.");
        const char* wayland = std::getenv("WAYLAND_DISPLAY");
        return Fail(kExitNoDisplay, wayland && *wayland
                                        ? "no X display: in a Wayland session X11 windows are grabbed through XWayland; a native window with --pick"
                                        : "cannot open the display (is DISPLAY set?)");
    }
    Say("display open");
    // Where the desktop keeps windows from us, the user learns why they are missing.
    if (const std::string notice = vxplat::SessionNotice(); !notice.empty() && (o.verbose || o.action == GrabOptions::Action::List)) {
        std::string line = notice;
        // Blank lines inside the notice become a space, so that its paragraphs run on in one
        // message. Each replacement takes a pair of newlines away, so the search comes to an end.
        for (size_t at; (at = line.find("\n\n")) != std::string::npos;) line.replace(at, 2, " ");
        std::fprintf(stderr, "vantix-grab: %s\n", line.c_str());
    }
    // Placed after the notice, so that a list with windows missing is preceded by the reason.
    if (o.action == GrabOptions::Action::List) return List(system, o.json);

    // The window is chosen after the wait: with the active window as the selection, the one active
    // at the end counts, and a title can match a window opened meanwhile.
    Delay(o.delaySeconds);
    const vxplat::WindowId target = Choose(system, o);
    if (!target) return Fail(kExitNoMatch, "no window matches");
    // The chooser is the grab's own time: a failure names the portal's reason; a closed chooser
    // is the user's choice, not a fault.
    auto grabFailed = [](vxplat::GrabStatus st) {
        if (st == vxplat::GrabStatus::Cancelled) return Fail(kExitCancelled, "no window was shared (the chooser was closed)");
        return Fail(kExitGrabFailed, st == vxplat::GrabStatus::WindowGone ? "the window closed before it was grabbed"
                                                                          : std::string("grab failed: ") + vxplat::toString(st));
    };
    Say("window " + system.WindowIdText(target) + " \"" + PrintableText(system.GetWindowText(target)) + "\"");

    // One of three ways below fills it: CapturePicture, a grab of the window as it stands, or
    // GrabInPlace. Each failure goes through grabFailed, and from there on all three share the
    // same path to Deliver.
    CxImage picture;
    // What the grab took, in layout coordinates (where the pointer is drawn).
    vxplat::Rect taken;
    const vxplat::GrabLook look{o.alpha, o.shadow};
    // Filled by GrabAsDrawn and GrabInPlace with a line for each thing the desktop could not give;
    // the other ways leave it empty.
    std::vector<std::string> unmet;
    if (o.likeDialog) {
        CNoCaptureHost host;
        const CaptureResult r = CapturePicture(system, target, host, picture);
        // An outcome of WindowGone is turned into the matching grab status, so that grabFailed
        // words it as it does for the other ways.
        if (r.outcome != CaptureOutcome::Captured) return grabFailed(r.outcome == CaptureOutcome::WindowGone ? vxplat::GrabStatus::WindowGone : r.grab);
        vxplat::Rect client;
        // The picture begins three columns in, so `taken` has to as well. For a window at x = 100
        // it starts at 103, and a pointer at x = 150 belongs in column 47, not 50.
        if (system.GetWindowRects(target, taken, client)) taken.left += 3;  // the capture leaves out three columns
    } else if (o.noRaise) {
        // The grab is tried only if this succeeds; the one test after the block covers both steps.
        vxplat::GrabStatus st = system.ChooseWindow(target);
        vxplat::Grab grab;
        if (st == vxplat::GrabStatus::Ok) {
            // GrabAsDrawn reports the area it took through `taken`. GrabAsItStands does not, so
            // there the area is worked out from the window's rectangles: the client area with no
            // frame, else the visible window.
            if (look.alpha || look.shadow) {
                st = system.GrabAsDrawn(target, !o.noFrame, look, grab, taken, unmet);
            } else {
                vxplat::Rect seen, client;
                if (system.GetWindowRects(target, seen, client)) taken = o.noFrame ? client : seen;
                st = system.GrabAsItStands(target, !o.noFrame, grab);
            }
        }
        if (st != vxplat::GrabStatus::Ok) return grabFailed(st);
        if (!PictureFromGrab(std::move(grab), picture)) return grabFailed(vxplat::GrabStatus::TooLarge);
    } else {
        const vxplat::GrabStatus st = GrabInPlace(system, target, !o.noFrame, picture, look, &unmet, &taken);
        if (st != vxplat::GrabStatus::Ok) return grabFailed(st);
    }
    // What the desktop could not give is said; the picture is made without it.
    for (const std::string& line : unmet) std::fprintf(stderr, "vantix-grab: %s\n", line.c_str());
    // A window's picture is taken as one pixel for each unit of the layout, unlike the screen grab
    // above, which computes its scale.
    if (drawPointer) AddPointer(system, picture, taken, 1.0);
    Say("grabbed " + std::to_string(picture.GetWidth()) + " x " + std::to_string(picture.GetHeight()));
    NameFields fields = WindowFields(system, target);
    vxplat::Rect seen, client;
    // If the window has gone since the grab, its monitor stays empty and the picture is still
    // delivered.
    if (system.GetWindowRects(target, seen, client)) fields.monitor = MonitorOf(system, seen);
    return Deliver(picture, o, out, fields);
}
