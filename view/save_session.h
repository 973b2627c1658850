// Save Image around its dialog, apart from the toolkit: before the dialog the working picture is
// copied, once per output format, into a private scratch folder; after it, the copy for the chosen
// format is read and written under the chosen name.
#pragma once

#include <string>

#include "view/file_ops.h"
#include "view/save_logic.h"

class CSaveSession {
public:
    // Makes the copies of `workingFile` (read once, written four times).
    explicit CSaveSession(const char* workingFile);
    // Saves the copy for the format `title` names (see SavePicture); the copies go with the session.
    SaveResult Finish(const std::string& title, const std::string& previousFolder);

private:
    const char* m_workingFile;
    CScratchFolder m_scratch;
    bool m_copied[4] = {false, false, false, false};
};
