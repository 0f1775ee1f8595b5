// Reader of the GDI printer stream: checks every record and its place in the
// job, and decodes every page with JBIG-KIT's decoder. A pure function over a
// byte span, so the tests run it in-process; the program around it only does
// the file I/O.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace gdi_decode {

enum class Platform { Unknown = 0, C = 1, Z = 2, M = 3 };

// The mono filter computes every checksum; the colour filter puts 0x3F into
// some records and frames its pages differently.
enum class Profile { Mono, Colour };

struct Record {
    size_t offset = 0;
    size_t length = 0;
    std::string text;  // name and decoded fields
};

// Plane indexes of a page.
enum { PLANE_C = 0, PLANE_M = 1, PLANE_Y = 2, PLANE_K = 3 };

struct Page {
    uint32_t width = 0;   // pixels
    uint32_t height = 0;  // lines
    int bpp = 1;          // bits per pixel of every plane: 1 or 2
    bool colour = false;  // planes C, M, Y, K; otherwise only K
    size_t stride = 0;    // bytes per line of one plane
    // Packed lines, most significant bits first, 1 (or 3) is full toner.
    std::array<std::vector<uint8_t>, 4> planes;

    // Value (0 .. 2^bpp - 1) of one pixel of one plane.
    unsigned pixel(int plane, uint32_t x, uint32_t y) const;
};

struct Options {
    // Largest total size of one page's decoded planes.
    uint64_t max_page_bytes = uint64_t{1} << 30;
    // Force a profile instead of trying mono first, then colour.
    std::optional<Profile> profile;
    // When set, every decoded page is handed over here as soon as it is
    // complete instead of being kept in Result::pages (pages of a stream that
    // turns out bad later have been handed over all the same).
    std::function<void(Page&& page)> on_page;
};

struct Result {
    bool ok = false;
    Platform platform = Platform::Unknown;
    Profile profile = Profile::Mono;
    std::vector<Record> records;
    std::vector<Page> pages;
    size_t error_offset = 0;  // first bad byte (or the start of the bad record)
    std::string error;
};

Result decode(std::span<const uint8_t> stream, const Options& options = {});

// One line of the picture: grey (1 byte per pixel) for pages without colour
// planes, RGB (3 bytes per pixel) for colour pages. White is 255.
void render_line(const Page& page, uint32_t y, uint8_t* out);

// Writes the page as an 8-bit grey or RGB PNG. Returns false with a message.
bool write_png(const Page& page, const std::string& path, std::string& error);

const char* platform_name(Platform platform);

}  // namespace gdi_decode
