// The standard command-line forms: none, a file name, /p file, /pt file printer driver port.
#pragma once

#include <string>
#include <vector>

struct CommandLine {
    enum Action { New, Open, Print, PrintTo, Dde, Help, Version, Refused };
    Action action = New;
    std::string file;
    std::string printer, driver, port;
    std::string refusal;  // Refused: why, in one sentence
};

// Parses the arguments after the program's name. The switches p, pt and dde start with "/" or "-"
// and are not case sensitive; every other argument is a file name (a leading "/" is a path on
// Linux). Extra file names are ignored. "--help" or "--version" as the first argument asks for
// that text on the terminal instead (a file of that name is "./--help"). A print switch without a
// file is refused: start-up fails.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

// The texts for --help and --version.
extern const char* const kVantixUsage;
const char* VantixVersionText();
