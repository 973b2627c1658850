// File title and format choice of Save Image.
#include "save_names.h"

#include <iterator>

std::string SaveFileTitle(const std::string& chosenPath, int typeIndex) {
    static const char* const kEndings[] = {".bmp", ".gif", ".jpg", ".png"};  // the type list's order
    std::string title = chosenPath.substr(chosenPath.rfind('/') == std::string::npos ? 0 : chosenPath.rfind('/') + 1);
    if (typeIndex < 0 || typeIndex >= int(std::size(kEndings))) typeIndex = 0;  // bmp, the default extension
    if (!title.empty() && title.find('.') == std::string::npos) title += kEndings[typeIndex];
    return title;
}

CxFormat SaveFormatFor(const std::string& title) { return CxFormatFromName(title); }
