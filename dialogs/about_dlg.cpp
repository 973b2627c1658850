// The About dialog.
#include "about_dlg.h"

#include "dialogs/dlg_template.h"

namespace {

// Lays out the About box as a table in dialog units, which the constructor hands to BuildDialog.
// The icon and the texts have id -1 because nothing looks them up later; the OK button has
// wxID_OK, which wxDialog closes on by itself.
const DlgItem kAboutItems[] = {
    {DlgItem::Icon, -1, "", 11, 17, 20, 20},
    {DlgItem::Static, -1, "Lumora Version 1.01", 40, 10, 132, 8},
    {DlgItem::Static, -1, "Copyright (C) 2026 Lumora", 40, 19, 119, 8},
    {DlgItem::DefButton, wxID_OK, "OK", 195, 7, 50, 14},
    {DlgItem::Static, -1, "Lumora Software", 40, 28, 119, 8},
    {DlgItem::Static, -1, "https://lumora.example.com/vantix/", 40, 37, 192, 8},
    {DlgItem::Static, -1, "Image kit after CxImage by Davide Pizzolato", 40, 46, 201, 8},
    {DlgItem::Static, -1, "CxImage version 5.99c", 40, 55, 85, 8},
};

}  // namespace

CAboutDlg::CAboutDlg(wxWindow* parent) : wxDialog(parent, wxID_ANY, wxEmptyString) {
    DlgTemplate tpl{"About Screen Capture by Lumora", 252, 75, FixedDialogFont(), kAboutItems, std::size(kAboutItems)};
    BuildDialog(this, tpl);
    // Centring comes last because BuildDialog is what gives the dialog its size.
    CentreOnParent();
}
