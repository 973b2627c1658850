// The Save Image command: the working picture written as BMP, GIF, JPEG or PNG under a chosen name.
#include <wx/filedlg.h>
#include <wx/msgdlg.h>

#include "res/ids.h"
#include "view/file_ops.h"
#include "view/save_names.h"
#include "view/save_session.h"
#include "view/vantix_view.h"
#include "view/working_users.h"

namespace {

const char* const kSaveFilter =
    "BMP File(*.bmp)|*.bmp;gif|GIF File - (*.gif)|*.gif;jpg|JPEG File(*.jpg)|*.jpg;png|PNG File - (*.png)|*.png;bmp";

}  // namespace

void CVantixView::OnSaveImage(wxCommandEvent&) {
    CSaveSession session(kWorkingImageFile);  // the copies are made before the dialog

    // The dialog leaves the current folder at the one the user saved into; a failed save goes back.
    const std::string previousFolder = CurrentFolder();
    wxFileDialog dlg(nullptr, "Save As", wxEmptyString, wxEmptyString, kSaveFilter, wxFD_SAVE | wxFD_CHANGE_DIR);
    dlg.SetFilterIndex(0);
    std::string title;
    // A name typed without an ending takes that of the type chosen in the dialog's list.
    if (dlg.ShowModal() == wxID_OK) title = SaveFileTitle(dlg.GetPath().utf8_string(), dlg.GetFilterIndex());

    const SaveResult result = session.Finish(title, previousFolder);
    WorkingFolderUsers().Follow();  // the working picture may have moved to another folder
    if (result.outcome != SaveResult::Saved && result.outcome != SaveResult::Cancelled)
        wxMessageBox(wxString::FromUTF8(SaveFailureText(result, title)), "Vantix", wxOK | wxICON_WARNING);
}
