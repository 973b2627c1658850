// Handing a printed page (a PostScript file) to the system's print program, apart from the toolkit.
#pragma once

#include <string>

struct SpoolResult {
    enum Outcome {
        Printed,    // the print program took the page
        NoProgram,  // no print program (lpr) was found
        Refused,    // the print program ended with a failure (no such printer, no print service)
    };
    Outcome outcome = Printed;
    int status = 0;  // the print program's exit status, for Refused
};

// Runs `lpr [-P printer] file` (lpr found on $PATH, no shell) and waits for it.
SpoolResult SpoolPostScript(const std::string& file, const std::string& printer);

// One plain sentence for a print run that printed nothing: `result` other than Printed, or a page
// that could not be made (`result` Printed and `pageFailed`).
std::string PrintFailureText(const SpoolResult& result, bool pageFailed = false);
