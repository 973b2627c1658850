// Small file operations of the commands: copying a file and the current folder.
#pragma once

#include <string>

// Copies `from` to `to`, replacing `to` only once the whole copy is written; false when `from`
// cannot be read or `to` cannot be written.
bool CopyFileReplacing(const std::string& from, const std::string& to);

// The process's current folder as an absolute path ("." when it cannot be read).
std::string CurrentFolder();
