// The Resize command.
#include "view/vantix_view.h"

void CVantixView::OnResizeImage(wxCommandEvent&) {}
