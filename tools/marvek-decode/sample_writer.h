// A small writer of GDI job streams, made from the record layouts, for the
// decoder's tests and the sample job. It is not the filters' stream code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace gdi_sample {

// Packed lines, most significant bits first, rows padded to whole bytes.
struct Bitmap {
    uint32_t width = 0;   // pixels
    uint32_t height = 0;  // lines
    int bpp = 1;          // 1 or 2
    std::vector<uint8_t> bits;

    Bitmap() = default;
    Bitmap(uint32_t w, uint32_t h, int b) : width(w), height(h), bpp(b), bits(stride() * h, 0) {}
    size_t stride() const { return (size_t{width} * bpp + 7) / 8; }
    void set(uint32_t x, uint32_t y, unsigned v);
    unsigned get(uint32_t x, uint32_t y) const;
};

// Page of the colour filter: 2-bit planes C, M, Y, K (or only K for grey).
struct ColourPage {
    bool four = true;
    std::array<Bitmap, 4> planes;  // C, M, Y, K
    // Sent the way the colour filter sends its blank pages.
    bool blank_path = false;
};

struct JobOptions {
    // Keep-alive separators between the sequence calls (platforms C and Z).
    bool keepalive = false;
    // Manual-duplex pause after this many pages (0: none).
    int manual_pause_after = 0;
    // Automatic-duplex commands of platform C after odd pages.
    bool machine_duplex = false;
    // Codes bare stripes of a colour plane (lines of width_bits bits); JBIG-KIT's
    // encoder, header removed, when empty.
    std::function<std::vector<uint8_t>(const uint8_t* bits, uint32_t width_bits, uint32_t lines, uint32_t l0)>
        colour_coder;
};

// A job of the mono filter; platform 1 (C), 2 (Z) or 3 (M). 2-bit pages only on M.
std::vector<uint8_t> mono_job(int platform, const std::vector<Bitmap>& pages, const JobOptions& opt = {});

// A job of the colour filter.
std::vector<uint8_t> colour_job(int platform, const std::vector<ColourPage>& pages, const JobOptions& opt = {});

// A page of bars, blocks and a frame that is easy to recognise.
Bitmap test_chart(uint32_t width, uint32_t height, int bpp);

}  // namespace gdi_sample
