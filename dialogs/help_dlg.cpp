// The Help dialog: six fixed-pitch lines and the More Help button.
#include "help_dlg.h"

#include "res/ids.h"
#include "dialogs/dlg_template.h"

namespace {

// Shows the keyboard commands beside two buttons and passes a press of More Help to a callback the
// creator supplies. Each line's place comes from its y, not from its position in the table: Save
// Image at 17 appears above Resize Image at 28.
const DlgItem kHelpItems[] = {
    {DlgItem::DefButton, wxID_OK, "OK", 167, 7, 50, 14},
    {DlgItem::Static, -1, "Display Capture Dialog Box   ALT+D", 9, 6, 154, 8},
    {DlgItem::Static, -1, "Resize Image                 ALT+R", 9, 28, 153, 8},
    {DlgItem::Static, -1, "Save Image                   ALT+S", 9, 17, 154, 8},
    {DlgItem::Static, -1, "About Screen Capture         ALT+A", 9, 39, 154, 8},
    {DlgItem::Static, -1, "Exit                         ALT+X | ALT+F4", 9, 61, 182, 8},
    {DlgItem::Static, -1, "Help                         ALT+H", 9, 50, 154, 8},
    {DlgItem::Button, IDC_MORE_HELP, "More Help", 167, 21, 50, 14},
};

}  // namespace

// The id here must be the one in the item table, or the button does nothing.
wxBEGIN_EVENT_TABLE(CHelpDlg, wxDialog)
    EVT_BUTTON(IDC_MORE_HELP, CHelpDlg::OnMoreHelp)
wxEND_EVENT_TABLE()

CHelpDlg::CHelpDlg(std::function<void()> moreHelp, wxWindow* parent)
    : wxDialog(parent, wxID_ANY, wxEmptyString), m_moreHelp(std::move(moreHelp)) {
    DlgTemplate tpl{"Help for Screen Capture by Lumora", 224, 83, FixedDialogFont(), kHelpItems, std::size(kHelpItems)};
    BuildDialog(this, tpl);
    CentreOnParent();
}

// An empty callback is allowed and leaves the button without effect, since calling an empty
// std::function would throw.
void CHelpDlg::OnMoreHelp(wxCommandEvent&) {
    // The dialog stays open whatever the desktop makes of the address.
    if (m_moreHelp) m_moreHelp();
}
