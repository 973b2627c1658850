// The clipboard's data object for the picture, and the drag of the picture out of the view.
#include "picture_transfer.h"

#include <sys/stat.h>

#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/dnd.h>
#include <wx/filename.h>
#include <wx/settings.h>
#include <wx/window.h>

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

class CPictureDataObject;
const CPictureDataObject* g_onClipboard = nullptr;  // the object the clipboard holds, while it does
uint64_t g_requests = 0;

// The picture for the clipboard: a copy taken at Ctrl+C, encoded as PNG or BMP when first asked for.
class CPictureDataObject : public wxDataObject {
public:
    explicit CPictureDataObject(const CxImage& picture) : m_picture(picture) {}
    // The clipboard deletes its object when another program takes the clipboard over.
    ~CPictureDataObject() override {
        if (g_onClipboard == this) g_onClipboard = nullptr;
    }

    wxDataFormat GetPreferredFormat(Direction) const override { return PngFormat(); }
    size_t GetFormatCount(Direction dir) const override { return dir == Get ? 2 : 0; }
    void GetAllFormats(wxDataFormat* formats, Direction dir) const override {
        if (dir != Get) return;
        formats[0] = PngFormat();
        formats[1] = BmpFormat();
    }
    size_t GetDataSize(const wxDataFormat& format) const override {
        ++g_requests;
        const std::vector<uint8_t>* bytes = Encoded(format);
        return bytes ? bytes->size() : 0;
    }
    bool GetDataHere(const wxDataFormat& format, void* buf) const override {
        const std::vector<uint8_t>* bytes = Encoded(format);
        if (!bytes || bytes->empty()) return false;
        std::copy(bytes->begin(), bytes->end(), static_cast<uint8_t*>(buf));
        return true;
    }
    bool SetData(const wxDataFormat&, size_t, const void*) override { return false; }

private:
    // Null for a format we do not offer or a picture the format refuses. The format is matched by
    // its name: wxGTK 3.2.8 hands an image/png request over as its bitmap format, which compares
    // unequal to ours though it names the same target.
    const std::vector<uint8_t>* Encoded(const wxDataFormat& format) const {
        const wxString name = format.GetId();
        const bool png = name == PngFormat().GetId();
        if (!png && name != BmpFormat().GetId()) return nullptr;
        std::vector<uint8_t>& bytes = png ? m_png : m_bmp;
        if (bytes.empty() && m_picture.Encode(bytes, png ? CXIMAGE_FORMAT_PNG : CXIMAGE_FORMAT_BMP) != CxStatus::Ok)
            bytes.clear();
        return bytes.empty() ? nullptr : &bytes;
    }

    const CxImage m_picture;
    mutable std::vector<uint8_t> m_png, m_bmp;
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
    wxDataObjectComposite data;
    const std::string folder = DragFolder();
    if (!folder.empty()) {
        const std::string file = DragFileName(folder);
        if (cxfile::Replace(file, png.data(), png.size()) == CxStatus::Ok) {
            auto* files = new wxFileDataObject;
            files->AddFile(wxString::FromUTF8(file));
            data.Add(files, true);
        }
    }
    auto* bytes = new wxCustomDataObject(PngFormat());
    bytes->SetData(png.size(), png.data());
    data.Add(bytes);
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
