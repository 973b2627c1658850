// Resize arithmetic.
#include "resize_math.h"

#include <cctype>
#include <climits>
#include <cmath>

// Does the number work for resizing: computes the following side, turns pixels or percent into a
// final size, and parses typed integers, with out-of-range results caught before they are narrowed
// to 32 bits.
int32_t FollowerPixels(float driverSide, float otherSide, int32_t driver) {
    const double ratio = double(otherSide) / double(driverSide);
    const double value = ratio * double(driver);
    if (!std::isfinite(value)) return 0;
    const double t = std::trunc(value);
    if (t > double(INT32_MAX) || t < double(INT32_MIN)) return 0;
    return int32_t(t);
}

std::optional<std::pair<int32_t, int32_t>> NewPictureSize(bool pixels, int32_t width, int32_t height,
                                                          uint32_t presentWidth, uint32_t presentHeight) {
    int64_t w = width, h = height;
    if (!pixels) {
        // Signed 32-bit arithmetic in the original; here widened so that overflow is seen and refused.
        w = int64_t(width) * int64_t(presentWidth);
        h = int64_t(height) * int64_t(presentHeight);
        // The limit applies to the product, before the division by 100: a width of 50000 at 50000
        // percent makes 2500000000 and is refused, although 25000000 would fit.
        if (w > INT32_MAX || h > INT32_MAX || w < INT32_MIN || h < INT32_MIN) return std::nullopt;
        w /= 100;
        h /= 100;
    }
    if (w < 0 || h < 0) return std::nullopt;
    return std::make_pair(int32_t(w), int32_t(h));
}

std::optional<int32_t> ParseInteger(const std::string& text) {
    size_t i = 0, n = text.size();
    while (i < n && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const size_t digits = i;
    int64_t v = 0;
    while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) {
        v = v * 10 + (text[i++] - '0');
        // Testing at each digit keeps v from overflowing on long input. One past INT32_MAX is let
        // through so that -2147483648 parses; the last range test refuses it without the minus.
        if (v > int64_t(INT32_MAX) + 1) return std::nullopt;
    }
    if (i == digits) return std::nullopt;
    while (i < n && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i != n) return std::nullopt;
    if (negative) v = -v;
    if (v > INT32_MAX || v < INT32_MIN) return std::nullopt;
    return int32_t(v);
}
