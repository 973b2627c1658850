// Choosing the output format of Save Image from the chosen file name.
#pragma once

#include <string>

#include "imagekit/cximage.h"

// The file title as the save dialog reports it: the name without its folder; a name that has no
// extension gets that of the type chosen in the dialog's type list (0 BMP, the first entry;
// 1 GIF, 2 JPEG, 3 PNG).
std::string SaveFileTitle(const std::string& chosenPath, int typeIndex = 0);

// The format the name's ending asks for: its last three characters "jpg", "png", "bmp" or "gif",
// or its last four "jpeg", whatever their letter case; CXIMAGE_FORMAT_UNKNOWN for any other ending.
CxFormat SaveFormatFor(const std::string& title);
