// The colour profile's quarter turn moves whole pixels of several bytes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common.h"

namespace {

TEST(Rotate90Color, MovesWholeRgbPixels)
{
    // 3 x 2 pixels of RGB: a b c / d e f  ->  d a / e b / f c
    const std::string src = "AAABBBCCCDDDEEEFFF";
    std::vector<unsigned char> page(src.begin(), src.end());
    // The width goes in as 9 bytes and the last argument as 3 pixels, so one pixel is 9 / 3 = 3
    // bytes; a turn by single bytes would break up the triples.
    ASSERT_EQ(Rotate90(page.data(), 9, 2, 3), 1);
    EXPECT_EQ(std::string(page.begin(), page.end()), "DDDAAAEEEBBBFFFCCC");
}

TEST(Rotate90Color, MatchesNaiveTurnForSeveralPixelSizes)
{
    struct Case {
        unsigned wPix, h, bpp;
    };
    const Case cases[] = {{1, 1, 3}, {5, 3, 3}, {67, 130, 3}, {130, 67, 1}, {17, 9, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.wPix) + "x" + std::to_string(c.h) + "x" + std::to_string(c.bpp));
        const unsigned wBytes = c.wPix * c.bpp;
        // The seed is derived from the size, so a failing case sees the same bytes on every run.
        std::mt19937 rng(wBytes + c.h);
        std::vector<unsigned char> orig(static_cast<size_t>(wBytes) * c.h);
        for (auto& b : orig)
            b = static_cast<unsigned char>(rng());
        std::vector<unsigned char> want(orig.size());
        // Pixel j of source row i lands in row j, column h-1-i, of a page whose rows are now h
        // pixels long. With h = 2, the pixel at i = 1, j = 0 goes to offset 0.
        for (unsigned i = 0; i < c.h; ++i)
            for (unsigned j = 0; j < c.wPix; ++j)
                for (unsigned b = 0; b < c.bpp; ++b)
                    want[(static_cast<size_t>(j) * c.h + (c.h - 1 - i)) * c.bpp + b] =
                        orig[static_cast<size_t>(i) * wBytes + j * c.bpp + b];
        auto page = orig;
        ASSERT_EQ(Rotate90(page.data(), wBytes, c.h, c.wPix), 1);
        EXPECT_EQ(page, want);
    }
}

TEST(Rotate90Color, RefusesNullAndEmptyPages)
{
    unsigned char page[6] = {};
    // Each call spoils one argument of an otherwise valid set.
    EXPECT_EQ(Rotate90(nullptr, 6, 1, 2), 0);
    EXPECT_EQ(Rotate90(page, 0, 1, 2), 0);
    EXPECT_EQ(Rotate90(page, 6, 0, 2), 0);
    EXPECT_EQ(Rotate90(page, 6, 1, 0), 0);
}

}  // namespace
