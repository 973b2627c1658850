// Command and resource ids, and the names several parts of the program share, in one place.
#pragma once

enum VantixCommand : int {
    ID_CAPTURE_WINDOW = 32772,
    ID_EXIT = 32773,
    ID_BLANK_32774 = 32774,
    ID_ABOUT = 32775,
    ID_RESIZE_IMAGE = 32776,
    ID_BLANK_32778 = 32778,
    ID_BLANK_32781 = 32781,
    ID_SAVE_IMAGE = 32782,
    ID_BLANK_32783 = 32783,
    ID_BLANK_32784 = 32784,
    ID_BLANK_32785 = 32785,
    ID_BLANK_32786 = 32786,
    ID_BLANK_32787 = 32787,
    ID_BLANK_32788 = 32788,
    ID_BLANK_32789 = 32789,
    ID_FILE_PRINT = 57607,
    ID_FILE_PRINT_DIRECT = 57608,
    ID_FILE_PRINT_PREVIEW = 57609,
    ID_EDIT_COPY = 57634,  // Ctrl+C: the picture to the clipboard (no toolbar button)
    ID_APP_ABOUT = 57664,
    ID_HELP = 57670,
};

// Controls of the dialog templates.
enum VantixControl : int {
    IDC_WINDOW_LIST = 1000,
    IDC_WIDTH = 1002,
    IDC_HEIGHT = 1003,
    IDC_KEEP_WIDTH = 1006,
    IDC_KEEP_HEIGHT = 1007,
    IDC_MORE_HELP = 1008,
    IDC_PIXELS = 1012,
    IDC_PERCENT = 139,
};

// The working image file, always relative to the current directory.
inline constexpr const char* kWorkingImageFile = "temp.bmp";
