// Colour jobs whose stripes come from the colour filter's own band coder:
// the reader must decode them, through JBIG-KIT, to the planes that went in.
#include <gtest/gtest.h>

#include "gdi_decode.h"
#include "marvekjbig/jbig.h"
#include "sample_writer.h"

namespace {

using gdi_sample::Bitmap;
using Bytes = std::vector<uint8_t>;

Bytes marvek_stripes(const uint8_t* bits, uint32_t width_bits, uint32_t lines, uint32_t l0)
{
    Bytes out;
    // The lambda captures nothing: the output vector reaches it through ctx, and each call
    // appends, so the coded pieces stay in the order they arrive.
    auto collect = [](unsigned char* d, size_t n, void* ctx) {
        static_cast<Bytes*>(ctx)->insert(static_cast<Bytes*>(ctx)->end(), d, d + n);
    };
    // A fatal ASSERT cannot be used here, because it returns no value and this function returns
    // Bytes.
    EXPECT_EQ(marvek_compress(int32_t(width_bits), lines, l0, bits, &out, collect), 1);
    return out;
}

Bitmap plane(uint32_t w, uint32_t h, unsigned seed)
{
    Bitmap b(w, h, 2);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            unsigned v = (x / (3 + seed) + y / 5 + seed) % 6;
            b.set(x, y, (y / 50 + seed) % 4 == 0 ? 0 : (v > 3 ? 0 : v));
        }
    return b;
}

TEST(ColourCoder, RealStripesDecodeToTheirPlanes)
{
    gdi_sample::JobOptions opt;
    opt.colour_coder = marvek_stripes;
    for (int platform : {1, 2, 3})
        for (bool blank_path : {false, true}) {
            gdi_sample::ColourPage page;
            page.blank_path = blank_path;
            for (int i = 0; i < 4; ++i)
                page.planes[i] = blank_path ? Bitmap(120, 600, 2) : plane(120, 600, i);
            // The same page goes in twice, so state wrongly carried over from the first page would
            // show in the second.
            gdi_decode::Result r = gdi_decode::decode(gdi_sample::colour_job(platform, {page, page}, opt));
            ASSERT_TRUE(r.ok) << "platform " << platform << " offset " << r.error_offset << ": " << r.error;
            ASSERT_EQ(r.pages.size(), 2u);
            for (const auto& got : r.pages)
                for (int i = 0; i < 4; ++i)
                    EXPECT_EQ(got.planes[i], page.planes[i].bits) << "plane " << i;
        }
}

}  // namespace
