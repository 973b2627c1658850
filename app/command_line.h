// The standard command-line forms: none, a file name, /p file, /pt file printer driver port.
#pragma once

#include <string>
#include <vector>

struct CommandLine {
    enum Action { New, Open, Print, PrintTo, Dde };
    Action action = New;
    std::string file;
    std::string printer, driver, port;
};

// Parses the arguments after the program's name. Switches start with "/" or "-" and are not case
// sensitive; unknown switches are ignored. Extra file names after the first are ignored.
CommandLine ParseCommandLine(const std::vector<std::string>& args);
