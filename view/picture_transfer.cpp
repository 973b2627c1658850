// The clipboard's data object for the picture, and the drag of the picture out of the view.
#include "picture_transfer.h"

#include <sys/stat.h>

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/dnd.h>
#include <wx/filename.h>
#include <wx/filesys.h>
#include <wx/settings.h>
#include <wx/window.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "imagekit/cximage.h"
#include "imagekit/file_io.h"

namespace {

const wxDataFormat& PngFormat() {
    static const wxDataFormat format(wxString("image/png"));
    return format;
}

const wxDataFormat& BmpFormat() {
    static const wxDataFormat format(wxString("image/bmp"));
    return format;
}

const wxDataFormat& UriListFormat() {
    static const wxDataFormat format(wxString("text/uri-list"));
    return format;
}

// Data offered to other programs under targets matched by name: wxGTK 3.2.8 hands a request for
// image/png (or text/uri-list) over as its own bitmap (file) format, which compares unequal to a
// format made from the same name, so neither == nor a composite object would find it.
class CNamedDataObject : public wxDataObject {
public:
    wxDataFormat GetPreferredFormat(Direction) const override { return m_formats.front(); }
    size_t GetFormatCount(Direction dir) const override { return dir == Get ? m_formats.size() : 0; }
    void GetAllFormats(wxDataFormat* formats, Direction dir) const override {
        if (dir == Get) std::copy(m_formats.begin(), m_formats.end(), formats);
    }
    size_t GetDataSize(const wxDataFormat& format) const override {
        const std::vector<uint8_t>* bytes = Bytes(format);
        return bytes ? bytes->size() : 0;
    }
    bool GetDataHere(const wxDataFormat& format, void* buf) const override {
        const std::vector<uint8_t>* bytes = Bytes(format);
        if (!bytes || bytes->empty()) return false;
        std::copy(bytes->begin(), bytes->end(), static_cast<uint8_t*>(buf));
        return true;
    }
    bool SetData(const wxDataFormat&, size_t, const void*) override { return false; }

protected:
    explicit CNamedDataObject(std::vector<wxDataFormat> formats) : m_formats(std::move(formats)) {}
    // The bytes for the offered format at `index`; null when there are none.
    virtual const std::vector<uint8_t>* BytesAt(size_t index) const = 0;

private:
    int Find(const wxDataFormat& format) const {
        const wxString name = format.GetId();
        for (size_t i = 0; i < m_formats.size(); ++i)
            if (m_formats[i].GetId() == name) return int(i);
        return -1;
    }
    const std::vector<uint8_t>* Bytes(const wxDataFormat& format) const {
        const int i = Find(format);
        return i < 0 ? nullptr : BytesAt(size_t(i));
    }

    std::vector<wxDataFormat> m_formats;
};

class CPictureDataObject;
const CPictureDataObject* g_onClipboard = nullptr;  // the object the clipboard holds, while it does
uint64_t g_requests = 0;

// The picture for the clipboard: a copy taken at Ctrl+C, encoded as PNG or BMP when first asked for.
class CPictureDataObject : public CNamedDataObject {
public:
    explicit CPictureDataObject(const CxImage& picture) : CNamedDataObject({PngFormat(), BmpFormat()}), m_picture(picture) {}
    // The clipboard deletes its object when another program takes the clipboard over.
    ~CPictureDataObject() override {
        if (g_onClipboard == this) g_onClipboard = nullptr;
    }

private:
    // Null for a picture the format refuses.
    const std::vector<uint8_t>* BytesAt(size_t index) const override {
        ++g_requests;
        const bool png = index == 0;
        std::vector<uint8_t>& bytes = png ? m_png : m_bmp;
        if (bytes.empty() && m_picture.Encode(bytes, png ? CXIMAGE_FORMAT_PNG : CXIMAGE_FORMAT_BMP) != CxStatus::Ok)
            bytes.clear();
        return bytes.empty() ? nullptr : &bytes;
    }

    const CxImage m_picture;
    mutable std::vector<uint8_t> m_png, m_bmp;
};

// A dragged picture: its file as a URI list (when it could be written) and its PNG bytes.
class CDraggedPicture : public CNamedDataObject {
public:
    CDraggedPicture(const std::string& file, std::vector<uint8_t> png)
        : CNamedDataObject(file.empty() ? std::vector<wxDataFormat>{PngFormat()}
                                        : std::vector<wxDataFormat>{UriListFormat(), PngFormat()}),
          m_png(std::move(png)) {
        if (file.empty()) return;
        const std::string uri = (wxFileSystem::FileNameToURL(wxFileName(wxString::FromUTF8(file))) + "\r\n").utf8_string();
        m_uris.assign(uri.begin(), uri.end());
    }

private:
    const std::vector<uint8_t>* BytesAt(size_t index) const override {
        return index == 0 && !m_uris.empty() ? &m_uris : &m_png;
    }

    std::vector<uint8_t> m_uris, m_png;
};

// The private folder for dragged files, made at the first drag: mode 0700 in the temporary folder.
std::string g_dragFolder;

std::string DragFolder() {
    if (!g_dragFolder.empty()) return g_dragFolder;
    std::string pattern = (wxFileName::GetTempDir() + "/vantix-drag-XXXXXX").utf8_string();
    if (::mkdtemp(pattern.data())) g_dragFolder = pattern;
    return g_dragFolder;
}

// vantix-YYYYMMDD-HHMMSS.png in the drag folder, with -2, -3 ... when that name is taken.
std::string DragFileName(const std::string& folder) {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
    const std::string base = folder + "/vantix-" + stamp;
    std::string name = base + ".png";
    struct stat st {};
    for (int n = 2; ::lstat(name.c_str(), &st) == 0 && n < 1000; ++n) name = base + "-" + std::to_string(n) + ".png";
    return name;
}

}  // namespace

bool CopyPictureToClipboard(const CxImage& picture) {
    if (!picture.IsValid()) return false;
    wxClipboardLocker lock;
    if (!lock) return false;
    auto* data = new CPictureDataObject(picture);
    if (!wxTheClipboard->SetData(data)) return false;  // the clipboard owns `data` either way
    g_onClipboard = data;
    return true;
}

bool PictureOnClipboard() { return g_onClipboard != nullptr; }

uint64_t ClipboardRequestsServed() { return g_requests; }

void DragPicture(wxWindow* source, const CxImage& picture) {
    std::vector<uint8_t> png;
    if (picture.Encode(png, CXIMAGE_FORMAT_PNG) != CxStatus::Ok) return;
    // A file for file managers and upload fields, the data itself for targets that take it.
    std::string file;
    const std::string folder = DragFolder();
    if (!folder.empty()) {
        file = DragFileName(folder);
        if (cxfile::Replace(file, png.data(), png.size()) != CxStatus::Ok) file.clear();
    }
    CDraggedPicture data(file, std::move(png));
    wxDropSource drag(data, source);
    drag.DoDragDrop(wxDrag_CopyOnly);
}

void EnablePictureDrag(wxWindow* canvas, std::function<bool(const wxPoint&)> onPicture,
                       std::function<const CxImage*()> picture) {
    struct Press {
        wxPoint at;
        bool armed = false;
    };
    auto press = std::make_shared<Press>();
    canvas->Bind(wxEVT_LEFT_DOWN, [press, onPicture](wxMouseEvent& e) {
        press->at = e.GetPosition();
        press->armed = onPicture(e.GetPosition());
        e.Skip();
    });
    canvas->Bind(wxEVT_LEFT_UP, [press](wxMouseEvent& e) {
        press->armed = false;
        e.Skip();
    });
    canvas->Bind(wxEVT_MOTION, [press, picture, canvas](wxMouseEvent& e) {
        e.Skip();
        if (!press->armed || !e.LeftIsDown()) {
            press->armed = false;
            return;
        }
        // The desktop's drag threshold (a few pixels): a click that trembles is no drag.
        int dx = wxSystemSettings::GetMetric(wxSYS_DRAG_X, canvas), dy = wxSystemSettings::GetMetric(wxSYS_DRAG_Y, canvas);
        if (dx <= 0) dx = 8;
        if (dy <= 0) dy = 8;
        const wxPoint moved = e.GetPosition() - press->at;
        if (std::abs(moved.x) < dx && std::abs(moved.y) < dy) return;
        press->armed = false;
        if (const CxImage* p = picture()) DragPicture(canvas, *p);
    });
}

void RemoveDraggedFiles() {
    if (g_dragFolder.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(g_dragFolder, ignored);
    g_dragFolder.clear();
}
