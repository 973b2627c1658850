// Choosing the output format of Save Image from the chosen file name.
#pragma once

#include <string>

// The file title as the save dialog reports it: the name without its folder, with "bmp" added to a
// name that has no extension.
std::string SaveFileTitle(const std::string& chosenPath);

// Format code for the last three characters of the title ("jpg", "png", "bmp", "gif", compared
// exactly and case-sensitively); 0 when they match none or the title is shorter than three.
int SaveFormatFor(const std::string& title);
