// CxImage: the picture object, its format dispatch, file access, crop and drawing.
#include "cximage.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>

#include "codecs.h"
#include "file_io.h"
#include "parallel.h"

CxFormat CxFormatFromName(const std::string& name) {
    // Only the name's side is lowered, so `ext` must be given in lower case. The cast matters
    // because tolower is undefined for negative char values.
    auto endsWith = [&](const char* ext) {
        const size_t n = std::strlen(ext);
        if (name.size() < n) return false;
        for (size_t i = 0; i < n; ++i)
            if (std::tolower(static_cast<unsigned char>(name[name.size() - n + i])) != ext[i]) return false;
        return true;
    };
    if (endsWith("jpg") || endsWith("jpeg")) return CXIMAGE_FORMAT_JPG;
    if (endsWith("png")) return CXIMAGE_FORMAT_PNG;
    if (endsWith("bmp")) return CXIMAGE_FORMAT_BMP;
    if (endsWith("gif")) return CXIMAGE_FORMAT_GIF;
    return CXIMAGE_FORMAT_UNKNOWN;
}

namespace {

constexpr int kJpegQuality = 90;

// WebP falls to the default, as it is only ever written here.
CxStatus DecodeAs(CxFormat format, const uint8_t* data, size_t size, CxImage& out) {
    switch (format) {
    case CXIMAGE_FORMAT_BMP: return cxcodec::DecodeBmp(data, size, out);
    case CXIMAGE_FORMAT_GIF: return cxcodec::DecodeGif(data, size, out);
    case CXIMAGE_FORMAT_JPG: return cxcodec::DecodeJpeg(data, size, out);
    case CXIMAGE_FORMAT_PNG: return cxcodec::DecodePng(data, size, out);
    default: return CxStatus::UnknownFormat;
    }
}

}  // namespace

CxImage::CxImage(CxFormat format) : m_type(format) {}

CxImage::CxImage(const CxImage& other)
    : m_type(other.m_type), m_width(other.m_width), m_height(other.m_height), m_bpp(other.m_bpp),
      m_stride(other.m_stride), m_palette(other.m_palette), m_lastStatus(other.m_lastStatus) {
    // A source whose pixels were freed copies as just that: size and palette without a buffer.
    // Having no return value, the constructor reports exhausted memory by throwing, where Create
    // returns false.
    if (other.m_bits) {
        m_bits = cxpool::Acquire(other.GetSize());
        if (!m_bits) throw std::bad_alloc();
        std::memcpy(m_bits.get(), other.m_bits.get(), other.GetSize());
    }
}

CxImage& CxImage::operator=(const CxImage& other) {
    if (this != &other) {
        // The copy is made before anything here changes, so a bad_alloc leaves this picture whole.
        // The old pixels go with `copy`.
        CxImage copy(other);
        Swap(copy);
    }
    return *this;
}

// Decode, Crop and copy assignment all replace the picture through this swap, so a field added to
// the class must be added here too.
void CxImage::Swap(CxImage& o) noexcept {
    std::swap(m_type, o.m_type);
    std::swap(m_width, o.m_width);
    std::swap(m_height, o.m_height);
    std::swap(m_bpp, o.m_bpp);
    std::swap(m_stride, o.m_stride);
    std::swap(m_bits, o.m_bits);
    std::swap(m_palette, o.m_palette);
    std::swap(m_lastStatus, o.m_lastStatus);
}

uint32_t CxImage::RowBytes(uint32_t width, uint16_t bpp) {
    // Rounds the bits up to whole 32-bit words. Three pixels at 24 bits are 72 bits; (72 + 31) /
    // 32 = 3 words, so 12 bytes, of which 3 are padding. The product is taken in 64 bits because
    // width times depth can pass 32.
    uint64_t bytes = ((uint64_t(width) * bpp + 31) / 32) * 4;
    return bytes > 0xFFFFFFFFull ? 0 : uint32_t(bytes);
}

CxStatus CxImage::CheckSize(uint32_t width, uint32_t height, uint16_t bpp) {
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return CxStatus::Unsupported;
    if (width == 0 || height == 0 || width > 0x7FFFFFFF || height > 0x7FFFFFFF) return CxStatus::BadSize;
    // A row is below 2^32 and the height below 2^31, so the 64-bit product cannot wrap before it
    // is compared with the limit.
    uint64_t row = RowBytes(width, bpp);
    if (row == 0 || row * height > kMaxPixelBytes) return CxStatus::BadSize;
    return CxStatus::Ok;
}

bool CxImage::Create(uint32_t width, uint32_t height, uint16_t bpp, bool zeroed) {
    if ((m_lastStatus = CheckSize(width, height, bpp)) != CxStatus::Ok) return false;
    const size_t size = size_t(RowBytes(width, bpp)) * height;
    // The old pixels are still held at this point. If no memory is left, Take gets an empty
    // buffer, records OutOfMemory and the previous picture stays.
    cxpool::Buffer bits = cxpool::Acquire(size);
    if (bits && zeroed) std::memset(bits.get(), 0, size);
    return Take(width, height, bpp, std::move(bits));
}

bool CxImage::Adopt(uint32_t width, uint32_t height, uint16_t bpp, std::vector<uint8_t>&& bits) {
    if ((m_lastStatus = CheckSize(width, height, bpp)) != CxStatus::Ok) return false;
    // Surplus bytes at the end are accepted and ignored, since GetSize counts by stride and
    // height, not by the vector's length.
    if (bits.size() < size_t(RowBytes(width, bpp)) * height) {
        m_lastStatus = CxStatus::BadSize;
        return false;
    }
    return Take(width, height, bpp, cxpool::Adopt(std::move(bits)));
}

bool CxImage::Take(uint32_t width, uint32_t height, uint16_t bpp, cxpool::Buffer bits) {
    // The only failure is tested before the first assignment, so size, stride, palette and pixels
    // change together or not at all. The format code is left to the caller.
    if (!bits) {
        m_lastStatus = CxStatus::OutOfMemory;
        return false;
    }
    m_width = width;
    m_height = height;
    m_bpp = bpp;
    m_stride = RowBytes(width, bpp);
    m_bits = std::move(bits);
    m_palette.clear();
    if (bpp <= 8) m_palette = GreyRamp(bpp);
    return true;
}

std::vector<CxRGB> CxImage::GreyRamp(uint16_t bpp) {
    const unsigned n = 1u << bpp;
    std::vector<CxRGB> ramp(n);
    for (unsigned i = 0; i < n; ++i) {
        // Divides by n - 1 so that the last entry is exactly 255. With 4 bits the step is 17: 0,
        // 17, 34 and so on to 15 * 255 / 15 = 255.
        const uint8_t v = uint8_t(i * 255 / (n - 1));
        ramp[i] = {v, v, v};
    }
    return ramp;
}

void CxImage::SetPalette(const std::vector<CxRGB>& palette) {
    if (m_bpp > 8) return;
    size_t n = size_t(1) << m_bpp;
    m_palette = palette;
    // A short palette is filled up with black and a long one cut, which keeps the 2^bpp entries
    // that the pixel indices count on.
    m_palette.resize(n);
}

uint8_t CxImage::GetPixelIndex(uint32_t x, uint32_t y) const {
    if (!m_bits || x >= m_width || y >= m_height || m_bpp > 8) return 0;
    const uint8_t* row = GetRow(y);
    switch (m_bpp) {
    case 8: return row[x];
    // The left pixel of a pair sits in the high four bits. For x = 5 this reads byte 2 and, x
    // being odd, its low half.
    case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F;
    // The leftmost pixel is the top bit. For x = 10 this is byte 1, shifted right by 7 - 2 = 5.
    default: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    }
}

void CxImage::SetPixelIndex(uint32_t x, uint32_t y, uint8_t v) {
    if (!m_bits || x >= m_width || y >= m_height || m_bpp > 8) return;
    uint8_t* row = GetRow(y);
    switch (m_bpp) {
    case 8: row[x] = v; break;
    // The mask keeps the neighbour that shares the byte: an odd x preserves the high half and
    // replaces the low one. Higher bits of `v` are dropped.
    case 4: row[x >> 1] = uint8_t((row[x >> 1] & ((x & 1) ? 0xF0 : 0x0F)) | ((v & 0x0F) << ((x & 1) ? 0 : 4))); break;
    default: row[x >> 3] = uint8_t((row[x >> 3] & ~(0x80 >> (x & 7))) | ((v & 1) << (7 - (x & 7)))); break;
    }
}

CxRGB CxImage::GetPixelColor(uint32_t x, uint32_t y) const {
    if (!m_bits || x >= m_width || y >= m_height) return {};
    if (m_bpp == 24 || m_bpp == 32) {
        const uint8_t* p = GetRow(y) + size_t(x) * (m_bpp / 8);
        // Stored order is blue, green, red, so the bytes are turned round here.
        return {p[2], p[1], p[0]};
    }
    uint8_t i = GetPixelIndex(x, y);
    return i < m_palette.size() ? m_palette[i] : CxRGB{};
}

uint8_t CxImage::GetPixelAlpha(uint32_t x, uint32_t y) const {
    if (!m_bits || x >= m_width || y >= m_height || m_bpp != 32) return 255;
    return GetRow(y)[size_t(x) * 4 + 3];
}

void CxImage::Destroy() {
    // The buffer alone goes. IsValid is false from here on, and the drawing, encoding and pixel
    // methods stop on that test although the size still reads as before.
    m_bits.reset();
}

bool CxImage::Decode(const uint8_t* data, size_t size, CxFormat format) {
    // Decoding goes into a separate picture that is swapped in only on success, so a broken file
    // costs this object nothing but its last status.
    CxImage fresh;
    CxStatus st = CxStatus::UnknownFormat;
    if (format != CXIMAGE_FORMAT_UNKNOWN) st = DecodeAs(format, data, size, fresh);
    CxFormat used = format;
    if (st != CxStatus::Ok) {
        CxFormat guess = cxcodec::Recognise(data, size);
        // The second try covers a file whose name and content disagree, such as a BMP named .png.
        // A guess equal to `format` has already failed and is not repeated.
        if (guess != CXIMAGE_FORMAT_UNKNOWN && guess != format) {
            // A failed decoder may leave its output half filled, so the second one starts from an
            // empty picture.
            fresh = CxImage();
            st = DecodeAs(guess, data, size, fresh);
            used = guess;
        }
    }
    m_lastStatus = st;
    if (st != CxStatus::Ok) return false;
    // Create and Adopt do not set the type, so the format that really decoded is recorded here.
    fresh.m_type = used;
    fresh.m_lastStatus = st;
    Swap(fresh);
    return true;
}

bool CxImage::Load(const std::string& fileName, CxFormat format) {
    cxpool::Buffer data;
    size_t size = 0;
    // A file larger than any picture's pixels plus its headers cannot be one.
    const CxStatus read = cxfile::ReadWhole(fileName, data, size, kMaxPixelBytes + (1u << 20));
    if (read != CxStatus::Ok) {
        m_lastStatus = read;
        return false;
    }
    return Decode(data.get(), size, format);
}

CxStatus CxImage::Encode(std::vector<uint8_t>& out, CxFormat format) const {
    CxEncodeOptions options;
    options.jpegQuality = kJpegQuality;
    return Encode(out, format, options);
}

CxStatus CxImage::Encode(std::vector<uint8_t>& out, CxFormat format, const CxEncodeOptions& options) const {
    out.clear();
    if (!IsValid()) return m_lastStatus = CxStatus::NoPicture;
    // All options are checked whatever the format, so a JPEG quality of 0 refuses a BMP too.
    if (options.jpegQuality < 1 || options.jpegQuality > 100 || options.pngLevel < -1 || options.pngLevel > 9 ||
        options.webpQuality < -1 || options.webpQuality == 0 || options.webpQuality > 100)
        return m_lastStatus = CxStatus::Unsupported;
    // Transparency is kept by PNG and WebP alone.
    if (m_bpp == 32 && format != CXIMAGE_FORMAT_PNG && format != CXIMAGE_FORMAT_WEBP) return m_lastStatus = CxStatus::Refused;
    CxStatus st;
    switch (format) {
    case CXIMAGE_FORMAT_BMP: st = cxcodec::EncodeBmp(*this, out); break;
    case CXIMAGE_FORMAT_GIF: st = cxcodec::EncodeGif(*this, out); break;
    case CXIMAGE_FORMAT_JPG: st = cxcodec::EncodeJpeg(*this, out, options.jpegQuality); break;
    case CXIMAGE_FORMAT_PNG:
        st = cxcodec::EncodePng(*this, out, cxparallel::ThreadsFor(uint64_t(m_width) * m_height), options.pngLevel);
        break;
    case CXIMAGE_FORMAT_WEBP: st = cxcodec::EncodeWebp(*this, out, options.webpQuality); break;
    default: st = CxStatus::UnknownFormat; break;
    }
    // Encoders append as they go, and a failed one may have written part of a file. Callers get an
    // empty vector instead.
    if (st != CxStatus::Ok) out.clear();
    return m_lastStatus = st;
}

bool CxImage::Save(const std::string& fileName, CxFormat format) const {
    // The file is built in a buffer this thread keeps for its next save (up to a size): fresh
    // pages are dear to touch, and the working file is saved again and again.
    constexpr size_t kKept = size_t(64) << 20;
    thread_local std::vector<uint8_t> bytes;
    const CxStatus encoded = Encode(bytes, format);
    // Encode has already recorded its own status, so the last status is overwritten only when
    // there is a file to write.
    if (encoded == CxStatus::Ok) m_lastStatus = cxfile::Replace(fileName, bytes.data(), bytes.size());
    // clear() would keep the capacity, so a buffer beyond the limit is swapped with an empty
    // vector to really give the memory back.
    if (bytes.capacity() > kKept) std::vector<uint8_t>().swap(bytes);
    else bytes.clear();
    return encoded == CxStatus::Ok && m_lastStatus == CxStatus::Ok;
}

bool CxImage::Crop(int32_t left, int32_t top, int32_t right, int32_t bottom, CxImage* dst) {
    if (!IsValid()) return false;
    // Clipped in 64-bit signed numbers, as a negative edge compared with an unsigned size would
    // turn huge. On a picture 40 wide, columns -10 to 50 become 0 to 40.
    int64_t l = std::max<int64_t>(left, 0), t = std::max<int64_t>(top, 0);
    int64_t r = std::min<int64_t>(right, m_width), b = std::min<int64_t>(bottom, m_height);
    if (r <= l || b <= t) return false;
    uint32_t w = uint32_t(r - l), h = uint32_t(b - t);
    // Built apart because the loop still reads this picture's rows, which also lets `dst` be this
    // very object.
    CxImage out;
    if (!out.Create(w, h, m_bpp)) return false;
    // Replaces the grey ramp that Create has just put in.
    out.m_palette = m_palette;
    out.m_type = m_type;
    // Rows are bottom-up: picture row `t` from the top is stored row m_height - 1 - t.
    for (uint32_t y = 0; y < h; ++y) {
        // With a height of 100 and rows 10 to 30 kept, the copy starts at stored row 70 and ends
        // at 89, which is picture row 10.
        const uint8_t* src = GetRow(uint32_t(m_height - b) + y);
        uint8_t* d = out.GetRow(y);
        if (m_bpp == 24 || m_bpp == 32) {
            std::memcpy(d, src + l * (m_bpp / 8), size_t(w) * (m_bpp / 8));
        } else if (m_bpp == 8) {
            std::memcpy(d, src + l, w);
        } else {
            // At 1 and 4 bits the left edge can fall inside a byte, so pixels are moved one at a
            // time. Create's zeroing leaves the padding bits at 0.
            for (uint32_t x = 0; x < w; ++x) out.SetPixelIndex(x, y, GetPixelIndex(uint32_t(l) + x, uint32_t(m_height - b) + y));
        }
    }
    if (dst) *dst = std::move(out);
    else Swap(out);
    return true;
}

// R, G, B bytes of `width` pixels from column `left` of the stored row `stored`.
void CxImage::RowToRGB(uint32_t stored, uint32_t left, uint32_t width, uint8_t* d) const {
    if (m_bpp == 24 || m_bpp == 32) {
        const size_t step = m_bpp / 8;
        const uint8_t* src = GetRow(stored) + size_t(left) * step;
        // The step is 4 at 32 bits, so alpha is skipped and not blended.
        for (uint32_t i = 0; i < width; ++i, src += step, d += 3) {
            d[0] = src[2];
            d[1] = src[1];
            d[2] = src[0];
        }
        return;
    }
    for (uint32_t i = 0; i < width; ++i, d += 3) {
        const CxRGB c = GetPixelColor(left + i, stored);
        d[0] = c.r;
        d[1] = c.g;
        d[2] = c.b;
    }
}

std::vector<uint8_t> CxImage::ToRGBTopDown() const {
    std::vector<uint8_t> rgb;
    if (!IsValid()) return rgb;
    rgb.resize(size_t(m_width) * m_height * 3);
    // Output row 0 takes the last stored row, which turns the bottom-up picture over.
    for (uint32_t y = 0; y < m_height; ++y) RowToRGB(m_height - 1 - y, 0, m_width, rgb.data() + size_t(y) * m_width * 3);
    return rgb;
}

bool CxImage::Draw(CxDrawTarget& target, int32_t x, int32_t y, int32_t, int32_t) const {
    // The requested width and height are ignored; the picture is drawn unscaled.
    return DrawPart(target, x, y, 0, 0, m_width, m_height);
}

bool CxImage::DrawPart(CxDrawTarget& target, int32_t x, int32_t y, uint32_t left, uint32_t top, uint32_t width,
                       uint32_t height) const {
    if (!IsValid()) return false;
    // A part wholly outside the picture is a success with nothing to draw. It also ensures that
    // the subtractions below cannot wrap.
    if (left >= m_width || top >= m_height) return true;
    width = std::min(width, m_width - left);
    height = std::min(height, m_height - top);
    std::vector<uint8_t> rgb(size_t(width) * height * 3);
    for (uint32_t row = 0; row < height; ++row)
        RowToRGB(m_height - 1 - (top + row), left, width, rgb.data() + size_t(row) * width * 3);
    // The offset is added after clipping, so pieces drawn with the same x and y join up into the
    // whole picture.
    target.DrawRGB(x + int32_t(left), y + int32_t(top), int(width), int(height), rgb.data(), size_t(width) * 3);
    return true;
}

namespace cxcodec {

CxFormat Recognise(const uint8_t* d, size_t n) {
    // Each length test comes before its bytes are read, so short or empty data ends as UNKNOWN.
    if (n >= 2 && d[0] == 'B' && d[1] == 'M') return CXIMAGE_FORMAT_BMP;
    if (n >= 6 && std::memcmp(d, "GIF8", 4) == 0) return CXIMAGE_FORMAT_GIF;
    if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return CXIMAGE_FORMAT_JPG;
    if (n >= 8 && std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0) return CXIMAGE_FORMAT_PNG;
    return CXIMAGE_FORMAT_UNKNOWN;
}

}  // namespace cxcodec
