// Build tool: writes the application icon as an RGBA PNG of the given size, for the icon theme.
//   vantix-icon-export SIZE FILE
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "res/toolbar_art.h"

// Renders the icon in memory, then writes it through libpng; exits with 2 for bad arguments, 1
// when opening, writing or closing fails.
int main(int argc, char** argv) {
    if (argc != 3) return 2;
    const int size = std::atoi(argv[1]);
    // Text that is not a number gives 0 from atoi and stops here.
    if (size < 1 || size > 1024) return 2;
    std::vector<uint8_t> rgba(size_t(size) * size * 4);
    vantix_res::RenderIcon(size, rgba.data());
    FILE* f = std::fopen(argv[2], "wb");
    if (!f) return 1;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here, so this comes before the first write.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return 1;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(size), png_uint_32(size), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < size; ++y) png_write_row(png, rgba.data() + size_t(y) * size * 4);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // Closing flushes buffered bytes, so a full disk may show only now.
    return std::fclose(f) == 0 ? 0 : 1;
}
