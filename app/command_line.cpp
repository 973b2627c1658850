// Parser of the program's command line.
#include "command_line.h"

#include <algorithm>
#include <cctype>

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine cl;
    bool print = false, printTo = false;
    std::vector<std::string> params;
    for (const std::string& a : args) {
        // Only the switches the program knows are switches; anything else, "/home/u/doc.vx" included,
        // is a file name.
        if (a.size() > 1 && (a[0] == '/' || a[0] == '-')) {
            std::string sw = a.substr(1);
            std::transform(sw.begin(), sw.end(), sw.begin(), [](unsigned char c) { return char(std::tolower(c)); });
            if (sw == "p" || sw == "pt" || sw == "dde") {
                if (sw == "p") print = true;
                else if (sw == "pt") printTo = true;
                else cl.action = CommandLine::Dde;
                continue;
            }
        }
        params.push_back(a);
    }
    if (cl.action == CommandLine::Dde) return cl;
    if (!params.empty()) cl.file = params[0];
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
