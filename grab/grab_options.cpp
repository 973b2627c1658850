// Parsing of vantix-grab's arguments: long options with a value as "--opt VALUE" or "--opt=VALUE".
#include "grab_options.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <regex>

// Turns the command line into a GrabOptions value or an error message. ParseGrabArguments first
// loops over the arguments and fills the options, while ParseUnsigned, ParseInt and ParseRegion
// refuse malformed values on the spot; then it checks the finished options for combinations that
// contradict each other. The first problem ends the parse, so a caller must look at ok before it
// uses the options. PrintableText stands apart and escapes text for display. The usage text
// repeats the numeric ranges, so a changed limit must be changed there too.
const char* const kGrabUsage =
    "Usage: vantix-grab --list [--json]\n"
    "       vantix-grab --check [--json]\n"
    "       vantix-grab (--id ID | --title REGEX | --pid PID | --active | --pick | --pick-again)\n"
    "                   [-o FILE|-|--clipboard] [options]\n"
    "       vantix-grab (--screen | --monitor NAME | --region X,Y,WxH) [-o FILE|-|--clipboard] [options]\n"
    "       vantix-grab (--select | --select-window | --select-region) [-o FILE|-|--clipboard] [options]\n"
    "\n"
    "  --list           the windows Vantix's Capture Window dialog lists: id, process id,\n"
    "                   process name, title (tab-separated)\n"
    "  --json           with --list: a JSON array with geometry and state too;\n"
    "                   with --check: the report as JSON\n"
    "  --check          what works in this session, and why not: the back end chosen,\n"
    "                   the compositor, and for each of list, window grab, move, screen\n"
    "                   grab, pick, clipboard, alpha and pointer: works, works after a\n"
    "                   step, or not here (status 0 when a window grab works)\n"
    "  --id ID          the window with this id, as --list prints it (decimal or 0x\n"
    "                   hexadecimal; a uuid on KDE Plasma)\n"
    "  --title REGEX    the topmost listed window whose title matches (extended regex)\n"
    "  --pid PID        the topmost listed window of this process\n"
    "  --active         the active window\n"
    "  --pick           in a Wayland session: the window you choose in the desktop's own\n"
    "                   chooser (the desktop portal), taken as it stands\n"
    "  --pick-again     the window shared last time, without the chooser where the\n"
    "                   desktop allows it (else the chooser opens)\n"
    "  --screen         every monitor, as they are arranged\n"
    "  --monitor NAME   one monitor, by the name the desktop gives it (xrandr's, or the\n"
    "                   compositor's output name)\n"
    "  --region X,Y,WxH  an area in the monitors' layout (\"X,Y WxH\" too, as slurp\n"
    "                   prints it); cut to the monitors where it reaches past them\n"
    "  --select         point at it on the screen, frozen as it is: click a window\n"
    "                   (the desktop: its monitor), or drag a rectangle; arrows move\n"
    "                   the pointer, Shift+arrows grow the rectangle, Return takes\n"
    "                   what is lit, Escape or a right click cancel\n"
    "  --select-window  the same, windows only\n"
    "  --select-region  the same, rectangles only\n"
    "  -o, --output FILE  write here, format by ending (.bmp .gif .jpg .jpeg .png\n"
    "                   .webp); - writes PNG to standard output; default\n"
    "                   vantix-DATE-TIME.png. FILE may be a template: strftime's %\n"
    "                   fields and {w} {h} {title} {app} {pid} {id} {monitor} (made\n"
    "                   safe for a file name), {n} a counter that never overwrites;\n"
    "                   the name written is printed\n"
    "  --clipboard      put the picture (PNG) on the clipboard instead of a file; a\n"
    "                   background process serves it until another program takes\n"
    "                   the clipboard over\n"
    "  --like-dialog    capture as Vantix's dialog does (top-left corner, size rule)\n"
    "  --no-frame       the client area only, without frame and caption\n"
    "  --no-raise       the window as it stands: neither restored, moved nor raised\n"
    "                   (see vantix-grab(1) for what each desktop gives then)\n"
    "  --delay SECONDS  wait before the grab (a countdown when standard error is a\n"
    "                   terminal)\n"
    "  --quality N      JPEG quality, 1 to 100 (default 90); with .webp a lossy WebP\n"
    "                   of that quality (lossless without --quality)\n"
    "  --exec CMD       after the file is written, run CMD through the shell with\n"
    "                   VANTIX_FILE, VANTIX_WIDTH, VANTIX_HEIGHT and VANTIX_TITLE in its\n"
    "                   environment; its status becomes ours when it is not 0\n"
    "  --notify         a desktop notification with the picture and its file's name\n"
    "  --alpha          the window's own transparency (rounded corners, translucent\n"
    "                   parts) where the desktop keeps it: a PNG or WebP with alpha\n"
    "  --shadow         the shadow around the window, as a transparent margin (with\n"
    "                   alpha), where the desktop gives it; never without this\n"
    "  --pointer        the mouse pointer drawn where it is\n"
    "  --png-level N    PNG compression, 0 (none, fastest) to 9 (smallest; default 6)\n"
    "  -v, --verbose    say which window was chosen and how long each step took\n"
    "  -h, --help       this text\n"
    "  -V, --version    the version\n"
    "\n"
    "Exit status: 0 done, 2 wrong command line, 3 no display, 4 no matching window\n"
    "(or monitor, or a region off every monitor),\n"
    "5 unknown format, 6 file not written or clipboard not taken, 7 grab failed,\n"
    "8 the chooser was closed without sharing a window or the selection cancelled,\n"
    "1 other failure; with --exec a failing command's own status.\n"
    "Environment: VANTIX_BACKEND=x11|sway|kwin|wayfire|hyprland|wlroots|portal chooses\n"
    "the desktop's back end where the detection errs.\n";

namespace {

// The whole text must be one number no larger than max, and out is written only on success. Empty
// text needs its own test: strtoull would consume nothing, the end check would pass and the result
// would be 0. errno is cleared first because strtoull sets it on overflow but never resets it.
bool ParseUnsigned(const std::string& text, uint64_t max, uint64_t& out) {
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 0);  // 0x... is hexadecimal
    if (errno || *end || v > max) return false;
    out = v;
    return true;
}

// Like ParseUnsigned, but in base 10 and with a sign: "-5" is read when min allows it, "+5" and "
// 5" are refused. The range test comes before the cast, so min and max must themselves fit an int
// for the value to survive it.
bool ParseInt(const std::string& text, long min, long max, int& out) {
    if (text.empty() || text[0] == '+' || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno || *end || v < min || v > max) return false;
    out = int(v);
    return true;
}

// "X,Y,WxH" or "X,Y WxH" (slurp's form); X and Y may be negative, W and H are at least 0 here (the
// caller refuses a region without area with its own message).
bool ParseRegion(const std::string& text, GrabOptions& o) {
    // The pattern is compiled once, on the first call. regex_match needs the whole text to fit, so
    // "-1920,0,640x480" gives X -1920, Y 0, W 640 and H 480, while "0,0,640" is refused.
    static const std::regex form("(-?[0-9]+),(-?[0-9]+)[, ]([0-9]+)x([0-9]+)");
    std::smatch m;
    if (!std::regex_match(text, m, form)) return false;
    constexpr long kLimit = 1 << 20;  // beyond any screen; keeps every sum in range
    // The chain stops at the first number out of range, when earlier fields may already be
    // written; the caller then gives up the whole parse.
    return ParseInt(m[1], -kLimit, kLimit, o.regionX) && ParseInt(m[2], -kLimit, kLimit, o.regionY) &&
           ParseInt(m[3], 0, kLimit, o.regionW) && ParseInt(m[4], 0, kLimit, o.regionH);
}

}  // namespace

// Keeps well-formed UTF-8 as it is and escapes control characters and stray bytes, so the result
// has no line break or tab of its own. The backslash is doubled to keep the output unambiguous: a
// real newline becomes \n, while a backslash followed by the letter n becomes \\n.
std::string PrintableText(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    auto hex = [&](const char* form, unsigned v) {
        char buf[8];
        std::snprintf(buf, sizeof buf, form, v);
        out += buf;
    };
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            if (c == '\\') out += "\\\\";
            else if (c == '\n') out += "\\n";
            else if (c == '\t') out += "\\t";
            else if (c == '\r') out += "\\r";
            else if (c < 0x20 || c == 0x7f) hex("\\x%02x", c);
            else out += char(c);
            continue;
        }
        // A UTF-8 sequence: its length from the lead byte, each continuation byte checked, no
        // overlong forms, no surrogates, nothing past U+10FFFF.
        size_t n = c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3 : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
        // The lead byte carries 5, 4 or 3 bits of the code point for lengths 2, 3 and 4. With n at
        // 0 the value goes unused.
        uint32_t cp = n == 2 ? c & 0x1f : n == 3 ? c & 0x0f : c & 0x07;
        // A position past the end reads as 0, which is no continuation byte, so a sequence cut off
        // by the end of the string counts as invalid. For E2 82 AC, cp goes 0x2, 0x82, 0x20AC.
        for (size_t k = 1; n && k < n; ++k) {
            const unsigned char d = i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0;
            if ((d & 0xc0) != 0x80) n = 0;
            else cp = (cp << 6) | (d & 0x3f);
        }
        // Two-byte forms need no such test, since the lead bytes C0 and C1 were already refused.
        // E0 80 AF would come to 0x2F, below 0x800, and is dropped as overlong.
        if (n == 3 && (cp < 0x800 || (cp >= 0xd800 && cp <= 0xdfff))) n = 0;
        if (n == 4 && (cp < 0x10000 || cp > 0x10ffff)) n = 0;
        // Just the one byte is consumed, so reading resumes right behind it and a valid character
        // that follows is kept: E2 82 41 comes out as \xe2\x82A.
        if (!n) {
            hex("\\x%02x", c);  // not UTF-8: the byte itself, visibly
            ++i;
        } else if (cp >= 0x80 && cp <= 0x9f) {
            hex("\\u%04x", cp);
            i += n;
        } else {
            out.append(s, i, n);
            i += n;
        }
    }
    return out;
}

// Reads the arguments from left to right; a repeated option that takes a setting, such as
// --quality, keeps its last value. args must not include the program name, because a word that is
// neither an option nor an option's value is refused as unknown.
ParsedGrabArguments ParseGrabArguments(const std::vector<std::string>& args) {
    ParsedGrabArguments r;
    GrabOptions& o = r.options;
    // Gives back a copy of the result with the options read so far still in it, so each use has to
    // be returned at once to end the parse.
    auto fail = [&](const std::string& message) {
        r.ok = false;
        r.error = message;
        return r;
    };
    // Counts the options that choose what to grab, not the different kinds: --id given twice makes
    // 2 and is refused below, although o.select would just hold Id.
    int selections = 0;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string arg = args[i], value;
        bool hasInlineValue = false;
        // The split is at the first '=', so --title=a=b has the value "a=b". Short options are not
        // split: -o=x stays whole and ends as an unknown argument.
        if (arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
            value = arg.substr(arg.find('=') + 1);
            arg = arg.substr(0, arg.find('='));
            hasInlineValue = true;
        }
        // Without an inline value the next argument is consumed by advancing the loop's own index,
        // even if it starts with a dash. That is how "-o -" works, and it makes "--title --list"
        // search for the text "--list". False means that the arguments ran out.
        auto takeValue = [&](std::string& out) {
            if (hasInlineValue) {
                out = value;
                return true;
            }
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        // A flag written with a value, such as --notify=1, fails this test in its branch and falls
        // through to the unknown argument message.
        auto noValue = [&] { return !hasInlineValue; };
        std::string v;
        // Help and version return at once: arguments after them are not looked at and the
        // combination checks are skipped, but an error before them has already ended the parse.
        if ((arg == "-h" || arg == "--help") && noValue()) {
            o.action = GrabOptions::Action::Help;
            r.ok = true;
            return r;
        } else if ((arg == "-V" || arg == "--version") && noValue()) {
            o.action = GrabOptions::Action::Version;
            r.ok = true;
            return r;
        } else if (arg == "--list" && noValue()) {
            o.action = GrabOptions::Action::List;
        } else if (arg == "--json" && noValue()) {
            o.json = true;
        } else if (arg == "--check" && noValue()) {
            o.action = GrabOptions::Action::Check;
        } else if (arg == "--exec") {
            // An empty command is refused because an empty execCommand means "no --exec" in the
            // checks after the loop.
            if (!takeValue(v) || v.empty()) return fail("--exec needs a command, such as --exec 'gimp \"$VANTIX_FILE\"'");
            o.execCommand = v;
        } else if (arg == "--notify" && noValue()) {
            o.notify = true;
        } else if (arg == "--alpha" && noValue()) {
            o.alpha = true;
        } else if (arg == "--shadow" && noValue()) {
            o.shadow = true;
        } else if (arg == "--pointer" && noValue()) {
            o.pointer = true;
        } else if (arg == "--id") {
            // A number (64 bits: Hyprland's window addresses), a uuid as KWin names its windows, or
            // 32 hexadecimal digits as wlroots compositors identify their toplevels
            // (ext-foreign-toplevel-list).
            static const std::regex uuid("\\{?[0-9a-fA-F]{8}(-[0-9a-fA-F]{4}){3}-[0-9a-fA-F]{12}\\}?");
            static const std::regex toplevel("[0-9a-fA-F]{32}");
            // The number is tried first, with 0 refused, then the two textual forms. A uuid fails
            // as a number at a brace, letter or dash, which leaves o.id untouched, so idText is
            // what names the window then.
            if (!takeValue(v) ||
                !((ParseUnsigned(v, UINT64_MAX, o.id) && o.id != 0) || std::regex_match(v, uuid) || std::regex_match(v, toplevel)))
                return fail("--id needs a window id, such as 0x1a00007");
            o.idText = v;
            o.select = GrabOptions::Select::Id;
            ++selections;
        } else if (arg == "--title") {
            if (!takeValue(v)) return fail("--title needs a regular expression");
            // The expression is compiled just to learn whether it is valid, since the constructor
            // throws on one like "(", and is then discarded. What is stored is the text, which
            // needs the same extended grammar when it is compiled again.
            try {
                std::regex check(v, std::regex::extended);
            } catch (const std::regex_error&) {
                return fail("--title: \"" + v + "\" is not a valid regular expression");
            }
            o.titlePattern = v;
            o.select = GrabOptions::Select::Title;
            ++selections;
        } else if (arg == "--pid") {
            uint64_t pid = 0;
            // The upper bound makes the cast to 32 bits lossless. Process id 0 is refused, as the
            // window list uses it for windows without a process.
            if (!takeValue(v) || !ParseUnsigned(v, UINT32_MAX, pid) || pid == 0) return fail("--pid needs a process id");
            o.pid = uint32_t(pid);
            o.select = GrabOptions::Select::Pid;
            ++selections;
        } else if (arg == "--active" && noValue()) {
            o.select = GrabOptions::Select::Active;
            ++selections;
        } else if ((arg == "--pick" || arg == "--pick-again") && noValue()) {
            o.select = arg == "--pick" ? GrabOptions::Select::Pick : GrabOptions::Select::PickAgain;
            ++selections;
        } else if (arg == "--screen" && noValue()) {
            o.select = GrabOptions::Select::Screen;
            ++selections;
        } else if (arg == "--monitor") {
            if (!takeValue(v) || v.empty()) return fail("--monitor needs a monitor's name, such as HDMI-1");
            o.monitorName = v;
            o.select = GrabOptions::Select::Monitor;
            ++selections;
        } else if (arg == "--region") {
            if (!takeValue(v) || !ParseRegion(v, o))
                return fail("--region needs X,Y,WxH in the monitors' layout, such as 100,50,640x480");
            if (o.regionW == 0 || o.regionH == 0) return fail("--region " + v + " has no area: its width and height must be at least 1");
            o.select = GrabOptions::Select::Region;
            ++selections;
        } else if ((arg == "--select" || arg == "--select-window" || arg == "--select-region") && noValue()) {
            // The three options share one selection kind and differ in o.pointing, which the last
            // check below needs to tell a rectangle from a window.
            o.select = GrabOptions::Select::OnScreen;
            o.pointing = arg == "--select"          ? GrabOptions::Pointing::Any
                         : arg == "--select-window" ? GrabOptions::Pointing::Window
                                                    : GrabOptions::Pointing::Region;
            ++selections;
        } else if (arg == "--no-raise" && noValue()) {
            o.noRaise = true;
        } else if (arg == "--quality") {
            if (!takeValue(v) || !ParseInt(v, 1, 100, o.jpegQuality)) return fail("--quality needs a quality from 1 to 100");
            // Keeps an explicit --quality 90 apart from the default of 90: by the usage text, a
            // WebP is lossy only when the option was given.
            o.qualityGiven = true;
        } else if (arg == "--png-level") {
            if (!takeValue(v) || !ParseInt(v, 0, 9, o.pngLevel)) return fail("--png-level needs a level from 0 to 9");
        } else if (arg == "-o" || arg == "--output") {
            if (!takeValue(v) || v.empty()) return fail("-o needs a file name, or - for standard output");
            o.output = v;
            // Records that -o was written at all, so that the checks below can refuse it beside
            // --clipboard or --list.
            o.outputGiven = true;
        } else if (arg == "--clipboard" && noValue()) {
            o.clipboard = true;
        } else if (arg == "--like-dialog" && noValue()) {
            o.likeDialog = true;
        } else if (arg == "--no-frame" && noValue()) {
            o.noFrame = true;
        } else if (arg == "--delay") {
            char* end = nullptr;
            if (!takeValue(v)) return fail("--delay needs a number of seconds");
            // strtod also accepts "nan" and "inf". NaN compares false with both bounds and would
            // pass the range test, hence isfinite. Empty text is tested too, since strtod would
            // leave end at the terminator and return 0. Fractions such as 0.5 are taken.
            o.delaySeconds = std::strtod(v.c_str(), &end);
            if (v.empty() || *end || !std::isfinite(o.delaySeconds) || o.delaySeconds < 0 || o.delaySeconds > 86400)
                return fail("--delay needs a number of seconds from 0 to 86400");
        } else if ((arg == "-v" || arg == "--verbose") && noValue()) {
            o.verbose = true;
        } else {
            return fail("unknown argument \"" + args[i] + "\" (see --help)");
        }
    }
    // The combinations are checked after the loop so that the order of the arguments makes no
    // difference: "--json --list" is as good as "--list --json".
    if (o.action == GrabOptions::Action::List || o.action == GrabOptions::Action::Check) {
        const char* what = o.action == GrabOptions::Action::List ? "--list" : "--check";
        if (selections || o.outputGiven || o.clipboard || o.likeDialog || o.noFrame || o.noRaise || o.notify ||
            !o.execCommand.empty() || o.alpha || o.shadow || o.pointer)
            return fail(std::string(what) + " takes no window and no output");
    } else {
        if (o.json) return fail("--json goes with --list");
        if (selections == 0)
            return fail("choose a window with --id, --title, --pid, --active or --pick (or --list them), or --screen, --monitor or "
                        "--region, or point at it with --select");
        // Beyond this check exactly one selection option was given, so o.select and the field that
        // goes with it come from the same option.
        if (selections > 1) return fail("choose what to grab one way only");
        if (o.clipboard && o.outputGiven) return fail("--clipboard and -o: the picture goes to one place");
        // With neither -o nor --clipboard the command is allowed, because the picture still goes
        // to a file, under the default name.
        if (!o.execCommand.empty() && (o.clipboard || o.output == "-"))
            return fail("--exec runs on the file written: name a file (-o), not --clipboard or -o -");
        if (o.likeDialog && o.noFrame) return fail("--like-dialog always grabs the frame: leave out --no-frame");
        if (o.likeDialog && o.noRaise) return fail("--like-dialog moves the window: leave out --no-raise");
        if (o.ScreenSelection() && (o.likeDialog || o.noFrame || o.noRaise))
            return fail("--like-dialog, --no-frame and --no-raise go with a window, not with --screen, --monitor or --region");
        // Transparency and shadow belong to a single window, so OnScreen is refused here even when
        // --select-window restricts it to windows.
        if ((o.alpha || o.shadow) && (o.ScreenSelection() || o.select == GrabOptions::Select::OnScreen || o.likeDialog))
            return fail("--alpha and --shadow go with a window chosen by --id, --title, --pid, --active or --pick "
                        "(not --like-dialog, a screen, a region or --select)");
        if (o.select == GrabOptions::Select::OnScreen && (o.likeDialog || o.noRaise))
            return fail("--select takes what the frozen screen shows: leave out --like-dialog and --no-raise");
        // Plain --select may end in a click on a window, so --no-frame is accepted there; it is
        // refused when nothing but a rectangle can be chosen.
        if (o.select == GrabOptions::Select::OnScreen && o.noFrame && o.pointing == GrabOptions::Pointing::Region)
            return fail("--no-frame goes with a window, not with --select-region");
    }
    r.ok = true;
    return r;
}
