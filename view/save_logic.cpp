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
                       const char* workingFile, const uint8_t* workingBytes, size_t workingSize) {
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
    // Both files are encoded in full before either is touched. Without bytes given for the working
    // file, a BMP save and the working file are the same bytes.
    // The encoded files are built in buffers this thread keeps for its next save (up to a size):
    // fresh pages are dear to touch.
    thread_local std::vector<uint8_t> output, workingBmp;
    struct Release {
        ~Release() {
            constexpr size_t kKept = size_t(64) << 20;
            for (std::vector<uint8_t>* v : {&output, &workingBmp}) {
                if (v->capacity() > kKept) std::vector<uint8_t>().swap(*v);
                else v->clear();
            }
        }
    } release;
    r.status = picture.Encode(output, format);
    if (r.status == CxStatus::Ok && !workingBytes && format != CXIMAGE_FORMAT_BMP)
        r.status = picture.Encode(workingBmp, CXIMAGE_FORMAT_BMP);
    if (!workingBytes) {
        const std::vector<uint8_t>& bmp = format == CXIMAGE_FORMAT_BMP ? output : workingBmp;
        workingBytes = bmp.data();
        workingSize = bmp.size();
    }
    if (r.status == CxStatus::Ok) r.status = cxfile::Replace(title, output.data(), output.size());
    if (r.status != CxStatus::Ok) {
        r.outcome = SaveResult::Failed;
        return GoBack(r, previousFolder);
    }
    r.outcome = SaveResult::Saved;
    const std::string here = CurrentFolder();
    if (SameFolder(here, previousFolder)) {
        // Saved where it was: the working file usually holds these very bytes already.
        if (!cxfile::HoldsExactly(workingFile, workingBytes, workingSize))
            cxfile::Replace(workingFile, workingBytes, workingSize);
        return r;
    }
    // The working file follows the saved picture into its folder, or stays where it was.
    if (cxfile::Replace(workingFile, workingBytes, workingSize) == CxStatus::Ok)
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
