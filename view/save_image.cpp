// The Save Image command.
#include "view/vantix_view.h"

void CVantixView::OnSaveImage(wxCommandEvent&) {}
