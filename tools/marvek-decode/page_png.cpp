// Pictures of decoded pages: toner levels back to grey or RGB, and PNG files.
#include <png.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "gdi_decode.h"

namespace gdi_decode {

// out must have room for width bytes, or 3 * width on a colour page.
void render_line(const Page& page, uint32_t y, uint8_t* out)
{
    const unsigned max = (1u << page.bpp) - 1;
    // Spreads the plane's values over 0 .. 255: with 2 bits max is 3, and 0, 1, 2, 3 become 0, 85,
    // 170, 255. Multiplying before dividing keeps the intermediate levels from becoming 0.
    auto level = [&](int plane, uint32_t x) { return page.pixel(plane, x, y) * 255u / max; };
    for (uint32_t x = 0; x < page.width; ++x) {
        unsigned k = level(PLANE_K, x);
        if (!page.colour) {
            out[x] = static_cast<uint8_t>(255 - k);
            continue;
        }
        // Plain subtractive mixing: each toner takes away its complement,
        // black takes away from all three.
        auto mix = [&](int plane) {
            // The sum can pass 255 and is capped: cyan 170 with black 170 gives 340, hence 0,
            // where a bare cast to a byte would wrap round to a light value.
            unsigned v = level(plane, x) + k;
            return static_cast<uint8_t>(255 - (v > 255 ? 255 : v));
        };
        out[3 * x] = mix(PLANE_C);
        out[3 * x + 1] = mix(PLANE_M);
        out[3 * x + 2] = mix(PLANE_Y);
    }
}

namespace {
// Lets unique_ptr close the file on each return of write_png, the libpng error path included.
struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
}  // namespace

bool write_png(const Page& page, const std::string& path, std::string& error)
{
    std::unique_ptr<FILE, FileCloser> f(std::fopen(path.c_str(), "wb"));
    if (!f) {
        error = "cannot create " + path;
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // info is null when either creation failed, so one test covers both; png_destroy_write_struct
    // accepts a null png.
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        error = "libpng: out of memory";
        return false;
    }
    const int channels = page.colour ? 3 : 1;
    // Built before setjmp, because a longjmp must not skip the construction or destruction of a
    // C++ object.
    std::vector<uint8_t> line(size_t{page.width} * channels);
    // libpng reports an error in the calls below by jumping back here, where setjmp then returns a
    // nonzero value. Both structs are still to be freed at that point.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        error = "libpng failed writing " + path;
        return false;
    }
    png_init_io(png, f.get());
    png_set_IHDR(png, info, page.width, page.height, 8, page.colour ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (uint32_t y = 0; y < page.height; ++y) {
        render_line(page, y, line.data());
        png_write_row(png, line.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // The file is closed by the deleter, which drops the result of fclose, so a full disk has to
    // be noticed by flushing here.
    if (std::fflush(f.get()) != 0) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace gdi_decode
