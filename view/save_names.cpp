// File title and format choice of Save Image.
#include "save_names.h"

#include <algorithm>
#include <cctype>

std::string SaveFileTitle(const std::string& chosenPath) {
    std::string title = chosenPath.substr(chosenPath.rfind('/') == std::string::npos ? 0 : chosenPath.rfind('/') + 1);
    if (!title.empty() && title.find('.') == std::string::npos) title += ".bmp";  // the default extension
    return title;
}

CxFormat SaveFormatFor(const std::string& title) {
    std::string lower = title;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    auto endsWith = [&](const char* ext) {
        const std::string e(ext);
        return lower.size() >= e.size() && lower.compare(lower.size() - e.size(), e.size(), e) == 0;
    };
    if (endsWith("jpg") || endsWith("jpeg")) return CXIMAGE_FORMAT_JPG;
    if (endsWith("png")) return CXIMAGE_FORMAT_PNG;
    if (endsWith("bmp")) return CXIMAGE_FORMAT_BMP;
    if (endsWith("gif")) return CXIMAGE_FORMAT_GIF;
    return CXIMAGE_FORMAT_UNKNOWN;
}
