// The printer's characterisation data: the values it must hold and the
// properties that make it printer data (smooth tables, monotone curves,
// clustered screens with evenly used thresholds).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "clusthresh.h"
#include "gdi1ctil.h"

namespace {

using Ink = std::array<int, 4>;

// Reads one grid point of a 17 x 17 x 17 table, with i, j and k as the red, green and blue steps
// from 0 (none) to 16 (full), and returns its cyan, magenta, yellow and black bytes in that order.
// The indices aren't checked, so a caller that looks at a neighbour must stop its loop one short
// of 16.
Ink node(const uint8_t* t, int i, int j, int k)
{
    // One k row is 17 * 4 = 68 bytes and one j, k plane 17 * 68 = 1156. The last node (16, 16, 16)
    // starts at 18496 + 1088 + 64 = 19648, four bytes before the end.
    const uint8_t* n = t + i * 1156 + j * 68 + k * 4;
    return {n[0], n[1], n[2], n[3]};
}

struct Table {
    const char* name;
    const uint8_t* data;
    // True where neutral greys are printed with black toner alone; the other tables mix all four
    // inks for them.
    bool vivid;
};

const Table kTables[] = {
    {"ScreenMatch_600", sRGBTable_ScreenMatch_600, false},
    {"ScreenMatch_1200", sRGBTable_ScreenMatch_1200, false},
    {"ScreenMatch_2400", sRGBTable_ScreenMatch_2400, false},
    {"Vivid_600", sRGBTable_Vivid_600, true},
    {"Vivid_1200", sRGBTable_Vivid_1200, true},
    {"Vivid_2400", sRGBTable_Vivid_2400, true},
    {"ImageRGB_600_1bit", sRGBTable_ImageRGB_600_1bit, false},
};

}  // namespace

TEST(ColourTables, TellingNodes)
{
    // 17 * 17 * 17 nodes of 4 bytes, the layout that node() assumes.
    static_assert(sizeof sRGBTable_Vivid_600 == 19652);
    for (const Table& t : kTables) {
        EXPECT_EQ(node(t.data, 16, 16, 16), (Ink{0, 0, 0, 0})) << t.name;
        if (t.vivid) {
            EXPECT_EQ(node(t.data, 0, 0, 0), (Ink{0, 0, 0, 255})) << t.name;
        }
    }
    EXPECT_EQ(node(sRGBTable_ScreenMatch_600, 0, 0, 0), (Ink{121, 91, 58, 255}));
    EXPECT_EQ(node(sRGBTable_ImageRGB_600_1bit, 0, 0, 0), (Ink{100, 78, 35, 242}));
    EXPECT_EQ(node(sRGBTable_Vivid_600, 8, 8, 8), (Ink{0, 0, 0, 120}));
    EXPECT_EQ(node(sRGBTable_ScreenMatch_600, 8, 8, 8), (Ink{62, 49, 24, 39}));
    EXPECT_EQ(node(sRGBTable_Vivid_600, 16, 0, 0), (Ink{0, 255, 198, 0}));
    EXPECT_EQ(node(sRGBTable_ScreenMatch_600, 16, 0, 0), (Ink{0, 255, 198, 0}));
}

TEST(ColourTables, GreysByFamily)
{
    // n stops at 15 because each grey is compared with the next lighter node, and node 16 is
    // white, where no ink is left to test.
    for (const Table& t : kTables)
        for (int n = 0; n < 16; ++n) {
            Ink g = node(t.data, n, n, n), lighter = node(t.data, n + 1, n + 1, n + 1);
            if (t.vivid) {
                EXPECT_EQ((Ink{g[0], g[1], g[2]}), (Ink{0, 0, 0})) << t.name << " grey " << n;
                // Strictly greater, since black is the only ink here and two equal steps would
                // merge two greys. The four-ink tables may hold one ink level between steps, so
                // they get the weaker check.
                EXPECT_GT(g[3], lighter[3]) << t.name << " grey " << n;
            } else {
                for (int ink = 0; ink < 4; ++ink) {
                    EXPECT_GT(g[ink], 0) << t.name << " grey " << n << " ink " << ink;
                    EXPECT_GE(g[ink], lighter[ink]) << t.name << " grey " << n << " ink " << ink;
                }
            }
        }
}

TEST(ColourTables, PrimariesAndSmoothness)
{
    for (const Table& t : kTables) {
        // Cyan, magenta and yellow light take mostly their own toner.
        Ink c = node(t.data, 0, 16, 16), m = node(t.data, 16, 0, 16), y = node(t.data, 16, 16, 0);
        EXPECT_GT(c[0], 200) << t.name;
        EXPECT_GT(m[1], 200) << t.name;
        EXPECT_GT(y[2], 200) << t.name;
        // None of the three can be negative, so a zero sum means that each of them is free of
        // black.
        EXPECT_EQ(c[3] + m[3] + y[3], 0) << t.name;
        // Neighbouring nodes, 16 input steps apart, never jump far.
        int worst = 0;
        // k is the index that steps to its neighbour, so it ends at 15 while i and j cover all 17
        // positions. The three lines below put k on the blue, green and red axis in turn.
        for (int i = 0; i < 17; ++i)
            for (int j = 0; j < 17; ++j)
                for (int k = 0; k < 16; ++k)
                    for (int ink = 0; ink < 4; ++ink) {
                        worst = std::max(worst, std::abs(node(t.data, i, j, k)[ink] - node(t.data, i, j, k + 1)[ink]));
                        worst = std::max(worst, std::abs(node(t.data, i, k, j)[ink] - node(t.data, i, k + 1, j)[ink]));
                        worst = std::max(worst, std::abs(node(t.data, k, i, j)[ink] - node(t.data, k + 1, i, j)[ink]));
                    }
        EXPECT_LE(worst, 48) << t.name;
    }
}

TEST(Curves, SamplesEndsAndMonotony)
{
    struct Curve {
        const char* name;
        const uint8_t* c;
        // at128 also decides whether at192 is compared, so the two are given or left free
        // together, while at32 stands alone, as red_curve shows.
        int at32, at128, at192;  // -1: free
    };
    const Curve curves[] = {
        {"linearcurveC_T", linearcurveC_T, 31, 85, 127},
        {"linearcurveM_T", linearcurveM_T, -1, -1, -1},
        {"linearcurveY_T", linearcurveY_T, -1, -1, -1},
        {"linearcurveK_T", linearcurveK_T, 29, 97, 152},
        {"linearcurveC_1200_T", linearcurveC_1200_T, -1, -1, -1},
        {"linearcurveM_1200_T", linearcurveM_1200_T, -1, -1, -1},
        {"linearcurveY_1200_T", linearcurveY_1200_T, -1, -1, -1},
        {"linearcurveK_1200_T", linearcurveK_1200_T, -1, -1, -1},
        {"linearcurveC_2400_T", linearcurveC_2400_T, 32, 128, 192},
        {"linearcurveM_2400_T", linearcurveM_2400_T, 32, 128, 192},
        {"linearcurveY_2400_T", linearcurveY_2400_T, 32, 128, 192},
        {"linearcurveK_2400_T", linearcurveK_2400_T, 37, 74, 109},
        {"linearcurveC_T_600_1bit", linearcurveC_T_600_1bit, -1, -1, -1},
        {"linearcurveM_T_600_1bit", linearcurveM_T_600_1bit, -1, -1, -1},
        {"linearcurveY_T_600_1bit", linearcurveY_T_600_1bit, -1, -1, -1},
        {"linearcurveK_T_600_1bit", linearcurveK_T_600_1bit, 47, 124, 183},
        {"linearcurveMono", linearcurveMono, 29, 105, 171},
        {"lightcurveColor", lightcurveColor, 32, 128, 192},
        {"calcurveC", defaultcalcurveC, 30, 105, 158},
        {"calcurveM", defaultcalcurveM, 32, 107, 158},
        {"calcurveY", defaultcalcurveY, 31, 106, 157},
        {"calcurveK", defaultcalcurveK, 45, 118, 165},
        {"red_curve", red_curve, -1, 74, 185},
        {"black_curve", black_curve, -1, 79, 170},
    };
    for (const Curve& k : curves) {
        EXPECT_EQ(k.c[0], 0) << k.name;
        EXPECT_EQ(k.c[255], 255) << k.name;
        // An ASSERT, so the first falling step ends the whole test and the curves after it aren't
        // looked at.
        for (int i = 0; i < 255; ++i)
            ASSERT_LE(k.c[i], k.c[i + 1]) << k.name << " at " << i;
        if (k.at32 >= 0) {
            EXPECT_EQ(k.c[32], k.at32) << k.name;
        }
        if (k.at128 >= 0) {
            EXPECT_EQ(k.c[128], k.at128) << k.name;
            EXPECT_EQ(k.c[192], k.at192) << k.name;
        }
    }
    // These four are the identity over the full range, which the three samples above can't prove.
    // The black 2400 curve isn't one of them: it maps 128 to 74.
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(linearcurveC_2400_T[i], i);
        ASSERT_EQ(linearcurveM_2400_T[i], i);
        ASSERT_EQ(linearcurveY_2400_T[i], i);
        ASSERT_EQ(lightcurveColor[i], i);
    }
}

TEST(Curves, TwoColourCurvesStartAndEndWhereTheyShould)
{
    // Together with the monotony test this pins the whole flat start: a zero at 49 means zeros
    // from 0 to 49. The same goes for black_curve up to 16.
    EXPECT_EQ(red_curve[49], 0);
    EXPECT_GT(red_curve[50], 0);
    EXPECT_EQ(red_curve[64], 6);
    EXPECT_EQ(black_curve[16], 0);
    EXPECT_GT(black_curve[17], 0);
    EXPECT_EQ(black_curve[64], 17);
    // 244 is the first input that reaches full black, so both sides of that step are held.
    EXPECT_LT(black_curve[243], 255);
    for (int i = 244; i < 256; ++i)
        EXPECT_EQ(black_curve[i], 255) << i;
    // Pure blue renders as 74 on each plane of the two-colour rendering.
    EXPECT_EQ((255 - black_curve[85]) / 3, 74);
}

namespace {

struct Matrix {
    const char* name;
    const uint8_t* data;
    size_t size;
    const uint16_t* dims;
    int w, bits;
    // Expected thresholds of the leading cells, one inner list per cell. An empty list skips its
    // cell but keeps the numbering, so {10, 6, 1} in the K matrix of con2_MedLPI is checked
    // against cell 5, bytes 15 to 17.
    std::vector<std::vector<int>> firstCells;
};

// A macro because sizeof needs the array itself, not a pointer to it, and because the name and the
// matching _dims array are both formed from m. The cell lists come in through __VA_ARGS__, as
// braces don't stop the preprocessor from splitting at their commas.
#define MATRIX(m, w, bits, ...)                                                                                        \
    Matrix                                                                                                             \
    {                                                                                                                  \
#m, m, sizeof m, m##_dims, w, bits, __VA_ARGS__                                                                \
    }

const std::vector<Matrix>& matrices()
{
    // Keep the order: sets of four, each cyan, magenta, yellow, black. The screen angle test finds
    // its matrices by set * 4 + ink.
    static const std::vector<Matrix> all = {
        MATRIX(bi_highLPI_C_cluster_thresh, 88, 1, {{234}, {68}, {120}, {205}}),
        MATRIX(bi_highLPI_M_cluster_thresh, 88, 1, {{249}, {185}, {94}, {39}}),
        MATRIX(bi_highLPI_Y_cluster_thresh, 128, 1, {{201}, {44}, {12}, {156}}),
        MATRIX(bi_highLPI_K_cluster_thresh, 96, 1, {{243}, {233}, {91}, {34}}),
        MATRIX(con2_MedLPI_C_cluster_thresh, 88, 2, {{248, 241, 233}, {183, 175, 168}}),
        MATRIX(con2_MedLPI_M_cluster_thresh, 88, 2, {{253, 246, 238}, {182, 175, 167}}),
        MATRIX(con2_MedLPI_Y_cluster_thresh, 128, 2, {{204, 201, 199}, {46, 44, 41}}),
        MATRIX(con2_MedLPI_K_cluster_thresh, 96, 2,
               {{254, 249, 245}, {237, 232, 228}, {152, 147, 143}, {}, {}, {10, 6, 1}}),
        MATRIX(con2_HighLPI_C_cluster_thresh, 80, 2, {{247, 239, 230}, {222, 213, 205}}),
        MATRIX(con2_HighLPI_M_cluster_thresh, 80, 2, {{254, 246, 237}, {229, 220, 212}}),
        MATRIX(con2_HighLPI_Y_cluster_thresh, 128, 2, {{204, 201, 199}, {46, 44, 41}}),
        MATRIX(con2_HighLPI_K_cluster_thresh, 64, 2, {{253, 242, 231}, {221, 210, 199}}),
    };
    return all;
}

}  // namespace

TEST(ThresholdMatrices, ShapesAndFirstCells)
{
    static_assert(sizeof con2_MedLPI_K_cluster_thresh == 27648);
    for (const Matrix& m : matrices()) {
        // Thresholds stored per pixel, one for each level above blank: 1 at one bit, 3 at two
        // bits.
        const int subs = (1 << m.bits) - 1;
        EXPECT_EQ(m.dims[0], m.w) << m.name;
        EXPECT_EQ(m.dims[1], m.w) << m.name;
        EXPECT_EQ(m.dims[2], m.bits) << m.name;
        EXPECT_EQ(m.size, static_cast<size_t>(m.w) * m.w * subs) << m.name;
        for (size_t c = 0; c < m.firstCells.size(); ++c)
            for (size_t s = 0; s < m.firstCells[c].size(); ++s)
                EXPECT_EQ(m.data[c * subs + s], m.firstCells[c][s]) << m.name << " cell " << c;
        // Within a cell the thresholds never rise, so the last byte is the lowest. The cluster and
        // angle tests rely on this when they read only that byte. With one bit there is nothing to
        // compare and the inner loop doesn't run.
        for (size_t c = 0; c < m.size; c += subs)
            for (int s = 1; s < subs; ++s)
                ASSERT_GE(m.data[c + s - 1], m.data[c + s]) << m.name << " cell " << c / subs;
    }
}

TEST(ThresholdMatrices, ZerosAndTheSharedYellowScreen)
{
    for (const Matrix& m : matrices()) {
        long zeros = std::count(m.data, m.data + m.size, 0);
        // Compared by address, so only the two 2-bit yellow matrices count here; the 1-bit yellow
        // one must have no zeros.
        bool yellow2 = m.data == con2_MedLPI_Y_cluster_thresh || m.data == con2_HighLPI_Y_cluster_thresh;
        EXPECT_EQ(zeros, yellow2 ? 97 : 0) << m.name;
    }
    static_assert(sizeof con2_HighLPI_Y_cluster_thresh == sizeof con2_MedLPI_Y_cluster_thresh);
    EXPECT_EQ(
        std::memcmp(con2_HighLPI_Y_cluster_thresh, con2_MedLPI_Y_cluster_thresh, sizeof con2_MedLPI_Y_cluster_thresh),
        0);
}

TEST(ThresholdMatrices, EveryThresholdAboutEquallyOften)
{
    for (const Matrix& m : matrices()) {
        std::map<int, long> count;
        for (size_t i = 0; i < m.size; ++i)
            ++count[std::max<int>(m.data[i], 1)];
        ASSERT_EQ(count.size(), 255u) << m.name;
        // Rarely a whole number, hence the tolerance of one. An 88 x 88 one-bit matrix has 7744 /
        // 255 = 30.4 on average, so each value must occur 30 or 31 times.
        const double mean = static_cast<double>(m.size) / 255;
        for (auto [value, n] : count)
            EXPECT_NEAR(n, mean, 1.0) << m.name << " value " << value;
    }
}

// At a quarter of full ink a clustered dot keeps its pixels together: nearly
// every printed pixel touches another one (a dispersed screen would scatter
// them).
TEST(ThresholdMatrices, DotsGrowInClusters)
{
    for (const Matrix& m : matrices()) {
        const int subs = (1 << m.bits) - 1, w = m.w;
        auto on = [&](int x, int y) {
            // Adding w once is enough for the neighbours asked for here, -1 to w. The wrap matters
            // because a dot cut by one edge of the tile continues at the opposite edge.
            const uint8_t* cell = m.data + (static_cast<size_t>((y + w) % w) * w + (x + w) % w) * subs;
            return cell[subs - 1] <= 64;  // the pixel's first level
        };
        long printed = 0, joined = 0;
        for (int y = 0; y < w; ++y)
            for (int x = 0; x < w; ++x)
                if (on(x, y)) {
                    ++printed;
                    // The || chain adds at most one per pixel, however many neighbours are
                    // printed.
                    joined += on(x + 1, y) || on(x, y + 1) || on(x - 1, y) || on(x, y - 1);
                }
        EXPECT_GT(static_cast<double>(joined) / printed, 0.9) << m.name;
    }
}

namespace {

// Direction of a screen's cluster lattice, folded into [0, 90) degrees: at a
// quarter tone every cluster is a separate dot; the median direction from
// each dot's centre to its nearest neighbour's is the screen angle.
double screenAngle(const Matrix& m)
{
    const int subs = (1 << m.bits) - 1, w = m.w;
    auto on = [&](int x, int y) {
        // Wrapped twice, unlike a single added w, because the fill below keeps walking in
        // unwrapped coordinates that may lie well below zero.
        x = (x % w + w) % w, y = (y % w + w) % w;
        return m.data[(static_cast<size_t>(y) * w + x) * subs + subs - 1] <= 64;
    };
    // Dots as connected groups on the torus; centres on unwrapped coordinates.
    std::vector<int> seen(static_cast<size_t>(w) * w, 0);
    std::vector<std::array<double, 2>> centres;
    for (int y0 = 0; y0 < w; ++y0)
        for (int x0 = 0; x0 < w; ++x0) {
            if (!on(x0, y0) || seen[y0 * w + x0])
                continue;
            std::vector<std::array<int, 2>> todo{{x0, y0}};
            // Marked when queued, not when taken out, so that no pixel gets in twice and weighs
            // double in the centre.
            seen[y0 * w + x0] = 1;
            double sx = 0, sy = 0;
            long n = 0;
            while (!todo.empty()) {
                // A copy, which has to be taken before pop_back() removes the element.
                auto [x, y] = todo.back();
                todo.pop_back();
                sx += x, sy += y, ++n;
                const int step[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
                for (auto& d : step) {
                    int nx = x + d[0], ny = y + d[1];
                    int wx = (nx % w + w) % w, wy = (ny % w + w) % w;
                    // The wrapped position is used for the seen mark, the unwrapped one is queued.
                    // With w = 88, a dot on columns 0 and 87 found from column 0 is summed as 0
                    // and -1, giving a centre of -0.5 instead of 43.5 in the middle of the tile.
                    if (on(nx, ny) && !seen[wy * w + wx]) {
                        seen[wy * w + wx] = 1;
                        todo.push_back({nx, ny});
                    }
                }
            }
            centres.push_back({sx / n, sy / n});
        }
    std::vector<double> angles;
    for (size_t i = 0; i < centres.size(); ++i) {
        double bestD = 1e30, bestA = 0;
        for (size_t j = 0; j < centres.size(); ++j) {
            if (i == j)
                continue;
            // The shortest way round the torus: with w = 88 a difference of 86 becomes -2. This
            // also evens out centres that lie outside the tile.
            double dx = std::remainder(centres[j][0] - centres[i][0], w);
            double dy = std::remainder(centres[j][1] - centres[i][1], w);
            if (dx * dx + dy * dy < bestD) {
                bestD = dx * dx + dy * dy;
                bestA = std::atan2(dy, dx) * 180 / M_PI;
            }
        }
        // atan2 gives -180 to 180 and fmod keeps the sign, so 360 is added first: -30 becomes 330
        // and then 60. Folding by 90 makes it irrelevant which of four neighbours at right angles
        // was picked as the nearest.
        angles.push_back(std::fmod(bestA + 360, 90));
    }
    // Fold around the first angle so that 89 and 1 count as neighbours.
    const double ref = angles[0];
    // With ref = 89 an angle of 1 turns into 91, so the median falls between close values rather
    // than between the two ends of the range.
    for (double& a : angles)
        a = ref + std::remainder(a - ref, 90);
    std::nth_element(angles.begin(), angles.begin() + angles.size() / 2, angles.end());
    // The unfolded median may lie anywhere from 45 below to 45 above ref, so it can be negative;
    // the added 90 brings it back into [0, 90).
    return std::fmod(angles[angles.size() / 2] + 90, 90);
}

// Distance between two screen angles that repeat every 90 degrees: 88 and 3 are 5 apart, not 85.
// Both have to be in [0, 90) already, as screenAngle() returns them.
double angleApart(double a, double b)
{
    double d = std::fabs(a - b);
    return std::min(d, 90 - d);
}

}  // namespace

TEST(ThresholdMatrices, EachInkHasItsOwnAngle)
{
    const auto& all = matrices();
    for (size_t set = 0; set < 3; ++set) {
        double angle[4];
        for (int ink = 0; ink < 4; ++ink)
            angle[ink] = screenAngle(all[set * 4 + ink]);
        // Each of the six ink pairs of a set is compared once; screens of different sets are free
        // to share an angle.
        for (int a = 0; a < 4; ++a)
            for (int b = a + 1; b < 4; ++b)
                EXPECT_GE(angleApart(angle[a], angle[b]), 12.0)
                    << all[set * 4 + a].name << " at " << angle[a] << " degrees, " << all[set * 4 + b].name << " at "
                    << angle[b];
    }
}
