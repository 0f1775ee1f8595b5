// Helpers shared by the band coder's tests: bitmaps, the coder's output
// collected per block, and JBIG-KIT's encoder and decoder as the reference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace jbigtest {

using Bytes = std::vector<uint8_t>;

struct Bitmap {
    uint32_t width = 0;  // bits per line, a multiple of 8
    uint32_t height = 0;
    Bytes data;  // height lines of width/8 bytes
    size_t bpl() const { return width / 8; }
    uint8_t* line(uint32_t y) { return data.data() + y * bpl(); }
    int dot(long x, long y) const;  // 0 outside the bitmap
};

Bitmap blank(uint32_t width, uint32_t height, uint8_t fill = 0);
// Independent dots, each black with probability percent/100.
Bitmap random_dots(uint32_t width, uint32_t height, int percent, uint32_t seed);
// Lines of "glyphs" (blocks with holes and strokes) separated by white rows,
// some rows repeated, as a page of text looks to the coder.
Bitmap text_like(uint32_t width, uint32_t height, uint32_t seed);

// What marvek_compress handed to its output function.
struct Output {
    int result = -1;
    std::vector<Bytes> blocks;  // one entry per call of the output function
    Bytes bytes() const;
};
Output marvek(const Bitmap& bm, uint32_t stripe_lines);

// The 20-byte BIH that the band record describes (T.82, big-endian fields):
// DL 0, D 0, P 1, XD, YD, L0, MX 0, MY 0, order 0x03, options 0x58.
Bytes bih(uint32_t width, uint32_t height, uint32_t l0);

// JBIG-KIT encoder, same configuration: whole BIE including its BIH.
Bytes jbigkit_encode(const Bitmap& bm, uint32_t l0);

// JBIG-KIT decoder; the bitmap, or nothing with the reason in *error.
std::optional<Bytes> jbigkit_decode(const Bytes& bie, bool byte_by_byte, uint32_t* width, uint32_t* height,
                                    std::string* error);

}  // namespace jbigtest
