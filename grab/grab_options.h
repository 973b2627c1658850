// vantix-grab's command line: what to do, which window, where the picture goes, and the exit
// statuses a script can tell apart.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum GrabExit : int {
    kExitOk = 0,
    kExitFailure = 1,        // anything not listed below
    kExitUsage = 2,          // the command line is wrong
    kExitNoDisplay = 3,      // the display cannot be opened
    kExitNoMatch = 4,        // no window matches the selection
    kExitUnknownFormat = 5,  // the output's ending names no picture format
    kExitNotWritten = 6,     // the picture could not be written
    kExitGrabFailed = 7,     // the window closed or the display gave no pixels
    kExitCancelled = 8,      // the user closed the desktop's window chooser without sharing a window, or
                             // cancelled the selection on the screen
};

struct GrabOptions {
    enum class Action { Grab, List, Help, Version, Check } action = Action::Grab;
    enum class Select { None, Id, Title, Pid, Active, Pick, PickAgain, Screen, Monitor, Region, OnScreen } select = Select::None;
    // --select (anything), --select-window, --select-region: what the user may point at.
    enum class Pointing { Any, Window, Region } pointing = Pointing::Any;
    bool json = false;
    uint64_t id = 0;     // a numeric --id (X11's and sway's ids)
    std::string idText;  // --id as given: the desktop's own form (KWin's uuids are not numbers)
    std::string titlePattern;
    uint32_t pid = 0;
    bool outputGiven = false;
    std::string output;  // "-": PNG on standard output
    bool clipboard = false;  // PNG on the clipboard instead of a file
    bool likeDialog = false, noFrame = false, verbose = false;
    double delaySeconds = 0;
    bool noRaise = false;     // the window as it stands
    std::string monitorName;  // --monitor
    int regionX = 0, regionY = 0, regionW = 0, regionH = 0;  // --region, in the layout's coordinates
    int jpegQuality = 90;
    bool qualityGiven = false;  // --quality: also makes a WebP lossy
    std::string execCommand;    // --exec: run through the shell after the file is written
    bool notify = false;        // --notify: a desktop notification with the picture
    bool alpha = false, shadow = false, pointer = false;  // --alpha, --shadow, --pointer
    int pngLevel = -1;        // zlib's default
    // A screen, monitor or region rather than a window.
    bool ScreenSelection() const { return select == Select::Screen || select == Select::Monitor || select == Select::Region; }
};

struct ParsedGrabArguments {
    bool ok = false;
    std::string error;  // one line, when not ok
    GrabOptions options;
};

ParsedGrabArguments ParseGrabArguments(const std::vector<std::string>& args);

// Other programs' text (window titles, process names) made safe for a terminal and for the
// one-window-a-line, tab-separated list: a backslash is doubled; newline, tab and carriage return
// become \n, \t and \r; other control characters (C0, DEL) and bytes that are not UTF-8 become
// \xHH; the C1 controls U+0080 to U+009F become \u0080 to \u009f. Valid UTF-8 text is kept.
std::string PrintableText(const std::string& text);

extern const char* const kGrabUsage;
