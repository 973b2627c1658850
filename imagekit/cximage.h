// CxImage: one picture in memory with its palette, its file codecs and its pixel operations.
//
// Pixel layout (what every codec and kernel works on):
//   - rows are stored bottom-up: row 0 is the bottom row of the picture, as in a BMP file;
//   - each row is GetStride() bytes, padded to a multiple of 4 bytes;
//   - 24 bits per pixel: blue, green, red bytes; 32 bits: blue, green, red, alpha (not
//     premultiplied; vantix-grab's pictures with transparency, written as PNG or WebP only);
//     1, 4 and 8 bits: palette indices, most significant bits first for 1 and 4 bits;
//   - the palette has 2^bpp entries for 1, 4 and 8 bits and none for 24 bits.
// The object owns its pixel buffer. No GUI toolkit and no window system are used here:
// drawing goes through the CxDrawTarget interface that the caller implements.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "buffer_pool.h"
#include "status.h"

// Image format codes: 0 recognises the format from the file's content (load only).
enum CxFormat : int {
    CXIMAGE_FORMAT_UNKNOWN = 0,
    CXIMAGE_FORMAT_BMP = 1,
    CXIMAGE_FORMAT_GIF = 2,
    CXIMAGE_FORMAT_JPG = 3,
    CXIMAGE_FORMAT_PNG = 4,
    CXIMAGE_FORMAT_WEBP = 5,  // written only (vantix-grab's -o NAME.webp), never recognised by CxFormatFromName
};

// The format a file name's ending names, in any letter case: ...bmp, ...gif, ...jpg or ...jpeg,
// ...png; UNKNOWN for any other.
CxFormat CxFormatFromName(const std::string& name);

// How the encoders write: JPEG's quality, PNG's zlib level, WebP lossless (-1) or lossy at a quality.
struct CxEncodeOptions {
    int jpegQuality = 90;
    int pngLevel = -1;  // zlib's default (6)
    int webpQuality = -1;
};

struct CxRGB {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const CxRGB&) const = default;
};

// Receives top-down RGB rows when a picture is drawn; the view implements it for its device context.
class CxDrawTarget {
public:
    virtual ~CxDrawTarget() = default;
    // rgb: height rows of width pixels, 3 bytes each (R, G, B), top row first, rows `stride` bytes apart.
    virtual void DrawRGB(int x, int y, int width, int height, const uint8_t* rgb, size_t stride) = 0;
};

class CxImage {
public:
    explicit CxImage(CxFormat format = CXIMAGE_FORMAT_UNKNOWN);
    CxImage(const CxImage& other);
    CxImage& operator=(const CxImage& other);
    CxImage(CxImage&&) noexcept = default;
    CxImage& operator=(CxImage&&) noexcept = default;
    ~CxImage() = default;

    // A new picture with zeroed pixels; 1, 4 and 8 bits get a grey-ramp palette. False on an absurd size.
    // With `zeroed` false the pixels are left as they come, for a caller that writes every row.
    bool Create(uint32_t width, uint32_t height, uint16_t bpp, bool zeroed = true);
    // A new picture whose pixels are `bits` (rows as GetRow has them), taken over without a copy;
    // false, with `bits` left as it was, when it is too short for the size or the size is absurd.
    bool Adopt(uint32_t width, uint32_t height, uint16_t bpp, std::vector<uint8_t>&& bits);

    // Reads a file: the given format first, then automatic recognition. On failure the object stays
    // exactly as it was.
    bool Load(const std::string& fileName, CxFormat format);
    // Decodes from memory with the same rules as Load.
    bool Decode(const uint8_t* data, size_t size, CxFormat format);

    // Writes the picture in the given format. The picture is encoded completely first and the file is
    // replaced only then, so a failed encode or write leaves any existing file untouched.
    bool Save(const std::string& fileName, CxFormat format) const;
    // Encodes into memory; `out` is replaced. Fails for an empty picture and for what a format refuses.
    CxStatus Encode(std::vector<uint8_t>& out, CxFormat format) const;
    // The same with a JPEG quality (1 to 100), a PNG compression level (0 to 9, -1 the default) and
    // a WebP quality (1 to 100, -1 lossless); a value out of range is refused (CxStatus::Unsupported).
    CxStatus Encode(std::vector<uint8_t>& out, CxFormat format, const CxEncodeOptions& options) const;

    // Frees the pixels. The recorded size stays readable through GetWidth/GetHeight.
    void Destroy();

    uint32_t GetWidth() const { return m_width; }
    uint32_t GetHeight() const { return m_height; }
    uint16_t GetBpp() const { return m_bpp; }
    bool IsValid() const { return m_bits != nullptr; }
    CxFormat GetType() const { return m_type; }  // format code of the last load, or of construction
    CxStatus GetLastStatus() const { return m_lastStatus; }

    // Raw access. Rows are bottom-up; GetRow(0) is the bottom row.
    uint32_t GetStride() const { return m_stride; }
    uint8_t* GetBits() { return m_bits.get(); }
    const uint8_t* GetBits() const { return m_bits.get(); }
    uint8_t* GetRow(uint32_t y) { return m_bits.get() + size_t(y) * m_stride; }
    const uint8_t* GetRow(uint32_t y) const { return m_bits.get() + size_t(y) * m_stride; }
    size_t GetSize() const { return size_t(m_stride) * m_height; }
    const std::vector<CxRGB>& GetPalette() const { return m_palette; }
    void SetPalette(const std::vector<CxRGB>& palette);
    // Colour of pixel (x, y), y counted from the bottom row; black outside the picture.
    CxRGB GetPixelColor(uint32_t x, uint32_t y) const;
    // Its alpha: 255 (opaque) but in a 32-bit picture.
    uint8_t GetPixelAlpha(uint32_t x, uint32_t y) const;
    uint8_t GetPixelIndex(uint32_t x, uint32_t y) const;
    // Writes palette index v at (x, stored row y) for 1, 4 and 8 bits a pixel; other depths ignore it.
    void SetPixelIndex(uint32_t x, uint32_t y, uint8_t v);

    // Keeps columns left..right-1 and rows top..bottom-1 counted from the top. An empty or inverted
    // rectangle (after clipping to the picture) changes nothing and returns false.
    bool Crop(int32_t left, int32_t top, int32_t right, int32_t bottom, CxImage* dst = nullptr);

    // Rescales in place (or into dst). A zero size: unchanged and false; the same size: unchanged and
    // true. Mode 0 is the only mode. A 32-bit picture is not rescaled (false).
    bool Resample(int32_t newWidth, int32_t newHeight, int mode = 0, CxImage* dst = nullptr);

    // Reduces to 8 bits in the standard palette (the only reduction the program asks for).
    bool DecreaseBpp(uint32_t bpp, bool errorDiffusion, const CxRGB* palette = nullptr, uint32_t importantColors = 0);

    // Draws the picture at its own size with its top-left corner at (x, y); nothing for an empty
    // picture. Draw2 is the same call; width/height of -1 mean the picture's own size (the only
    // size supported: the program never stretches).
    bool Draw(CxDrawTarget& target, int32_t x = 0, int32_t y = 0, int32_t width = -1, int32_t height = -1) const;
    bool Draw2(CxDrawTarget& target, int32_t x = 0, int32_t y = 0, int32_t width = -1, int32_t height = -1) const {
        return Draw(target, x, y, width, height);
    }
    // Draws only the part of the picture from column `left` and row `top` (counted from the top),
    // `width` x `height` pixels clipped to the picture, where the whole picture drawn at (x, y) would
    // put it. The view paints what is exposed this way, in pieces the window system accepts.
    bool DrawPart(CxDrawTarget& target, int32_t x, int32_t y, uint32_t left, uint32_t top, uint32_t width,
                  uint32_t height) const;
    // Top-down RGB copy of the whole picture (3 bytes a pixel, rows width*3 bytes apart).
    std::vector<uint8_t> ToRGBTopDown() const;

    // The grey ramp of 2^bpp entries (black to white) that Create gives palette pictures.
    static std::vector<CxRGB> GreyRamp(uint16_t bpp);
    // Bytes a row of `width` pixels at `bpp` takes, padded to 4 bytes; 0 when it would overflow.
    static uint32_t RowBytes(uint32_t width, uint16_t bpp);
    // The one check every picture passes before memory is taken for it.
    static CxStatus CheckSize(uint32_t width, uint32_t height, uint16_t bpp);
    // Largest pixel buffer a picture may have.
    static constexpr uint64_t kMaxPixelBytes = 1ull << 30;

private:
    void Swap(CxImage& other) noexcept;
    // Makes `bits` (checked, sized for the rest) the picture's pixels; false when it is empty.
    bool Take(uint32_t width, uint32_t height, uint16_t bpp, cxpool::Buffer bits);
    void RowToRGB(uint32_t storedRow, uint32_t left, uint32_t width, uint8_t* rgb) const;

    CxFormat m_type = CXIMAGE_FORMAT_UNKNOWN;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    uint16_t m_bpp = 0;
    uint32_t m_stride = 0;
    cxpool::Buffer m_bits;
    std::vector<CxRGB> m_palette;
    mutable CxStatus m_lastStatus = CxStatus::Ok;
};
