// The document: opening a named file only checks that it can be read.
#include "vantix_doc.h"

#include <wx/file.h>
#include <wx/log.h>

wxIMPLEMENT_DYNAMIC_CLASS(CVantixDoc, wxDocument);

bool CVantixDoc::DoOpenDocument(const wxString& file) {
    wxFile f;
    {
        wxLogNull quiet;
        if (f.Open(file, wxFile::read)) return true;
    }
    wxLogError("Cannot open the file \"%s\".", file);
    return false;
}
