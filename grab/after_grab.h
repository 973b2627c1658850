// The command a script asks for after the grab (vantix-grab --exec): the shell runs it with what
// it needs in its environment, never spliced into its text.
#pragma once

#include <cstdint>
#include <string>

// Runs `command` through /bin/sh -c with VANTIX_FILE, VANTIX_WIDTH, VANTIX_HEIGHT and VANTIX_TITLE
// set, and waits for it: its exit status (128 + the signal's number where a signal ended it; 127
// where the shell could not be started).
int RunAfterGrab(const std::string& command, const std::string& file, uint32_t width, uint32_t height,
                 const std::string& title);
