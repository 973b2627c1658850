// File title and format choice of Save Image.
#include "save_names.h"

std::string SaveFileTitle(const std::string& chosenPath) {
    std::string title = chosenPath.substr(chosenPath.rfind('/') == std::string::npos ? 0 : chosenPath.rfind('/') + 1);
    if (!title.empty() && title.find('.') == std::string::npos) title += ".bmp";  // the default extension
    return title;
}

CxFormat SaveFormatFor(const std::string& title) { return CxFormatFromName(title); }
