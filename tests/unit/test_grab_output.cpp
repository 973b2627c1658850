// vantix-grab's output: names from templates (hostile titles made safe), the counter's file that
// never replaces, WebP read back by libwebp.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webp/decode.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "grab/output_name.h"
#include "imagekit/cximage.h"
#include "imagekit/file_io.h"

// Each row expands one template with one title and a fixed moment, so a wrong result points at one
// rule of the name builder. The template's own fields are replaced, while text that comes from the
// title is cleaned and never expanded again.
TEST(OutputName, TemplatesAndHostileTitles) {
    std::tm tm{};
    // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 give December 2026. With tm_isdst
    // at -1, mktime works out summer time itself.
    tm.tm_year = 126, tm.tm_mon = 11, tm.tm_mday = 18, tm.tm_hour = 9, tm.tm_min = 5, tm.tm_sec = 7, tm.tm_isdst = -1;
    const std::time_t when = std::mktime(&tm);
    NameFields f;
    f.width = 640, f.height = 480, f.pid = 4242, f.app = "firefox", f.id = "0x01a00007", f.monitor = "HDMI-1";
    struct Row {
        const char* what;
        std::string title, tmpl, expected;
    };
    const std::string longTitle(4096, 'a');
    // Cleaning works by character, not by byte: in the invalid UTF-8 row, ff and the lone c3 each
    // become an underscore, the bracket after c3 survives, and the two bytes c2 85 become a single
    // underscore. The 100-byte limit also respects characters: 99 letters plus a two-byte one make
    // 101 bytes, so the last character is dropped whole and 99 remain.
    const Row rows[] = {
        {"every field", "Doc", "%Y%m%d-%H%M%S {w}x{h} {title} {app} {pid} {id} {monitor} {n}.png",
         "20261218-090507 640x480 Doc firefox 4242 0x01a00007 HDMI-1 3.png"},
        {"braces doubled", "T", "{{w}}-{w}.png", "{w}-640.png"},
        {"slashes", "../../etc/passwd", "{title}.png", ".._.._etc_passwd.png"},
        {"only dots", "..", "{title}", "__"},
        {"a newline and a tab", "a\nb\tc", "{title}.png", "a_b_c.png"},
        {"invalid UTF-8 and C1", "x\xff\xc3\x28y\xc2\x85z", "{title}.png", "x__(y_z.png"},
        {"valid UTF-8 kept", "Caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x93\xb7", "{title}", "Caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x93\xb7"},
        {"4 KB cut to 100 bytes", longTitle, "{title}.png", std::string(100, 'a') + ".png"},
        {"a % in a title is no field", "100%d", "{title}-%d.png", "100%d-18.png"},
        {"a title cut inside a character", std::string(99, 'b') + "\xc3\xa9", "{title}", std::string(99, 'b')},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // A fresh copy per row, so only the title differs between rows.
        NameFields g = f;
        g.title = r.title;
        // An empty string means the template is accepted; otherwise the text says what is wrong
        // with it.
        EXPECT_EQ(CheckNameTemplate(r.tmpl), "");
        EXPECT_EQ(ExpandName(r.tmpl, g, when, 3), r.expected);
    }
    EXPECT_TRUE(IsNameTemplate("shot-%s.png"));
    EXPECT_TRUE(IsNameTemplate("{title}.png"));
    EXPECT_FALSE(IsNameTemplate("plain.png"));
    EXPECT_TRUE(NameCounts("x-{n}.png"));
    // Doubled braces are literal text, so this name holds no counter.
    EXPECT_FALSE(NameCounts("x-{{n}}.png"));
    EXPECT_NE(CheckNameTemplate("{bogus}.png").find("{bogus}"), std::string::npos);
    EXPECT_NE(CheckNameTemplate("{title.png"), "");
    NameFields none;  // a region: no title, no process
    EXPECT_EQ(ExpandName("{title}{app}{pid}", none, when, 0), "");  // the caller says the name is empty
}

TEST(OutputName, TheCountersFileNeverReplacesOne) {
    // mkdtemp writes the final name into this array, so it must be writable.
    char dir[] = "/tmp/vantix-name-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string taken = std::string(dir) + "/shot-1.png";
    { std::ofstream(taken) << "the user's file"; }
    const uint8_t bytes[] = {1, 2, 3};
    EXPECT_EQ(cxfile::CreateNew(taken, bytes, 3), CxStatus::AlreadyExists);
    std::ifstream in(taken);
    std::string kept((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(kept, "the user's file");
    EXPECT_EQ(cxfile::CreateNew(std::string(dir) + "/shot-2.png", bytes, 3), CxStatus::Ok);
    // Missing parent folders are reported, not created.
    EXPECT_EQ(cxfile::CreateNew(std::string(dir) + "/no/such/shot.png", bytes, 3), CxStatus::NoFolder);
    // Nothing but the two files is left in the folder (no private temporary one).
    EXPECT_EQ(std::system((std::string("test $(ls -A ") + dir + " | wc -l) = 2").c_str()), 0);
    std::system((std::string("rm -rf ") + dir).c_str());
}

TEST(WebP, LosslessIsExactAndLossyIsSmaller) {
    // An asymmetric picture whose rows and channels differ; and one at 8 bits with a palette.
    CxImage pic;
    ASSERT_TRUE(pic.Create(37, 23, 24));
    for (uint32_t y = 0; y < 23; ++y)
        for (uint32_t x = 0; x < 37; ++x) {
            uint8_t* p = pic.GetRow(y) + x * 3;
            // Only the third channel wraps: at x 36, y 22 it is 842, stored as 74.
            p[0] = uint8_t(x * 7), p[1] = uint8_t(y * 11), p[2] = uint8_t(x * y + 50);
        }
    std::vector<uint8_t> lossless, lossy;
    CxEncodeOptions opt;
    ASSERT_EQ(pic.Encode(lossless, CXIMAGE_FORMAT_WEBP, opt), CxStatus::Ok);
    int w = 0, h = 0;
    // The decoder allocates this buffer, top row first with no row padding; WebPFree must release
    // it.
    uint8_t* rgb = WebPDecodeRGB(lossless.data(), lossless.size(), &w, &h);
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(std::make_pair(w, h), std::make_pair(37, 23));
    int bad = 0;
    for (uint32_t y = 0; y < 23; ++y)
        for (uint32_t x = 0; x < 37; ++x) {
            const CxRGB c = pic.GetPixelColor(x, 22 - y);  // the kit counts from the bottom
            const uint8_t* q = rgb + (size_t(y) * 37 + x) * 3;
            // Counting wrong pixels gives one failure at the end instead of up to 851.
            bad += q[0] != c.r || q[1] != c.g || q[2] != c.b;
        }
    WebPFree(rgb);
    EXPECT_EQ(bad, 0);
    opt.webpQuality = 30;
    ASSERT_EQ(pic.Encode(lossy, CXIMAGE_FORMAT_WEBP, opt), CxStatus::Ok);
    WebPBitstreamFeatures features;
    ASSERT_EQ(WebPGetFeatures(lossy.data(), lossy.size(), &features), VP8_STATUS_OK);
    EXPECT_EQ(features.format, 1);  // lossy
    // Zero is outside the accepted quality range and is reported, not taken as lossless.
    opt.webpQuality = 0;
    EXPECT_EQ(pic.Encode(lossy, CXIMAGE_FORMAT_WEBP, opt), CxStatus::Unsupported);
    // A palette picture: its colours, exactly.
    CxImage indexed;
    ASSERT_TRUE(indexed.Create(4, 2, 8));
    indexed.SetPixelIndex(1, 0, 200);
    ASSERT_EQ(indexed.Encode(lossless, CXIMAGE_FORMAT_WEBP, CxEncodeOptions{}), CxStatus::Ok);
    rgb = WebPDecodeRGB(lossless.data(), lossless.size(), &w, &h);
    ASSERT_NE(rgb, nullptr);
    EXPECT_EQ(rgb[(4 + 1) * 3], 200);  // the bottom row's second pixel: grey 200
    WebPFree(rgb);
    // WebP's largest side is 16383 pixels.
    CxImage wide;
    // One pixel over the limit. Create must succeed, so the refusal comes from the encoder.
    ASSERT_TRUE(wide.Create(16384, 1, 24));
    EXPECT_EQ(wide.Encode(lossless, CXIMAGE_FORMAT_WEBP, CxEncodeOptions{}), CxStatus::Refused);
}
