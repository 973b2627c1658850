// The capture's size rule: how large a grab is, from the target's placement.
#pragma once

struct CaptureSize {
    int showCmd;  // what the target is shown as: maximised (3) or restored (9)
    int w, h;     // the grab; the stored picture is (w - 3) x h
};

// A target counts as maximised when its show command says so or its rectangle measures exactly
// the maximised size; a maximised grab is 4 pixels short of that size in each direction.
CaptureSize CaptureSizeRule(int showCmd, int W, int H, int cxMax, int cyMax);
