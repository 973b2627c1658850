// CMainFrame: the only top-level window: fixed caption, flat toolbar 135, six Alt accelerators and
// Ctrl+C.
#pragma once

#include <wx/docview.h>

#include "capture/capture_procedure.h"

class CMainFrame : public wxDocParentFrame, public ICaptureHost {
public:
    explicit CMainFrame(wxDocManager* manager);

    // Shows the frame maximised at the top-left corner.
    void ShowMaximized();

    // The capture's host: the X window id of this frame (0 when unknown), hidden during a grab.
    vxplat::WindowId OwnWindow() const override;
    void HideOwnWindow() override;
    void ShowOwnWindow() override { ShowMaximized(); }

private:
    void CreateToolbar135();
};
