// The Save Image command: the working picture written as BMP, GIF, JPEG or PNG under a chosen name.
#include <wx/filedlg.h>
#include <wx/msgdlg.h>

#include "imagekit/cximage.h"
#include "imagekit/file_io.h"
#include "res/ids.h"
#include "view/file_ops.h"
#include "view/save_logic.h"
#include "view/save_names.h"
#include "view/vantix_view.h"

namespace {

const char* const kSaveFilter =
    "BMP File(*.bmp)|*.bmp;gif|GIF File - (*.gif)|*.gif;jpg|JPEG File(*.jpg)|*.jpg;png|PNG File - (*.png)|*.png;bmp";

// The save copies, one per output format, made before the dialog in a folder of our own.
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

void CVantixView::OnSaveImage(wxCommandEvent&) {
    CxImage images[std::size(kCopies)];
    {
        CScratchFolder scratch;
        for (size_t i = 0; i < std::size(kCopies) && scratch.IsValid(); ++i)
            if (cxfile::Copy(kWorkingImageFile, scratch.Path(kCopies[i].name)) == CxStatus::Ok)
                images[i].Load(scratch.Path(kCopies[i].name), CXIMAGE_FORMAT_BMP);
    }  // the copies go with their folder

    // The dialog leaves the current folder at the one the user saved into; a failed save goes back.
    const std::string previousFolder = CurrentFolder();
    wxFileDialog dlg(nullptr, "Save As", wxEmptyString, wxEmptyString, kSaveFilter, wxFD_SAVE | wxFD_CHANGE_DIR);
    dlg.SetFilterIndex(0);
    std::string title;
    if (dlg.ShowModal() == wxID_OK) title = SaveFileTitle(dlg.GetPath().utf8_string());

    const CxFormat format = SaveFormatFor(title);
    const CxImage* picture = &images[0];
    for (size_t i = 0; i < std::size(kCopies); ++i)
        if (kCopies[i].format == format) picture = &images[i];
    const SaveResult result = SavePicture(*picture, title, previousFolder, kWorkingImageFile);
    if (result.outcome != SaveResult::Saved && result.outcome != SaveResult::Cancelled)
        wxMessageBox(wxString::FromUTF8(SaveFailureText(result, title)), "Vantix", wxOK | wxICON_WARNING);
}
