// The save copies and the save after the dialog.
#include "save_session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "imagekit/codecs.h"
#include "imagekit/file_io.h"
#include "imagekit/parallel.h"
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
    if (!m_scratch.IsValid()) return;
    // The working file is opened once, so that every copy is of the same content even if the file
    // is replaced meanwhile; the copies are made inside the kernel, two at a time when large, and
    // written from memory where the kernel cannot copy.
    const int fd = ::open(workingFile, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return;
    }
    const uint64_t size = uint64_t(st.st_size);
    std::atomic<size_t> next{0};
    cxparallel::Run(std::min(2u, cxparallel::ThreadsFor(size / 3)), [&] {
        for (size_t i; (i = next.fetch_add(1)) < std::size(kCopies);)
            m_copied[i] = cxfile::CopyNew(fd, size, m_scratch.Path(kCopies[i].name));
    });
    for (size_t i = 0; i < std::size(kCopies); ++i) {
        if (m_copied[i]) continue;
        cxpool::Buffer data;
        size_t got = 0;
        if (cxfile::ReadWhole(workingFile, data, got, uint64_t(1) << 32) != CxStatus::Ok) break;
        for (size_t j = i; j < std::size(kCopies); ++j)
            if (!m_copied[j]) m_copied[j] = cxfile::Replace(m_scratch.Path(kCopies[j].name), data.get(), got) == CxStatus::Ok;
        break;
    }
    ::close(fd);
}

SaveResult CSaveSession::Finish(const std::string& title, const std::string& previousFolder) {
    // The first copy stands in when the name's ending names no format (nothing is written then).
    const CxFormat format = SaveFormatFor(title);
    size_t which = 0;
    for (size_t i = 0; i < std::size(kCopies); ++i)
        if (kCopies[i].format == format) which = i;
    // The working file is rewritten as a BMP of the copy's picture: from the copy's own bytes when
    // they are exactly that BMP (no second encoding), else encoded anew (a copy that is another
    // format, or a BMP variant the kit reads but does not write).
    CxImage picture;
    cxpool::Buffer data;
    size_t size = 0;
    if (m_copied[which] && cxfile::ReadWhole(m_scratch.Path(kCopies[which].name), data, size, uint64_t(1) << 32) == CxStatus::Ok &&
        picture.Decode(data.get(), size, CXIMAGE_FORMAT_BMP)) {
        if (cxcodec::IsEncodedBmp(picture, data.get(), size))
            return SavePicture(picture, title, previousFolder, m_workingFile, data.get(), size);
        return SavePicture(picture, title, previousFolder, m_workingFile);
    }
    return SavePicture(CxImage(), title, previousFolder, m_workingFile);
}
