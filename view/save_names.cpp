// File title and format choice of Save Image.
#include "save_names.h"

#include "imagekit/ximage.h"

std::string SaveFileTitle(const std::string& chosenPath) {
    std::string title = chosenPath.substr(chosenPath.rfind('/') == std::string::npos ? 0 : chosenPath.rfind('/') + 1);
    if (!title.empty() && title.find('.') == std::string::npos) title += ".bmp";  // the default extension
    return title;
}

int SaveFormatFor(const std::string& title) {
    if (title.size() < 3) return CXIMAGE_FORMAT_UNKNOWN;
    const std::string ext = title.substr(title.size() - 3);
    if (ext == "jpg") return CXIMAGE_FORMAT_JPG;
    if (ext == "png") return CXIMAGE_FORMAT_PNG;
    if (ext == "bmp") return CXIMAGE_FORMAT_BMP;
    if (ext == "gif") return CXIMAGE_FORMAT_GIF;
    return CXIMAGE_FORMAT_UNKNOWN;
}
