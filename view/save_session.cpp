// The save copies and the save after the dialog.
#include "save_session.h"

#include "imagekit/file_io.h"
#include "view/save_names.h"

namespace {

// One copy per output format, named as the program always named them.
struct SaveCopy {
    const char* name;
    CxFormat format;
};
constexpr SaveCopy kCopies[] = {
    {"temp1.bmp", CXIMAGE_FORMAT_JPG},
    {"temp2.bmp", CXIMAGE_FORMAT_PNG},
    {"temp3.bmp", CXIMAGE_FORMAT_BMP},
    {"temp4.bmp", CXIMAGE_FORMAT_GIF},
};

}  // namespace

CSaveSession::CSaveSession(const char* workingFile) : m_workingFile(workingFile) {
    cxpool::Buffer data;
    size_t size = 0;
    if (!m_scratch.IsValid() || cxfile::ReadWhole(workingFile, data, size, uint64_t(1) << 32) != CxStatus::Ok) return;
    for (size_t i = 0; i < std::size(kCopies); ++i)
        m_copied[i] = cxfile::Replace(m_scratch.Path(kCopies[i].name), data.get(), size) == CxStatus::Ok;
}

SaveResult CSaveSession::Finish(const std::string& title, const std::string& previousFolder) {
    // The first copy stands in when the name's ending names no format (nothing is written then).
    const CxFormat format = SaveFormatFor(title);
    size_t which = 0;
    for (size_t i = 0; i < std::size(kCopies); ++i)
        if (kCopies[i].format == format) which = i;
    // The working file is rewritten from the copy itself, as read: no second encoding.
    CxImage picture;
    cxpool::Buffer data;
    size_t size = 0;
    if (m_copied[which] && cxfile::ReadWhole(m_scratch.Path(kCopies[which].name), data, size, uint64_t(1) << 32) == CxStatus::Ok &&
        picture.Decode(data.get(), size, CXIMAGE_FORMAT_BMP))
        return SavePicture(picture, title, previousFolder, m_workingFile, data.get(), size);
    return SavePicture(CxImage(), title, previousFolder, m_workingFile);
}
