// CVantixDoc: holds the picture last read from the working image file; reads and writes no file.
#pragma once

#include <wx/docview.h>

#include "imagekit/cximage.h"

class CVantixDoc : public wxDocument {
public:
    CVantixDoc() = default;
    ~CVantixDoc() override { m_image.Destroy(); }

    CxImage m_image;  // the view's paint buffer

protected:
    // A document file named on the command line must exist and be readable; nothing is read from it.
    bool DoOpenDocument(const wxString& file) override;
    bool DoSaveDocument(const wxString&) override { return true; }

private:
    wxDECLARE_DYNAMIC_CLASS(CVantixDoc);
};
