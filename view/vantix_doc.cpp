// The document: opening a named file only checks that it can be read.
#include "vantix_doc.h"

#include "view/file_ops.h"

wxIMPLEMENT_DYNAMIC_CLASS(CVantixDoc, wxDocument);

// Says nothing itself: the start-up that asked for the file tells the user, in a box or on the
// terminal.
bool CVantixDoc::DoOpenDocument(const wxString& file) { return DocumentOpenFailure(file.utf8_string()).empty(); }
