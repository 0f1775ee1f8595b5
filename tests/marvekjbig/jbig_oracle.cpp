/*
 * Builds repeatable test bitmaps, codes them with marvek_compress or with JBIG-KIT, and decodes
 * images through JBIG-KIT. Each encoder passes its coded data to a callback whose context pointer
 * is the container being filled: an Output keeps every call as a separate block, a Bytes simply
 * grows. The marvek result has no header, so the 20 bytes from bih go in front of Output::bytes to
 * form a whole image.
 */
#include "jbig_oracle.h"

#include <random>

extern "C" {
#include <jbig.h>
}

#include "marvekjbig/jbig.h"

namespace jbigtest {

int Bitmap::dot(long x, long y) const
{
    // Template neighbours may lie left of or above the bitmap, so this test must come first: a
    // negative x would make the shift count below exceed 7.
    if (x < 0 || y < 0 || x >= static_cast<long>(width) || y >= static_cast<long>(height))
        return 0;
    return (data[static_cast<size_t>(y) * bpl() + static_cast<size_t>(x / 8)] >> (7 - x % 8)) & 1;
}

Bitmap blank(uint32_t width, uint32_t height, uint8_t fill)
{
    Bitmap bm;
    bm.width = width;
    bm.height = height;
    bm.data.assign(static_cast<size_t>(width / 8) * height, fill);
    return bm;
}

Bitmap random_dots(uint32_t width, uint32_t height, int percent, uint32_t seed)
{
    Bitmap bm = blank(width, height);
    // One draw per dot, row by row, so a seed fixes the bitmap; changing the number or order of
    // draws changes every test image.
    std::mt19937 rng(seed);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            if (rng() % 100 < static_cast<uint32_t>(percent))
                bm.line(y)[x / 8] |= 0x80 >> (x % 8);
    return bm;
}

Bitmap text_like(uint32_t width, uint32_t height, uint32_t seed)
{
    Bitmap bm = blank(width, height);
    std::mt19937 rng(seed);
    const uint32_t row = 24;  // a text line with its leading
    for (uint32_t top = 4; top + 16 < height; top += row) {
        uint32_t x = 8 + rng() % 8;
        while (x + 16 < width) {
            // w is at most 15, so the loop's x + 16 < width keeps the glyph inside the line; h is
            // at most 15, so it starts below top.
            const uint32_t w = 6 + rng() % 10, h = 10 + rng() % 6;
            const uint32_t shape = rng();
            for (uint32_t y = top + 16 - h; y < top + 16; ++y)
                for (uint32_t i = 0; i < w; ++i) {
                    // Two-dot sides and top with an open bottom; an odd shape adds a bar at top +
                    // 10.
                    const bool edge = i < 2 || i + 2 >= w || y < top + 18 - h || (shape & 1 && y == top + 10);
                    if (edge)
                        bm.line(y)[(x + i) / 8] |= 0x80 >> ((x + i) % 8);
                }
            x += w + 2 + (rng() % 5 == 0 ? 10 : 0);
        }
    }
    return bm;
}

Bytes Output::bytes() const
{
    Bytes all;
    for (const Bytes& b : blocks)
        all.insert(all.end(), b.begin(), b.end());
    return all;
}

namespace {

void collect_block(unsigned char* data, size_t len, void* ctx)
{
    static_cast<Output*>(ctx)->blocks.emplace_back(data, data + len);
}

void collect_bytes(unsigned char* data, size_t len, void* ctx)
{
    Bytes* out = static_cast<Bytes*>(ctx);
    out->insert(out->end(), data, data + len);
}

void put32(Bytes& b, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back(static_cast<uint8_t>(v >> shift));
}

}  // namespace

Output marvek(const Bitmap& bm, uint32_t stripe_lines)
{
    Output out;
    out.result =
        marvek_compress(static_cast<int32_t>(bm.width), bm.height, stripe_lines, bm.data.data(), &out, collect_block);
    return out;
}

Bytes bih(uint32_t width, uint32_t height, uint32_t l0)
{
    Bytes b = {0, 0, 1, 0};
    put32(b, width);
    put32(b, height);
    put32(b, l0);
    b.insert(b.end(), {0, 0, 0x03, 0x58});
    return b;
}

Bytes jbigkit_encode(const Bitmap& bm, uint32_t l0)
{
    Bytes out;
    Bytes copy = bm.data;  // the encoder wants a writable plane
    unsigned char* planes[1] = {copy.data()};
    jbg_enc_state s;
    jbg_enc_init(&s, bm.width, bm.height, 1, planes, collect_bytes, &out);
    jbg_enc_layers(&s, 0);
    // These flags equal the order 0x03 and options 0x58 that bih writes; the two must change
    // together.
    jbg_enc_options(&s, JBG_ILEAVE | JBG_SMID, JBG_LRLTWO | JBG_TPDON | JBG_TPBON, l0, 0, 0);
    jbg_enc_out(&s);
    jbg_enc_free(&s);
    return out;
}

std::optional<Bytes> jbigkit_decode(const Bytes& bie, bool byte_by_byte, uint32_t* width, uint32_t* height,
                                    std::string* error)
{
    jbg_dec_state d;
    jbg_dec_init(&d);
    Bytes in = bie;
    // Empty input skips the loop, and this start value then makes it an error instead of an image.
    int rc = JBG_EAGAIN;
    size_t pos = 0;
    while (pos < in.size()) {
        const size_t len = byte_by_byte ? 1 : in.size() - pos;
        size_t used = 0;
        rc = jbg_dec_in(&d, in.data() + pos, len, &used);
        pos += used;
        if (rc != JBG_EAGAIN)
            break;
    }
    std::optional<Bytes> image;
    if (rc != JBG_EOK) {
        *error = std::string(jbg_strerror(rc)) + " after " + std::to_string(pos) + " of " + std::to_string(in.size()) +
                 " bytes";
    } else if (pos != in.size()) {
        *error = "decoder finished after " + std::to_string(pos) + " of " + std::to_string(in.size()) + " bytes";
    } else {
        *width = static_cast<uint32_t>(jbg_dec_getwidth(&d));
        *height = static_cast<uint32_t>(jbg_dec_getheight(&d));
        // The decoder owns this memory, so the plane is copied before jbg_dec_free.
        const unsigned char* p = jbg_dec_getimage(&d, 0);
        image.emplace(p, p + jbg_dec_getsize(&d));
    }
    jbg_dec_free(&d);
    return image;
}

}  // namespace jbigtest
