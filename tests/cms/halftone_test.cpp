// Halftoning, in-process: screen selection, levels, packing and anchoring.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "clusthresh.h"
#include "htgdi.h"

namespace {

// Screens a uniform contone band; returns the packed plane.
std::vector<uint8_t> screenUniform(const CMS_SCREEN& s, uint8_t value, int width, int height, int xOffset = 0,
                                   int yOffset = 0)
{
    std::vector<uint8_t> contone(static_cast<size_t>(width) * height, value);
    // The plane has no padding, so width times bits must be a multiple of 8: eight pixels of two
    // bits make 2 bytes. Callers work out the same line length when they read the plane.
    int bpl = width * s.bits / 8;
    std::vector<uint8_t> out(static_cast<size_t>(bpl) * height, 0);
    ScreenPlane(contone.data(), width, height, xOffset, yOffset, s, out.data(), bpl);
    return out;
}

int levelAt(const std::vector<uint8_t>& plane, int bpl, int bits, int x, int y)
{
    int perByte = 8 / bits;
    // The leftmost pixel sits in the highest bits. For two-bit pixels, x = 5 is the second of the
    // four in byte 1, so the shift is (4 - 1 - 1) x 2 = 4.
    int shift = (perByte - 1 - x % perByte) * bits;
    return (plane[static_cast<size_t>(y) * bpl + x / perByte] >> shift) & ((1 << bits) - 1);
}

struct Named {
    const char* name;
    const uint8_t* matrix;
};

// Pairs a matrix with its own name as text, so that a failure in a loop over the matrices says
// which one it was.
#define NAMED(m)                                                                                                       \
    Named                                                                                                              \
    {                                                                                                                  \
#m, m                                                                                                          \
    }
// The matrices that the selection can return. They carry no dimensions here, so the tests below
// search the selection for the screen that uses each one.
const Named kAll[] = {
    NAMED(bi_highLPI_C_cluster_thresh),   NAMED(bi_highLPI_M_cluster_thresh),   NAMED(bi_highLPI_Y_cluster_thresh),
    NAMED(bi_highLPI_K_cluster_thresh),   NAMED(con2_MedLPI_C_cluster_thresh),  NAMED(con2_MedLPI_M_cluster_thresh),
    NAMED(con2_MedLPI_Y_cluster_thresh),  NAMED(con2_MedLPI_K_cluster_thresh),  NAMED(con2_HighLPI_C_cluster_thresh),
    NAMED(con2_HighLPI_M_cluster_thresh), NAMED(con2_HighLPI_Y_cluster_thresh), NAMED(con2_HighLPI_K_cluster_thresh),
};

}  // namespace

TEST(ScreenSelection, FollowsTheSelectionTable)
{
    struct Case {
        int colour, plane, resolution, bits, cls;
        // A null pointer stands for a request that no screen fits.
        const uint8_t* want;
    };
    const Case cases[] = {
        // Grey: plane and class do not matter.
        {0, 0, 600, 1, 3, bi_highLPI_K_cluster_thresh},
        {0, 2, 1200, 1, 0, bi_highLPI_K_cluster_thresh},
        {0, 1, 600, 2, 2, con2_MedLPI_K_cluster_thresh},
        {0, 3, 1200, 2, 0, con2_HighLPI_K_cluster_thresh},
        // One bit: the plane's high-frequency screen at either resolution.
        {1, 0, 600, 1, 2, bi_highLPI_C_cluster_thresh},
        {1, 1, 1200, 1, 0, bi_highLPI_M_cluster_thresh},
        {1, 2, 600, 1, 0, bi_highLPI_Y_cluster_thresh},
        {1, 3, 1200, 1, 3, bi_highLPI_K_cluster_thresh},
        // Two bits at 600 dpi: the class decides, cyan also at class 3.
        {1, 0, 600, 2, 0, con2_MedLPI_C_cluster_thresh},
        {1, 0, 600, 2, 1, con2_MedLPI_C_cluster_thresh},
        {1, 0, 600, 2, 2, con2_HighLPI_C_cluster_thresh},
        {1, 0, 600, 2, 3, con2_HighLPI_C_cluster_thresh},
        {1, 1, 600, 2, 2, con2_HighLPI_M_cluster_thresh},
        {1, 1, 600, 2, 3, con2_MedLPI_M_cluster_thresh},
        {1, 2, 600, 2, 1, con2_MedLPI_Y_cluster_thresh},
        {1, 2, 600, 2, 2, con2_HighLPI_Y_cluster_thresh},
        {1, 3, 600, 2, 0, con2_MedLPI_K_cluster_thresh},
        {1, 3, 600, 2, 3, con2_MedLPI_K_cluster_thresh},
        {1, 3, 600, 2, 2, con2_HighLPI_K_cluster_thresh},
        // Two bits at 1200 dpi: always the high frequency.
        {1, 0, 1200, 2, 0, con2_HighLPI_C_cluster_thresh},
        {1, 1, 1200, 2, 1, con2_HighLPI_M_cluster_thresh},
        {1, 2, 1200, 2, 3, con2_HighLPI_Y_cluster_thresh},
        {1, 3, 1200, 2, 0, con2_HighLPI_K_cluster_thresh},
        // Nothing fits.
        {1, 0, 2400, 2, 0, nullptr},
        {0, 3, 300, 1, 0, nullptr},
        {1, 1, 600, 4, 0, nullptr},
        {1, 4, 600, 2, 0, nullptr},
        {1, 4, 1200, 1, 0, nullptr},
    };
    for (const Case& k : cases) {
        CMS_SCREEN s = GDI1getditherthresh(k.colour, k.plane, k.resolution, k.bits, k.cls);
        // Pointers are compared and not contents, so two matrices that happened to hold equal
        // numbers would still be told apart.
        EXPECT_EQ(s.matrix, k.want) << k.colour << "/" << k.plane << "/" << k.resolution << "/" << k.bits << "/"
                                    << k.cls;
        if (!k.want) {
            // A request without a match has to come back with zero dimensions as well as a null
            // matrix, so a caller can test either.
            EXPECT_EQ(s.width, 0);
            EXPECT_EQ(s.height, 0);
        } else {
            EXPECT_EQ(s.bits, k.bits);
        }
    }
}

TEST(Screening, LevelsOfThePinnedCells)
{
    // A pixel's level is the number of its thresholds that the contone value reaches. At 100 the
    // thresholds 243 and 233 stay out of reach while 91 and 34 print.
    CMS_SCREEN k1 = GDI1getditherthresh(1, 3, 600, 1, 0);
    auto one = screenUniform(k1, 100, 8, 1);
    // Thresholds 243, 233, 91, 34.
    EXPECT_EQ(levelAt(one, 1, 1, 0, 0), 0);
    EXPECT_EQ(levelAt(one, 1, 1, 1, 0), 0);
    EXPECT_EQ(levelAt(one, 1, 1, 2, 0), 1);
    EXPECT_EQ(levelAt(one, 1, 1, 3, 0), 1);

    CMS_SCREEN k2 = GDI1getditherthresh(1, 3, 600, 2, 0);
    auto two = screenUniform(k2, 150, 8, 1);
    // With two bits each pixel has three thresholds. A value of 150 reaches none of these, two of
    // the next three (147 and 143) and then all of the last.
    EXPECT_EQ(levelAt(two, 2, 2, 0, 0), 0);  // 254, 249, 245
    EXPECT_EQ(levelAt(two, 2, 2, 2, 0), 2);  // 152, 147, 143
    EXPECT_EQ(levelAt(two, 2, 2, 5, 0), 3);  // 10, 6, 1
}

TEST(Screening, PacksLeftmostPixelHighest)
{
    // One row of four two-bit cells giving levels 3, 0, 1, 2 at 128, twice.
    const uint8_t cells[] = {1, 1, 1, 255, 255, 255, 255, 255, 100, 255, 100, 100};
    // The matrix holds three thresholds per two-bit cell, 4 x 1 x 3 = 12 numbers. At 128 the
    // levels 3, 0, 1, 2 pack as 11 00 01 10, which is 0xC6. Eight pixels cover the tile twice and
    // so give the byte twice.
    CMS_SCREEN s{cells, 4, 1, 2};
    EXPECT_EQ(screenUniform(s, 128, 8, 1), (std::vector<uint8_t>{0xC6, 0xC6}));

    const uint8_t bits[] = {1, 200, 200, 1, 200, 1, 1, 1};
    // One threshold per pixel here: the pattern 1 0 0 1 0 1 1 1 reads as 0x97 from the left.
    CMS_SCREEN b{bits, 8, 1, 1};
    EXPECT_EQ(screenUniform(b, 128, 16, 1), (std::vector<uint8_t>{0x97, 0x97}));
}

TEST(Screening, EmptyAndFullInkOnEveryMatrix)
{
    for (const Named& n : kAll) {
        CMS_SCREEN s{};
        for (int res : {600, 1200})
            for (int plane = 0; plane < 4; ++plane)
                for (int bits : {1, 2})
                    for (int cls = 0; cls < 4; ++cls) {
                        // The search goes through each colour combination and keeps the last hit.
                        // Several combinations may lead to one matrix.
                        CMS_SCREEN t = GDI1getditherthresh(1, plane, res, bits, cls);
                        if (t.matrix == n.matrix)
                            s = t;
                    }
        // Without a screen the width would be 0 and the two checks below would pass on an empty
        // plane.
        ASSERT_NE(s.matrix, nullptr) << n.name << " is never selected";
        // One whole tile.
        EXPECT_TRUE(std::ranges::all_of(screenUniform(s, 0, s.width, s.height), [](uint8_t b) { return b == 0; }))
            << n.name;
        EXPECT_TRUE(std::ranges::all_of(screenUniform(s, 255, s.width, s.height), [](uint8_t b) { return b == 0xFF; }))
            << n.name;
    }
}

// Equal numbers of every threshold make the printed share of a tile follow
// the contone value closely.
TEST(Screening, CoverageFollowsTheContoneValue)
{
    for (const Named& n : kAll) {
        CMS_SCREEN s{};
        for (int res : {600, 1200})
            for (int plane = 0; plane < 4; ++plane)
                for (int bits : {1, 2})
                    for (int cls = 0; cls < 4; ++cls) {
                        CMS_SCREEN t = GDI1getditherthresh(1, plane, res, bits, cls);
                        if (t.matrix == n.matrix)
                            s = t;
                    }
        // The highest level equals the number of thresholds per pixel, 1 or 3, so width x height x
        // maxLevel is the number of thresholds in the tile.
        const int maxLevel = (1 << s.bits) - 1;
        const int bpl = s.width * s.bits / 8;
        for (int v : {1, 32, 64, 128, 192, 254}) {
            auto plane = screenUniform(s, static_cast<uint8_t>(v), s.width, s.height);
            long dots = 0;
            for (int y = 0; y < s.height; ++y)
                for (int x = 0; x < s.width; ++x)
                    dots += levelAt(plane, bpl, s.bits, x, y);
            // The sum of the levels over the greatest possible sum. A value of 128 should give
            // about 0.502, and up to 0.005 either way is accepted.
            double share = static_cast<double>(dots) / (static_cast<double>(s.width) * s.height * maxLevel);
            EXPECT_NEAR(share, v / 255.0, 0.005) << n.name << " at " << v;
        }
    }
}

TEST(Screening, TileIsAnchoredToThePage)
{
    CMS_SCREEN k = GDI1getditherthresh(1, 3, 600, 2, 0);  // 96 lines
    ASSERT_EQ(k.height, 96);
    const int bpl = 64 * 2 / 8;
    auto band = screenUniform(k, 140, 64, 100);
    auto line = [&](const std::vector<uint8_t>& p, int y) {
        return std::vector<uint8_t>(p.begin() + y * bpl, p.begin() + (y + 1) * bpl);
    };
    EXPECT_EQ(line(band, 96), line(band, 0));
    EXPECT_EQ(line(band, 99), line(band, 3));
    // Guards the two checks above: they would mean little if the lines of this screen were alike
    // anyway.
    EXPECT_NE(line(band, 95), line(band, 0));
    auto shifted = screenUniform(k, 140, 64, 20, 0, 10);
    EXPECT_EQ(line(shifted, 0), line(band, 10));
    EXPECT_EQ(line(shifted, 19), line(band, 29));

    // 88 cells wide: xOffset 90 starts at column 2.
    CMS_SCREEN c = GDI1getditherthresh(1, 0, 600, 1, 0);
    ASSERT_EQ(c.width, 88);
    auto fromZero = screenUniform(c, 128, 96, 1);
    // The band of 88 pixels has 11 bytes per line and the one of 96 has 12, hence the different
    // strides passed to levelAt.
    auto from90 = screenUniform(c, 128, 88, 1, 90, 0);
    for (int x = 0; x + 2 < 96 && x < 88; ++x)
        ASSERT_EQ(levelAt(from90, 11, 1, x, 0), levelAt(fromZero, 12, 1, x + 2, 0)) << "pixel " << x;
    // Pixel 86 lies at page column 90 + 86 = 176, which is twice 88, so it must fall on column 0
    // of the screen again.
    EXPECT_EQ(levelAt(from90, 11, 1, 86, 0), levelAt(fromZero, 12, 1, 0, 0)) << "no wrap at 88";
}

TEST(Screening, StoredZeroActsAsOne)
{
    CMS_SCREEN y = GDI1getditherthresh(1, 2, 600, 2, 0);
    ASSERT_EQ(y.matrix, con2_MedLPI_Y_cluster_thresh);
    auto at1 = screenUniform(y, 1, y.width, y.height);
    long dots = 0;
    for (int yy = 0; yy < y.height; ++yy)
        for (int x = 0; x < y.width; ++x)
            dots += levelAt(at1, y.width / 4, 2, x, yy);
    // At value 1 each threshold of 0 or 1 adds one level to its pixel, so the sum of the levels
    // must equal the count of such entries. If a stored 0 were skipped, the sum would fall short.
    long thresholds = 0;
    for (size_t i = 0; i < sizeof con2_MedLPI_Y_cluster_thresh; ++i)
        thresholds += con2_MedLPI_Y_cluster_thresh[i] <= 1;
    EXPECT_EQ(dots, thresholds);
    EXPECT_GT(dots, 97);
}

TEST(Halftone, WritesThePlanesOfTheModeAndReleasesThem)
{
    struct Case {
        uint8_t mode, colorFormat;
        int planes;
    };
    // Modes 0 and 1 give format 0 and modes 4 and 5 give format 2, with four planes in either
    // case; modes 2 and 3 give a single plane and format 1.
    for (const Case& k : {Case{0, 0, 4}, Case{1, 0, 4}, Case{2, 1, 1}, Case{3, 1, 1}, Case{4, 2, 4}, Case{5, 2, 4}}) {
        CMS_INPUT_PARAM in{};
        CMS_SETTINGS st{};
        CMS_OUTPUT_PARAM out{};
        in.colorMode = k.mode;
        in.width = 16;
        in.height = 4;
        st.depthExp = 1;
        // Sixteen pixels of two bits take 4 bytes. GDI_ht is called directly here, so the test
        // fills in the line length itself.
        out.bytesPerLine = 4;
        // Room for four planes of 4 lines by 4 bytes, plus 8 bytes that must stay 0 to reveal a
        // write past the end.
        std::vector<uint8_t> buffer(4 * 4 * 4 + 8, 0);
        out.buffer = buffer.data();
        uint8_t* planes[4] = {};
        for (int p = 0; p < k.planes; ++p) {
            // The planes come from malloc because GDI_ht takes them over; the test does not free
            // them and expects the pointers to be null afterwards.
            planes[p] = static_cast<uint8_t*>(std::malloc(16 * 4));
            std::memset(planes[p], 255, 16 * 4);
        }
        EXPECT_EQ(GDI_ht(&in, &st, planes, &out), 0);
        EXPECT_EQ(out.colorFormat, k.colorFormat);
        for (int p = 0; p < 4; ++p)
            EXPECT_EQ(planes[p], nullptr);
        // Each plane fills 16 bytes and they follow one another without a gap. In a one-plane mode
        // the remaining 56 bytes must still be 0.
        const size_t written = static_cast<size_t>(k.planes) * 16;
        for (size_t i = 0; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], i < written ? 0xFF : 0) << "mode " << int(k.mode) << " byte " << i;
    }
}
