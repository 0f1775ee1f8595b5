#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common.h"
#include "gdi_cmd.h"
#include "prnt.h"

namespace {

struct Options {
    int platform;
    int b1200dpi;
    int bNegative;
    const char* model;
};

class Halftone : public ::testing::Test {
protected:
    void SetUp() override { SetModel("Marvek Rowan Series"); }
    static void SetModel(const char* model) { std::snprintf(gPPDFile, sizeof gPPDFile, "%s", model); }

    // Screens a page into a fresh zero-filled buffer and returns the bytes;
    // `dots` receives what the call added to gImageCoverage.
    static std::vector<unsigned char> Screen(std::vector<unsigned char> page, unsigned w, unsigned h,
                                             unsigned realWidth, const Options& o, uint64_t* dots = nullptr)
    {
        SetModel(o.model);
        const size_t bits = static_cast<size_t>(w) * h * (o.platform == 3 && o.b1200dpi ? 2 : 1);
        std::vector<unsigned char> out((bits + 7) / 8);
        gImageCoverage = 1000;  // the screening adds to what the page already has
        EXPECT_EQ(HalftoneDither(page.data(), w, h, out.data(), realWidth, o.bNegative, o.b1200dpi, o.platform), 1);
        if (dots)
            *dots = gImageCoverage - 1000;
        return out;
    }
};

// Threshold of pixel (r, c) for the screen the options select, taken from the
// tables by the rules of the screen choice.
int Threshold(const Options& o, unsigned r, unsigned c)
{
    const bool laurel = o.platform == 2 && std::strncmp(o.model, "Marvek Laurel Series", 20) == 0;
    if (laurel)
        return o.b1200dpi ? NEW_HT_HALFTONE_1200_Z[r % 96][c % 96] : NEW_HT_TABLE_600_Z_M[r % 96][c % 96];
    if (o.platform == 1 && o.b1200dpi)
        return (&HT_TABLE_1200_C[0][0])[(r % 16) * 28 + c % 16];
    if (o.platform == 2 && o.b1200dpi)
        return HT_TABLE_1200_Z[r % 16][c % 16];
    return HT_TABLE_600[r % 16][c % 16];
}

// Straightforward model of the screening: every pixel's level first, then
// packed most significant first into one bit stream over the whole page; a
// finished byte is inverted (platforms C and Z, negative) when its last pixel
// lies left of the real width.
std::vector<unsigned char> Reference(const std::vector<unsigned char>& page, unsigned w, unsigned h, unsigned realWidth,
                                     const Options& o, uint64_t* dots)
{
    const unsigned depth = o.platform == 3 && o.b1200dpi ? 2 : 1;
    const size_t n = static_cast<size_t>(w) * h;
    std::vector<unsigned char> out((n * depth + 7) / 8);
    *dots = 0;
    for (size_t i = 0; i < n; ++i) {
        const unsigned r = static_cast<unsigned>(i / w), c = static_cast<unsigned>(i % w);
        const int v = page[i];
        const int t = Threshold(o, r, c);
        unsigned level;
        if (depth == 2) {
            level = v == 0 ? 3 : HT_TABLE_2BIG[255 - v - t > 0 ? 255 - v - t : 0];
            if (o.bNegative)
                level = 3 - level;
        } else {
            level = v < t;
            if (o.platform == 3 && o.bNegative)
                level = v >= t;
        }
        if (o.platform != 3)
            *dots += (o.bNegative && c < realWidth) ? !level : level;
        const size_t bit = i * depth;
        out[bit / 8] |= static_cast<unsigned char>(level << (8 - depth - bit % 8));
    }
    if (o.platform != 3 && o.bNegative)
        for (size_t b = 0; b < n / 8; ++b)
            if ((b * 8 + 7) % w < realWidth)
                out[b] = static_cast<unsigned char>(~out[b]);
    return out;
}

const Options kAllScreens[] = {
    {1, 0, 0, "Marvek Willow Series"}, {1, 1, 0, "Marvek Willow Series"}, {2, 0, 0, "Marvek Rowan Series"},
    {2, 1, 0, "Marvek Rowan Series"},  {2, 0, 0, "Marvek Laurel Series"}, {2, 1, 0, "Marvek Laurel Series"},
    {3, 0, 0, "Marvek Umber Series"},  {3, 1, 0, "Marvek Umber Series"},
};

std::string Name(const Options& o)
{
    return "platform " + std::to_string(o.platform) + " dpi1200 " + std::to_string(o.b1200dpi) + " negative " +
           std::to_string(o.bNegative) + " " + o.model;
}

// Also on rows of A4 width, where thousands of dots per row are counted.
TEST_F(Halftone, WhitePageHasNoDotsAndBlackPageIsAllDots)
{
    const unsigned sizes[][2] = {{32, 20}, {4736, 3}};
    for (const Options& o : kAllScreens) {
        for (const auto& [w, h] : sizes) {
            SCOPED_TRACE(Name(o) + " width " + std::to_string(w));
            uint64_t dots = 99;
            auto white = Screen(std::vector<unsigned char>(w * h, 255), w, h, w, o, &dots);
            EXPECT_EQ(white, std::vector<unsigned char>(white.size(), 0x00));
            EXPECT_EQ(dots, 0u);
            auto black = Screen(std::vector<unsigned char>(w * h, 0), w, h, w, o, &dots);
            EXPECT_EQ(black, std::vector<unsigned char>(black.size(), 0xFF));  // all 3 in 2-bit mode
            EXPECT_EQ(dots, o.platform == 3 ? 0u : uint64_t{w} * h);
        }
    }
}

TEST_F(Halftone, NegativeOnPlatformCInvertsBytesLeftOfTheRealWidth)
{
    const unsigned w = 32, h = 3;
    const Options o{1, 0, 1, "Marvek Willow Series"};
    uint64_t dots = 0;

    // Real width covering the row: a white page turns black, every dot counted.
    auto full = Screen(std::vector<unsigned char>(w * h, 255), w, h, w, o, &dots);
    EXPECT_EQ(full, std::vector<unsigned char>(full.size(), 0xFF));
    EXPECT_EQ(dots, uint64_t{w} * h);

    // Real width 20: bytes ending at pixels 7 and 15 are inverted, those ending
    // at 23 and 31 are not; the count follows the 20 inverted pixels per row.
    auto part = Screen(std::vector<unsigned char>(w * h, 255), w, h, 20, o, &dots);
    for (unsigned r = 0; r < h; ++r) {
        EXPECT_EQ(part[r * 4 + 0], 0xFF);
        EXPECT_EQ(part[r * 4 + 1], 0xFF);
        EXPECT_EQ(part[r * 4 + 2], 0x00);
        EXPECT_EQ(part[r * 4 + 3], 0x00);
    }
    EXPECT_EQ(dots, 20u * h);

    // A black page the other way round: 12 screened dots per row remain.
    auto black = Screen(std::vector<unsigned char>(w * h, 0), w, h, 20, o, &dots);
    EXPECT_EQ(black[0], 0x00);
    EXPECT_EQ(black[2], 0xFF);
    EXPECT_EQ(dots, 12u * h);
}

TEST_F(Halftone, NegativeOnPlatformMFlipsEveryPixel)
{
    const unsigned w = 16, h = 2;
    auto one = Screen(std::vector<unsigned char>(w * h, 255), w, h, 0, {3, 0, 1, "m"});
    EXPECT_EQ(one, std::vector<unsigned char>(one.size(), 0xFF));
    auto two = Screen(std::vector<unsigned char>(w * h, 0), w, h, 0, {3, 1, 1, "m"});
    EXPECT_EQ(two, std::vector<unsigned char>(two.size(), 0x00));
}

// Grey 200 meets threshold 6 (row 0, column 0 of the 600-dpi screen): index
// 49, level 2; at threshold 82 (column 1) the index is limited to 0, level 0.
TEST_F(Halftone, TwoBitLevelsFollowTheLevelTable)
{
    ASSERT_EQ(HT_TABLE_600[0][0], 6);
    ASSERT_EQ(HT_TABLE_600[0][1], 82);
    const unsigned w = 4, h = 1;
    auto out = Screen({200, 200, 0, 255}, w, h, w, {3, 1, 0, "m"});
    // levels 2, 0, 3 (black is always 3), 0
    EXPECT_EQ(out[0], 0b10'00'11'00);
    auto neg = Screen({200, 200, 0, 255}, w, h, w, {3, 1, 1, "m"});
    EXPECT_EQ(neg[0], 0b01'11'00'11);
}

TEST_F(Halftone, PlatformC1200RepeatsEvery16PixelsDespite28Columns)
{
    const unsigned w = 64, h = 48;
    std::vector<unsigned char> page(w * h);
    for (unsigned r = 0; r < h; ++r)
        for (unsigned c = 0; c < w; ++c)
            page[r * w + c] = static_cast<unsigned char>((c % 16) * 16 + (r % 16));  // same every 16
    auto out = Screen(page, w, h, w, {1, 1, 0, "Marvek Willow Series"});
    auto bit = [&](unsigned r, unsigned c) { return (out[(r * w + c) / 8] >> (7 - c % 8)) & 1; };
    int black = 0;
    for (unsigned r = 0; r + 16 < h; ++r)
        for (unsigned c = 0; c + 16 < w; ++c) {
            ASSERT_EQ(bit(r, c), bit(r + 16, c)) << r << "," << c;
            ASSERT_EQ(bit(r, c), bit(r, c + 16)) << r << "," << c;
            black += bit(r, c);
        }
    EXPECT_GT(black, 0);
    // Column 16 reads the table's column 0, not its column 16.
    EXPECT_NE(HT_TABLE_1200_C[0][16], HT_TABLE_1200_C[0][0]);
}

// Every screen against the model above, on random pages whose widths are and
// are not multiples of 8 (rows then share bytes) or of the 16 pixels screened
// at once, positive and negative, with real widths inside, at and beyond the
// row, and rows longer than one pass of the screening (2048 pixels).
TEST_F(Halftone, MatchesReferenceOnRandomPages)
{
    struct Size {
        unsigned w, h, real;
    };
    const Size sizes[] = {{32, 9, 32},     {200, 100, 150}, {64, 4, 23}, {192, 97, 300}, {13, 7, 5},
                          {96, 1, 0},      {21, 5, 21},     {24, 3, 16}, {40, 17, 33},   {8, 2, 8},
                          {4744, 3, 4700}, {2056, 2, 2050}, {18, 4, 9}};
    std::mt19937 rng(7);
    for (Options o : kAllScreens) {
        for (int neg = 0; neg <= 1; ++neg) {
            o.bNegative = neg;
            for (const Size& s : sizes) {
                SCOPED_TRACE(Name(o) + " size " + std::to_string(s.w) + "x" + std::to_string(s.h) + " real " +
                             std::to_string(s.real));
                std::vector<unsigned char> page(s.w * s.h);
                for (auto& v : page)
                    v = static_cast<unsigned char>(rng());
                uint64_t dots = 0, want = 0;
                auto got = Screen(page, s.w, s.h, s.real, o, &dots);
                EXPECT_EQ(got, Reference(page, s.w, s.h, s.real, o, &want));
                EXPECT_EQ(dots, want);
            }
        }
    }
}

TEST_F(Halftone, LaurelSeriesOnPlatformZSelectsThe96PixelScreens)
{
    struct Case {
        int platform;
        const char* model;
        const char* message;
    };
    const Case cases[] = {
        {2, "Marvek Laurel Series", "DEBUG: EXTERNAL IMPORT NEW_HALFTONE\n"},
        {2, "Marvek Laurel Series PCL", "DEBUG: EXTERNAL IMPORT NEW_HALFTONE\n"},
        {2, "Marvek Laurel", "DEBUG: NO NEED TO EXTERNAL IMPORT NEW_HALFTONE\n"},
        {2, "marvek laurel series", "DEBUG: NO NEED TO EXTERNAL IMPORT NEW_HALFTONE\n"},
        {3, "Marvek Laurel Series", "DEBUG: NO NEED TO EXTERNAL IMPORT NEW_HALFTONE\n"},
        {0, "Marvek Laurel Series", "DEBUG: NO NEED TO EXTERNAL IMPORT NEW_HALFTONE\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        SetModel(c.model);
        unsigned char grey = 128, out = 0;
        ::testing::internal::CaptureStderr();
        HalftoneDither(&grey, 1, 1, &out, 1, 0, 0, c.platform);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
    }

    // The 96-pixel screen differs from the 16-pixel one on a flat grey page.
    const unsigned w = 96, h = 96;
    std::vector<unsigned char> grey(w * h, 160);
    auto laurel = Screen(grey, w, h, w, {2, 0, 0, "Marvek Laurel Series"});
    auto rowan = Screen(grey, w, h, w, {2, 0, 0, "Marvek Rowan Series"});
    EXPECT_NE(laurel, rowan);
}

TEST_F(Halftone, RefusesNullBuffersAndUnknownPlatforms)
{
    unsigned char page[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    unsigned char out = 0;
    gImageCoverage = 5;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(HalftoneDither(nullptr, 8, 1, &out, 8, 0, 0, 1), 0);
    EXPECT_EQ(HalftoneDither(page, 8, 1, nullptr, 8, 0, 0, 1), 0);
    EXPECT_EQ(HalftoneDither(page, 8, 1, &out, 8, 0, 0, 0), 0);
    EXPECT_EQ(HalftoneDither(page, 8, 1, &out, 8, 0, 0, 4), 0);
    // The screen message is written even for a refused page.
    std::string fourTimes;
    for (int i = 0; i < 4; ++i)
        fourTimes += "DEBUG: NO NEED TO EXTERNAL IMPORT NEW_HALFTONE\n";
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), fourTimes);
    EXPECT_EQ(out, 0);
    EXPECT_EQ(gImageCoverage, 5u);
    // A page of no rows is done at once.
    EXPECT_EQ(HalftoneDither(page, 8, 0, &out, 8, 0, 0, 1), 1);
    EXPECT_EQ(out, 0);
}

}  // namespace
