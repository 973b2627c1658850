// CMainFrame: the only top-level window: fixed caption, flat toolbar 135, six Alt accelerators.
#pragma once

#include <wx/docview.h>

class CMainFrame : public wxDocParentFrame {
public:
    explicit CMainFrame(wxDocManager* manager);

    // The X window id of this frame's top-level window, for the capture list (0 when unknown).
    unsigned long NativeWindowId() const;
    // Shows the frame maximised at the top-left corner.
    void ShowMaximized();

private:
    void CreateToolbar135();
};
