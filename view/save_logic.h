// What Save Image does once a name is chosen, apart from the toolkit: write the chosen file and the
// working file, move the working folder, and say what happened.
#pragma once

#include <string>

#include "imagekit/cximage.h"

struct SaveResult {
    enum Outcome {
        Saved,
        Cancelled,      // no name chosen
        UnknownEnding,  // the name's ending names none of the formats
        NoPicture,      // there is no working picture
        Failed,         // the chosen file could not be written (status says why); it is unchanged
    };
    Outcome outcome = Cancelled;
    CxStatus status = CxStatus::Ok;
};

// Writes `picture` under `title` in the current folder (where the save dialog left the process) in
// the format its ending names, and rewrites the working file there. The working file moves with a
// successful save: the one in `previousFolder` is removed once the new one is complete. After any
// failure the current folder is `previousFolder` again, and no file has changed. The working file
// holds `workingBytes` when given (the copy the picture was read from), else the picture as BMP.
SaveResult SavePicture(const CxImage& picture, const std::string& title, const std::string& previousFolder,
                       const char* workingFile, const uint8_t* workingBytes = nullptr, size_t workingSize = 0);

// The message for an outcome other than Saved and Cancelled.
std::string SaveFailureText(const SaveResult& result, const std::string& title);
