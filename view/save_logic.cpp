// Save Image after the dialog: encode, write the chosen file, then the working file beside it.
#include "save_logic.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "imagekit/file_io.h"
#include "view/file_ops.h"
#include "view/save_names.h"

namespace {

bool SameFolder(const std::string& a, const std::string& b) {
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

SaveResult GoBack(SaveResult r, const std::string& previousFolder) {
    if (::chdir(previousFolder.c_str()) != 0) { /* the folder has gone: stay where we are */ }
    return r;
}

}  // namespace

SaveResult SavePicture(const CxImage& picture, const std::string& title, const std::string& previousFolder,
                       const char* workingFile) {
    SaveResult r;
    if (title.empty()) return GoBack(r, previousFolder);
    const CxFormat format = SaveFormatFor(title);
    if (format == CXIMAGE_FORMAT_UNKNOWN) {
        r.outcome = SaveResult::UnknownEnding;
        return GoBack(r, previousFolder);
    }
    if (!picture.IsValid()) {
        r.outcome = SaveResult::NoPicture;
        return GoBack(r, previousFolder);
    }
    // Both files are encoded in full before either is touched.
    // A BMP save and the working file are the same bytes.
    std::vector<uint8_t> output, workingBmp;
    r.status = picture.Encode(output, format);
    if (r.status == CxStatus::Ok && format != CXIMAGE_FORMAT_BMP) r.status = picture.Encode(workingBmp, CXIMAGE_FORMAT_BMP);
    const std::vector<uint8_t>& working = format == CXIMAGE_FORMAT_BMP ? output : workingBmp;
    if (r.status == CxStatus::Ok) r.status = cxfile::Replace(title, output.data(), output.size());
    if (r.status != CxStatus::Ok) {
        r.outcome = SaveResult::Failed;
        return GoBack(r, previousFolder);
    }
    r.outcome = SaveResult::Saved;
    const std::string here = CurrentFolder();
    if (SameFolder(here, previousFolder)) {
        // Saved where it was: the working file usually holds these very bytes already.
        if (!cxfile::HoldsExactly(workingFile, working.data(), working.size()))
            cxfile::Replace(workingFile, working.data(), working.size());
        return r;
    }
    // The working file follows the saved picture into its folder, or stays where it was.
    if (cxfile::Replace(workingFile, working.data(), working.size()) == CxStatus::Ok)
        std::remove((previousFolder + "/" + workingFile).c_str());
    else
        return GoBack(r, previousFolder);
    return r;
}

std::string SaveFailureText(const SaveResult& r, const std::string& title) {
    switch (r.outcome) {
    case SaveResult::UnknownEnding:
        return "\"" + title + "\" does not end in a picture format. Please end the name in .bmp, .gif, .jpg (or .jpeg) "
               "or .png. Nothing was written.";
    case SaveResult::NoPicture: return "There is no picture to save.";
    case SaveResult::Failed:
        return std::string("The picture could not be written (") + toString(r.status) + ").\n\"" + title +
               "\" was not changed.";
    default: return {};
    }
}
