// The threshold tables: the fixed screens hold their values, the 96 x 96
// screens of the Laurel series have the required value sets and screen well.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "common.h"
#include "pinned_tables.h"
#include "prnt.h"

namespace {

TEST(FixedScreens, HoldTheirValues)
{
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c) {
            SCOPED_TRACE(std::to_string(r) + "," + std::to_string(c));
            EXPECT_EQ(HT_TABLE_600[r][c], kExpect600[r][c]);
            EXPECT_EQ(HT_TABLE_1200_Z[r][c], kExpect1200Z[r][c]);
            EXPECT_EQ(HT_TABLE_1200_C[r][c], kExpect1200CUsed[r][c]);
        }
    // The 28 x 28 table is laid out with rows 28 bytes apart.
    EXPECT_EQ((&HT_TABLE_1200_C[0][0])[3 * 28 + 0], 143);
    EXPECT_EQ(sizeof HT_TABLE_1200_C, 28u * 28u);
    for (int r = 0; r < 28; ++r)
        for (int c = 0; c < 28; ++c)
            EXPECT_GE(HT_TABLE_1200_C[r][c], 1);
}

TEST(FixedScreens, TwoBitLevelTable)
{
    for (int i = 0; i < 256; ++i) {
        const int want = i == 0 ? 0 : i <= 23 ? 1 : i <= 63 ? 2 : 3;
        EXPECT_EQ(HT_TABLE_2BIG[i], want) << "entry " << i;
    }
}

std::set<int> Values(const unsigned char (&t)[96][96])
{
    std::set<int> v;
    for (const auto& row : t)
        v.insert(row, row + 96);
    return v;
}

TEST(LaurelScreens, ValueSets)
{
    const auto v600 = Values(NEW_HT_TABLE_600_Z_M);
    EXPECT_EQ(v600.size(), 255u);
    EXPECT_EQ(*v600.begin(), 1);
    EXPECT_EQ(*v600.rbegin(), 255);

    const auto v1200 = Values(NEW_HT_HALFTONE_1200_Z);
    EXPECT_EQ(v1200.size(), 237u);
    EXPECT_GE(*v1200.begin(), 1);
    EXPECT_LE(*v1200.rbegin(), 255);
}

struct LaurelScreen {
    const char* name;
    int b1200dpi;
    int cells;  // dots in one 96 x 96 tile
};
const LaurelScreen kScreens[] = {{"600 dpi", 0, 128}, {"1200 dpi", 1, 288}};

// One 96 x 96 tile of a flat grey screened through the Laurel path.
std::vector<int> ScreenFlatTile(int grey, int b1200dpi)
{
    std::snprintf(gPPDFile, sizeof gPPDFile, "%s", "Marvek Laurel Series");
    std::vector<unsigned char> page(96 * 96, static_cast<unsigned char>(grey));
    std::vector<unsigned char> out(96 * 96 / 8);
    ::testing::internal::CaptureStderr();
    HalftoneDither(page.data(), 96, 96, out.data(), 96, 0, b1200dpi, 2);
    ::testing::internal::GetCapturedStderr();
    std::vector<int> dots(96 * 96);
    for (int i = 0; i < 96 * 96; ++i)
        dots[i] = (out[i / 8] >> (7 - i % 8)) & 1;
    return dots;
}

// Sizes of the 4-connected regions of pixels equal to `value`, on the tile
// wrapped around (the screen repeats every 96 pixels).
std::vector<int> RegionSizes(const std::vector<int>& tile, int value)
{
    std::vector<int> sizes;
    std::vector<char> seen(tile.size(), 0);
    std::vector<int> stack;
    for (int start = 0; start < 96 * 96; ++start) {
        if (tile[start] != value || seen[start])
            continue;
        int size = 0;
        seen[start] = 1;
        stack.push_back(start);
        while (!stack.empty()) {
            const int p = stack.back();
            stack.pop_back();
            ++size;
            const int y = p / 96, x = p % 96;
            const int nb[4] = {((y + 1) % 96) * 96 + x, ((y + 95) % 96) * 96 + x, y * 96 + (x + 1) % 96,
                               y * 96 + (x + 95) % 96};
            for (int q : nb)
                if (tile[q] == value && !seen[q]) {
                    seen[q] = 1;
                    stack.push_back(q);
                }
        }
        sizes.push_back(size);
    }
    return sizes;
}

// A flat grey gives the black share its level asks for, within half a tone
// step of the coarser screen.
TEST(LaurelScreens, FlatGreyGivesTheExpectedShareOfBlack)
{
    for (const auto& s : kScreens) {
        for (int grey = 0; grey <= 255; grey += 5) {
            SCOPED_TRACE(std::string(s.name) + " grey " + std::to_string(grey));
            const auto tile = ScreenFlatTile(grey, s.b1200dpi);
            const double black = std::count(tile.begin(), tile.end(), 1) / double(tile.size());
            EXPECT_NEAR(black, (255 - grey) / 255.0, 0.5 / 237 + 1e-9);
        }
        const auto white = ScreenFlatTile(255, s.b1200dpi);
        EXPECT_EQ(std::count(white.begin(), white.end(), 1), 0);
    }
}

// Clustered dots, not noise: in the highlights the black pixels form exactly
// one dot per screen cell and the dots differ in size by at most one pixel;
// in the shadows there is one white hole per cell (a hole gathers the last
// pixels of the dots around it, so its size varies a little more).
TEST(LaurelScreens, DotsClusterOnePerCellAndGrowEvenly)
{
    for (const auto& s : kScreens) {
        const int highlights[] = {240, 220, 200, 180, 160, 140};
        const int shadows[] = {60, 40, 20};
        for (int grey : highlights) {
            SCOPED_TRACE(std::string(s.name) + " grey " + std::to_string(grey));
            const auto sizes = RegionSizes(ScreenFlatTile(grey, s.b1200dpi), 1);
            ASSERT_EQ(static_cast<int>(sizes.size()), s.cells);
            EXPECT_LE(*std::max_element(sizes.begin(), sizes.end()) - *std::min_element(sizes.begin(), sizes.end()), 1);
        }
        for (int grey : shadows) {
            SCOPED_TRACE(std::string(s.name) + " grey " + std::to_string(grey));
            EXPECT_EQ(static_cast<int>(RegionSizes(ScreenFlatTile(grey, s.b1200dpi), 0).size()), s.cells);
        }
    }
}

}  // namespace
