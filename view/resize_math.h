// Arithmetic of the Resize Screen Grab dialog and command, free of any window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

// The follower field when the aspect ratio is kept: (other / driverSide) x driver, the division in
// double precision first, truncated toward zero. Not a finite number, or outside the 32-bit range:
// 0, which leaves the picture unchanged.
int32_t FollowerPixels(float driverSide, float otherSide, int32_t driver);

// The new picture size for the dialog's values; nullopt when it is refused (a negative size, or a
// percentage whose result leaves the signed 32-bit range). A zero size is passed on.
std::optional<std::pair<int32_t, int32_t>> NewPictureSize(bool pixels, int32_t width, int32_t height,
                                                          uint32_t presentWidth, uint32_t presentHeight);

// A signed decimal integer in the 32-bit range, blanks allowed around it; nullopt otherwise.
std::optional<int32_t> ParseInteger(const std::string& text);
