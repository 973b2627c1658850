// Dialog templates as data: controls placed in dialog units, converted by the toolkit.
#pragma once

#include <wx/dialog.h>
#include <wx/font.h>

#include <map>

struct DlgItem {
    enum Kind { DefButton, Button, Static, Edit, Radio, RadioGroup, Check, Icon, ListReport };
    Kind kind;
    int id;            // -1 for a control without an id
    const char* text;  // UTF-8
    int x, y, cx, cy;  // dialog units
};

struct DlgTemplate {
    const char* caption;
    int cx, cy;  // client size in dialog units
    wxFont font;
    const DlgItem* items;
    size_t count;
};

// Sets the dialog's font, caption and client size and creates the controls in template order
// (which is the tab order). Controls with an id are returned in `controls`.
void BuildDialog(wxDialog* dlg, const DlgTemplate& tpl, std::map<int, wxWindow*>* controls = nullptr);

// The dialog font of the templates that ask for "MS Sans Serif" 8 points.
wxFont SansDialogFont();
// "Courier New" 10 points: fixed pitch, which the Help dialog's columns rely on.
wxFont FixedDialogFont();
