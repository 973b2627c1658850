// The Resize dialog's arithmetic: the kept aspect ratio, percentages, refusals and integer input.
#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "view/resize_math.h"

TEST(ResizeMath, FollowerKeepsTheAspectRatio) {
    struct Case { float driverSide, otherSide; int32_t driver, expected; };
    const Case cases[] = {
        {800, 600, 400, 300}, {600, 800, 300, 400}, {3, 1, 100, 33}, {1, 3, 100, 300},
        {800, 600, 0, 0},     {0, 600, 400, 0},     {0, 0, 5, 0},     {800, 600, -400, -300},
        {1, 1e7f, INT32_MAX, 0},  // leaves the 32-bit range: 0, the picture stays as it is
    };
    for (const Case& c : cases) EXPECT_EQ(FollowerPixels(c.driverSide, c.otherSide, c.driver), c.expected)
        << c.driverSide << " " << c.otherSide << " " << c.driver;
}

TEST(ResizeMath, NewPictureSize) {
    using Size = std::optional<std::pair<int32_t, int32_t>>;
    struct Case { bool pixels; int32_t w, h; uint32_t W, H; Size expected; };
    const Case cases[] = {
        {true, 400, 300, 800, 600, std::pair{400, 300}},
        {false, 33, 33, 1024, 768, std::pair{337, 253}},
        {false, 50, 50, 1024, 768, std::pair{512, 384}},
        {false, 50, 25, 1024, 768, std::pair{512, 192}},
        {false, 1, 1, 99, 50, std::pair{0, 0}},  // unchanged later: 1 percent of under 100 is 0
        {true, 0, 10, 80, 60, std::pair{0, 10}},
        {true, -1, 10, 80, 60, std::nullopt},
        {false, -50, 50, 80, 60, std::nullopt},
        {false, 3000000, 100, 1024, 768, std::nullopt},  // 3e6 x 1024 leaves the 32-bit range
        {false, INT32_MAX, 1, 2, 2, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(NewPictureSize(c.pixels, c.w, c.h, c.W, c.H), c.expected) << c.w << " " << c.h;
}

TEST(ResizeMath, ParseInteger) {
    EXPECT_EQ(ParseInteger("42"), 42);
    EXPECT_EQ(ParseInteger(" -7 "), -7);
    EXPECT_EQ(ParseInteger("+3"), 3);
    EXPECT_EQ(ParseInteger("2147483647"), INT32_MAX);
    EXPECT_EQ(ParseInteger("-2147483648"), INT32_MIN);
    for (const char* bad : {"", " ", "-", "12a", "1.5", "2147483648", "99999999999999999999", "x"})
        EXPECT_EQ(ParseInteger(bad), std::nullopt) << bad;
}

TEST(ResizeMessages, EveryOneIsListedInTheReadme) {
    // The README lists the Resize command's failure messages; "The picture could not be resized"
    // was once left out. Each message of the command's source, its numbers and reasons as the
    // README writes them (W x H, …), must stand there, whatever the line breaks.
    auto read = [](const char* path) {
        std::ifstream f(path);
        return std::string(std::istreambuf_iterator<char>(f), {});
    };
    const std::string code = read(SOURCE_DIR "/view/resize_command.cpp");
    const std::string readme = std::regex_replace(read(SOURCE_DIR "/README.md"), std::regex("\\s+"), " ");
    const std::regex sentence("\"([A-Z][^\"]*\\.)\"");
    std::vector<std::string> messages;
    for (auto it = std::sregex_iterator(code.begin(), code.end(), sentence); it != std::sregex_iterator(); ++it) {
        const std::string m = std::regex_replace((*it)[1].str(), std::regex("%d x %d"), "W x H");
        messages.push_back(std::regex_replace(m, std::regex("%s"), "\u2026"));
    }
    EXPECT_EQ(messages.size(), 5u);
    for (const std::string& m : messages) EXPECT_NE(readme.find("\"" + m + "\""), std::string::npos) << m;
}
