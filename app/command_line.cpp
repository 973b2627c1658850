// Parser of the program's command line.
#include "command_line.h"

#include <algorithm>
#include <cctype>

#ifndef VANTIX_VERSION
// Sorts the arguments into known switches and plain parameters in one pass, then gives the
// parameters meaning by position and picks the action last. Nothing here prints or exits: the
// result carries the refusal text, and the caller acts on it. No state is kept between calls, so
// main() and OnInit() can each parse.
#define VANTIX_VERSION "0"
#endif

const char* const kVantixUsage =
    "Usage: vantix [FILE]\n"
    "       vantix /p FILE\n"
    "       vantix /pt FILE PRINTER DRIVER PORT\n"
    "\n"
    "Grabs a program's window into a working picture (temp.bmp in the current folder), shows it,\n"
    "rescales it and saves it as BMP, GIF, JPEG or PNG.\n"
    "\n"
    "  FILE        a document file: its name joins the recent-file list (nothing is read from it)\n"
    "  /p FILE     print the view on the default printer (PostScript through lpr) and end\n"
    "  /pt FILE PRINTER DRIVER PORT\n"
    "              print on the named printer; the port FILE:PATH prints into that file\n"
    "  --help      this text\n"
    "  --version   the version\n"
    "\n"
    "Keys: Alt+D capture a window, Alt+S save, Alt+R resize, Alt+H help, Alt+A about, Alt+X exit.\n"
    "A print run ends with status 1 when nothing was printed. See vantix(1) and vantix-grab(1).\n";

const char* VantixVersionText() { return "vantix " VANTIX_VERSION "\n"; }

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine cl;
    if (!args.empty() && (args[0] == "--help" || args[0] == "--version")) {
        cl.action = args[0] == "--help" ? CommandLine::Help : CommandLine::Version;
        return cl;
    }
    bool print = false, printTo = false;
    std::string printSwitch;  // as typed, for the refusal
    std::vector<std::string> params;
    // Switches count wherever they stand, so "a.vx /p" and "/p a.vx" give the same result.
    for (const std::string& a : args) {
        // Only the switches the program knows are switches; anything else, "/home/u/doc.vx" included,
        // is a file name.
        if (a.size() > 1 && (a[0] == '/' || a[0] == '-')) {
            std::string sw = a.substr(1);
            // The cast to unsigned char matters: std::tolower is undefined for negative values,
            // which UTF-8 bytes become where char is signed.
            std::transform(sw.begin(), sw.end(), sw.begin(), [](unsigned char c) { return char(std::tolower(c)); });
            if (sw == "p" || sw == "pt" || sw == "dde") {
                if (sw == "p") print = true;
                else if (sw == "pt") printTo = true;
                else cl.action = CommandLine::Dde;
                if (sw != "dde") printSwitch = a;
                continue;
            }
        }
        params.push_back(a);
    }
    // Must come before the print check, so that dde wins even beside a print switch without a
    // file.
    if (cl.action == CommandLine::Dde) return cl;
    if (!params.empty()) cl.file = params[0];
    // Tests the name, not the parameter count, so an empty first argument is refused too.
    if ((print || printTo) && cl.file.empty()) {
        cl.action = CommandLine::Refused;
        cl.refusal = "The print switch " + printSwitch + " needs a document file (" +
                     (printTo ? "vantix /pt FILE PRINTER DRIVER PORT" : "vantix /p FILE") + "); nothing was printed.";
        return cl;
    }
    // "/pt a.vx lp0" gives PrintTo with driver and port left empty; "/pt a.vx" names no printer
    // and falls through to Print.
    if (printTo && params.size() >= 2) {
        cl.action = CommandLine::PrintTo;
        cl.printer = params[1];
        if (params.size() >= 3) cl.driver = params[2];
        if (params.size() >= 4) cl.port = params[3];
    } else if ((print || printTo) && !cl.file.empty()) {
        cl.action = CommandLine::Print;
    } else if (!cl.file.empty()) {
        cl.action = CommandLine::Open;
    }
    return cl;
}
