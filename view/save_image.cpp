// The Save Image command: the working picture written as BMP, GIF, JPEG or PNG under a chosen name.
#include <wx/filedlg.h>
#include <wx/msgdlg.h>

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include "app/ids.h"
#include "imagekit/ximage.h"
#include "view/file_ops.h"
#include "view/save_names.h"
#include "view/vantix_view.h"

namespace {

const char* const kSaveFilter =
    "BMP File(*.bmp)|*.bmp;gif|GIF File - (*.gif)|*.gif;jpg|JPEG File(*.jpg)|*.jpg;png|PNG File - (*.png)|*.png;bmp";

// The four save copies, one per output format, made in the current folder before the dialog.
const char* const kCopies[4] = {"temp1.bmp", "temp2.bmp", "temp3.bmp", "temp4.bmp"};
enum { kJpeg, kPng, kBmp, kGif };

}  // namespace

void CVantixView::OnSaveImage(wxCommandEvent&) {
    CxImage images[4];
    const std::string copyFolder = CurrentFolder();
    for (int i = 0; i < 4; ++i)
        if (CopyFileReplacing(kWorkingImageFile, kCopies[i])) images[i].Load(kCopies[i], CXIMAGE_FORMAT_BMP);

    // The dialog leaves the current folder at the one the user saved into (no "change dir" guard).
    wxFileDialog dlg(nullptr, "Save As", wxEmptyString, wxEmptyString, kSaveFilter, wxFD_SAVE | wxFD_CHANGE_DIR);
    dlg.SetFilterIndex(0);
    std::string title;
    if (dlg.ShowModal() == wxID_OK) title = SaveFileTitle(dlg.GetPath().utf8_string());

    const int format = SaveFormatFor(title);
    bool written = true;
    if (format != CXIMAGE_FORMAT_UNKNOWN) {
        // Each branch rewrites the working file from its own copy, then writes the user's file.
        // Nothing is truncated before the new content is complete (a failed encode keeps old files).
        CxImage* img = nullptr;
        switch (format) {
        case CXIMAGE_FORMAT_JPG:
            img = &images[kJpeg];
            img->Save(kWorkingImageFile, CXIMAGE_FORMAT_BMP);
            written = img->Save(title, CXIMAGE_FORMAT_JPG);
            break;
        case CXIMAGE_FORMAT_PNG:
            img = &images[kPng];
            img->Save(kWorkingImageFile, CXIMAGE_FORMAT_BMP);
            img->Load(kWorkingImageFile, CXIMAGE_FORMAT_PNG);  // a BMP: recognised and read as such
            written = img->Save(title, CXIMAGE_FORMAT_PNG);
            break;
        case CXIMAGE_FORMAT_BMP:
            img = &images[kBmp];
            img->Save(kWorkingImageFile, CXIMAGE_FORMAT_BMP);
            written = img->Save(title, CXIMAGE_FORMAT_BMP);
            break;
        case CXIMAGE_FORMAT_GIF:
            img = &images[kGif];
            img->Save(kWorkingImageFile, CXIMAGE_FORMAT_BMP);  // keeps the full colour depth
            img->DecreaseBpp(8, true, nullptr, 0);
            written = img->Save(title, CXIMAGE_FORMAT_GIF);
            break;
        }
        if (!written) {
            const wxString name = wxString::FromUTF8(title);
            wxString why = img && !img->IsValid() ? wxString("There is no picture to save.")
                                                  : wxString::Format("The picture could not be written (%s).", toString(img->GetLastStatus()));
            wxMessageBox(why + "\n\"" + name + "\" was not changed.", "Vantix", wxOK | wxICON_WARNING);
        }
    }
    for (CxImage& img : images) img.Destroy();
    for (const char* copy : kCopies) std::remove((copyFolder + "/" + copy).c_str());
}
