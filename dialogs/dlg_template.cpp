// Builds a dialog's controls from a template table in dialog units.
#include "dlg_template.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listctrl.h>
#include <wx/radiobut.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "res/app_icon.h"

// Turns a DlgTemplate into live wxWidgets controls and supplies the fonts the templates ask for.
// BuildDialog sets the font first, since dialog units are measured from it, then creates a child
// control for each item and sizes the client area at the end. The controls belong to the dialog,
// which destroys them with itself, so pointers returned in the map must not be deleted or outlive
// it.
wxFont SansDialogFont() {
    return wxFont(wxFontInfo(8).Family(wxFONTFAMILY_SWISS).FaceName("MS Sans Serif"));
}

wxFont FixedDialogFont() {
    return wxFont(wxFontInfo(10).Family(wxFONTFAMILY_TELETYPE).FaceName("Courier New"));
}

void BuildDialog(wxDialog* dlg, const DlgTemplate& tpl, std::map<int, wxWindow*>* controls) {
    dlg->SetFont(tpl.font);
    dlg->SetTitle(wxString::FromUTF8(tpl.caption));
    auto px = [dlg](int x, int y) { return dlg->ConvertDialogToPixels(wxPoint(x, y)); };
    auto sz = [dlg](int cx, int cy) { return dlg->ConvertDialogToPixels(wxSize(cx, cy)); };
    for (size_t i = 0; i < tpl.count; ++i) {
        const DlgItem& it = tpl.items[i];
        // Items with a negative id share wxID_STATIC and stay out of the map, so a table may hold
        // several.
        wxWindowID id = it.id < 0 ? wxID_STATIC : it.id;
        wxString text = wxString::FromUTF8(it.text);
        wxPoint pos = px(it.x, it.y);
        wxSize size = sz(it.cx, it.cy);
        wxWindow* w = nullptr;
        switch (it.kind) {
        case DlgItem::DefButton: {
            auto* b = new wxButton(dlg, id, text, pos, size);
            b->SetDefault();
            w = b;
            break;
        }
        case DlgItem::Button: w = new wxButton(dlg, id, text, pos, size); break;
        case DlgItem::Static: w = new wxStaticText(dlg, id, text, pos, size, wxST_NO_AUTORESIZE); break;
        case DlgItem::Edit: w = new wxTextCtrl(dlg, id, text, pos, size, wxTE_CENTRE); break;
        // wxRB_GROUP starts a new exclusive set, and the Radio items after it in the table join
        // that set, so their order matters.
        case DlgItem::RadioGroup: w = new wxRadioButton(dlg, id, text, pos, size, wxRB_GROUP); break;
        case DlgItem::Radio: w = new wxRadioButton(dlg, id, text, pos, size); break;
        case DlgItem::Check: w = new wxCheckBox(dlg, id, text, pos, size); break;
        case DlgItem::Icon: w = new wxStaticBitmap(dlg, id, AppIconBitmap(size.GetWidth()), pos, size); break;
        case DlgItem::ListReport:
            w = new wxListCtrl(dlg, id, pos, size, wxLC_REPORT | wxLC_SINGLE_SEL | wxBORDER_SUNKEN);
            break;
        }
        if (it.kind == DlgItem::Check || it.kind == DlgItem::Radio || it.kind == DlgItem::RadioGroup) {
            // The toolkit's indicator may be taller than the template's line: grow the box about
            // its centre rather than have the toolkit squeeze the indicator (and warn about it).
            const int need = w->GetBestSize().GetHeight();
            if (need > size.GetHeight()) w->SetSize(pos.x, pos.y - (need - size.GetHeight()) / 2, size.GetWidth(), need);
        }
        if (controls && it.id >= 0) (*controls)[it.id] = w;
    }
    dlg->SetClientSize(sz(tpl.cx, tpl.cy));
}
