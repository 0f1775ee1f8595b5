// Colour conversion, in-process: interpolation, the tone adjustments, the
// HSV step, the grey and two-colour converters and the table selection.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <vector>

#include "csgdi.h"
#include "gdi1ctil.h"

namespace {

// Ink amounts in the order in which the converters write their four bytes. The defaulted
// comparison lets the tests check a whole colour in one step.
struct Ink {
    int c, m, y, k;
    bool operator==(const Ink&) const = default;
};

// Lets gtest print the four amounts when a comparison fails, instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Ink& i)
{
    return os << "(" << i.c << ", " << i.m << ", " << i.y << ", " << i.k << ")";
}

Ink convert(const uint8_t* table, int r, int g, int b)
{
    uint8_t v[4];
    RGBtoCMYK(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b), table, v);
    return {v[0], v[1], v[2], v[3]};
}

Ink node(const uint8_t* table, int i, int j, int k)
{
    // The table is a cube of 17 nodes per axis with four ink bytes per node: 17 * 4 = 68 bytes per
    // step of green and 17 * 68 = 1156 per step of red. Blue varies fastest. The last byte is at
    // 16 * 1156 + 16 * 68 + 16 * 4 + 3 = 19651.
    const uint8_t* n = table + i * 1156 + j * 68 + k * 4;
    return {n[0], n[1], n[2], n[3]};
}

const uint8_t* const kTables[] = {sRGBTable_ScreenMatch_600,  sRGBTable_ScreenMatch_1200, sRGBTable_ScreenMatch_2400,
                                  sRGBTable_Vivid_600,        sRGBTable_Vivid_1200,       sRGBTable_Vivid_2400,
                                  sRGBTable_ImageRGB_600_1bit};

}  // namespace

TEST(RGBtoCMYK, CubeCornersReturnTheirNodes)
{
    for (const uint8_t* t : kTables)
        for (int corner = 0; corner < 8; ++corner) {
            // The bits of corner choose the end of each axis: 5 is binary 101, so red and blue are
            // at node 16 and green at 0, which is RGB (255, 0, 255). An input of 255 has to land
            // on node 16 itself, although 255 >> 4 is 15.
            int i = corner & 4 ? 16 : 0, j = corner & 2 ? 16 : 0, k = corner & 1 ? 16 : 0;
            EXPECT_EQ(convert(t, i ? 255 : 0, j ? 255 : 0, k ? 255 : 0), node(t, i, j, k));
        }
}

// A table sampled from a linear function is reproduced by every tetrahedron
// up to the final shift; a weight on the wrong axis or a wrong corner shows
// up at once because each ink follows a different axis.
TEST(RGBtoCMYK, LinearTableIsInterpolatedExactly)
{
    std::vector<uint8_t> table(kColorTableSize);
    for (int i = 0; i < 17; ++i)
        for (int j = 0; j < 17; ++j)
            for (int k = 0; k < 17; ++k) {
                uint8_t* n = &table[i * 1156 + j * 68 + k * 4];
                // The factors keep the largest node value at 15 * 16 = 240, within a byte. The
                // black weights 5, 4 and 6 also add up to 15 but differ from each other, so
                // swapped axes change the result.
                n[0] = static_cast<uint8_t>(15 * i);
                n[1] = static_cast<uint8_t>(15 * j);
                n[2] = static_cast<uint8_t>(15 * k);
                n[3] = static_cast<uint8_t>(5 * i + 4 * j + 6 * k);
            }
    // Position along one axis in 1/256 node steps.
    auto pos = [](int v) { return v == 255 ? 16 * 256 : (v >> 4) * 256 + 16 * (v & 15) + (v >> 4); };
    // Steps of 3 include both ends, as 255 = 85 * 3, and so cover the special case of 255 on each
    // axis.
    for (int r = 0; r < 256; r += 3)
        for (int g = 0; g < 256; g += 3)
            for (int b = 0; b < 256; b += 3) {
                // For 100, pos is 6 * 256 + 16 * 4 + 6 = 1606, and 15 * 1606 = 24090 shifted by 8
                // gives 94. Black is summed over the three axes before the one shift; shifting
                // each part separately would lose up to two units.
                Ink want{(15 * pos(r)) >> 8, (15 * pos(g)) >> 8, (15 * pos(b)) >> 8,
                         (5 * pos(r) + 4 * pos(g) + 6 * pos(b)) >> 8};
                ASSERT_EQ(convert(table.data(), r, g, b), want) << r << ", " << g << ", " << b;
            }
}

TEST(RGBtoCMYK, FractionsOfTheSpecialValues)
{
    // One node per axis, with the fraction scaled to 1/256.
    std::vector<uint8_t> table(kColorTableSize, 0);
    // Just the first ink is filled in, and it follows red alone, so the expected value depends on
    // a single axis.
    for (int i = 0; i < 17; ++i)
        for (int j = 0; j < 17; ++j)
            for (int k = 0; k < 17; ++k)
                table[i * 1156 + j * 68 + k * 4] = static_cast<uint8_t>(i * 15);
    // 17: node 1, fraction 17/256 of the step of 15.
    EXPECT_EQ(convert(table.data(), 17, 17, 17).c, (15 * 256 + 15 * 17) >> 8);
    // 254: node 15, fraction 16 * 14 + 15 = 239.
    EXPECT_EQ(convert(table.data(), 254, 0, 0).c, (225 * 256 + 15 * 239) >> 8);
    // Node 16 without a fraction, 16 * 15. The value before it, 254, comes to 61185 >> 8 = 239, so
    // the scale reaches its end without a jump.
    EXPECT_EQ(convert(table.data(), 255, 0, 0).c, 240);
}

TEST(RGBtoCMYK, MiddleGreyOfTheTwoFamilies)
{
    // The same grey is printed with black alone by the Vivid table and with a mix of four inks by
    // ScreenMatch. 128 lies just past node 8, with a fraction of 8/256.
    EXPECT_EQ(convert(sRGBTable_Vivid_600, 128, 128, 128), (Ink{0, 0, 0, 119}));
    EXPECT_EQ(convert(sRGBTable_ScreenMatch_600, 128, 128, 128), (Ink{61, 48, 24, 38}));
}

// Spells out which settings win. Render mode 0 takes ScreenMatch unless blackByKOnly is 1, and
// modes 1 and 2 take Vivid. The 1-bit table needs resolution 0 and depthExp 0, and black only with
// render mode 1 goes to Vivid 600 even then. At the higher resolutions depthExp makes no
// difference, and render mode 3 falls back to ScreenMatch 600 whatever the resolution.
TEST(ColourSelection, TableAndLinearisationFollowTheSettings)
{
    struct Case {
        uint8_t kOnly;
        uint32_t render;
        uint8_t resolution, depthExp;
        const uint8_t* table;
        const uint8_t* linearC;
    };
    const Case cases[] = {
        {0, 0, 0, 0, sRGBTable_ImageRGB_600_1bit, linearcurveC_T_600_1bit},
        {0, 0, 0, 1, sRGBTable_ScreenMatch_600, linearcurveC_T},
        {0, 0, 1, 1, sRGBTable_ScreenMatch_1200, linearcurveC_1200_T},
        {0, 0, 2, 1, sRGBTable_ScreenMatch_2400, linearcurveC_2400_T},
        {0, 0, 7, 1, sRGBTable_ScreenMatch_600, linearcurveC_T},  // unknown acts as 600
        {0, 1, 0, 0, sRGBTable_ImageRGB_600_1bit, linearcurveC_T_600_1bit},
        {0, 2, 0, 1, sRGBTable_Vivid_600, linearcurveC_T},
        {0, 1, 1, 0, sRGBTable_Vivid_1200, linearcurveC_1200_T},
        {0, 2, 2, 1, sRGBTable_Vivid_2400, linearcurveC_2400_T},
        {1, 0, 0, 0, sRGBTable_ImageRGB_600_1bit, linearcurveC_T_600_1bit},
        {1, 0, 0, 1, sRGBTable_Vivid_600, linearcurveC_T},
        {1, 0, 1, 1, sRGBTable_Vivid_1200, linearcurveC_1200_T},
        {1, 0, 2, 0, sRGBTable_Vivid_2400, linearcurveC_2400_T},
        {1, 1, 0, 0, sRGBTable_Vivid_600, linearcurveC_T},
        {1, 2, 0, 1, sRGBTable_Vivid_600, linearcurveC_T},
        {1, 2, 1, 1, sRGBTable_Vivid_1200, linearcurveC_1200_T},
        {2, 0, 0, 1, sRGBTable_ScreenMatch_600, linearcurveC_T},  // only 1 means black only
        {0, 3, 0, 0, sRGBTable_ScreenMatch_600, linearcurveC_T},
        {1, 3, 1, 1, sRGBTable_ScreenMatch_600, linearcurveC_T},
        {0, 3, 2, 1, sRGBTable_ScreenMatch_600, linearcurveC_T},
    };
    for (const Case& k : cases) {
        CMS_INPUT_PARAM in{};
        CMS_SETTINGS st{};
        in.renderMode = k.render;
        st.blackByKOnly = k.kOnly;
        st.resolution = k.resolution;
        st.depthExp = k.depthExp;
        CMS_COLOR_SELECTION s = SelectColorTable(&in, &st);
        // Pointers are compared, so an equal copy of a table would not pass. Of the linearisation
        // set just the cyan curve is checked in this loop.
        EXPECT_EQ(s.table, k.table) << int(k.kOnly) << "/" << k.render << "/" << int(k.resolution) << "/"
                                    << int(k.depthExp);
        EXPECT_EQ(s.linear[0], k.linearC) << int(k.kOnly) << "/" << k.render << "/" << int(k.resolution);
    }
    // The set's four curves belong together.
    CMS_INPUT_PARAM in{};
    CMS_SETTINGS st{};
    // The other fields stay zero, so depthExp is 0 here and the 1200 set must still be chosen.
    st.resolution = 1;
    CMS_COLOR_SELECTION s = SelectColorTable(&in, &st);
    EXPECT_EQ(s.linear[1], linearcurveM_1200_T);
    EXPECT_EQ(s.linear[2], linearcurveY_1200_T);
    EXPECT_EQ(s.linear[3], linearcurveK_1200_T);
}

TEST(AdjustmentTables, ContrastAndLightnessSamples)
{
    uint8_t lut[256];
    // Level 1 pulls values towards 128: 1 becomes 128 - 0.8 * 127 = 26.4, cut to 26, and 192
    // becomes 179.2, cut to 179.
    ContrastLevelLut(ContrastChange(1), lut);
    EXPECT_EQ(lut[1], 26);
    // 128 + 0.8 * -125 is 28 in single precision step by step; a fused
    // multiply-add keeps the product's error and truncates to 27.
    EXPECT_EQ(lut[3], 28);
    EXPECT_EQ(lut[64], 76);
    EXPECT_EQ(lut[192], 179);
    // The ends are fixed points outside the formula, which would turn 0 into 25. Black and white
    // stay as they are at low contrast.
    EXPECT_EQ(lut[0], 0);
    EXPECT_EQ(lut[255], 255);
    // Level 5 spreads values from 128 by 1.2. 1 would fall to -24.4 and 254 would rise to 279.2,
    // so both are clamped to the range of a byte.
    ContrastLevelLut(ContrastChange(5), lut);
    EXPECT_EQ(lut[1], 0);
    EXPECT_EQ(lut[64], 51);
    EXPECT_EQ(lut[192], 204);
    EXPECT_EQ(lut[254], 255);
    EXPECT_EQ(lut[0], 0);

    // Level 1 darkens the middle and level 5 lightens it, 128 going to 107 and 143, while 0 and
    // 255 are held at both levels.
    BrightnessLevelLut(LightnessFactor(1), lut);
    EXPECT_EQ(lut[1], 0);
    EXPECT_EQ(lut[128], 107);
    EXPECT_EQ(lut[254], 253);
    EXPECT_EQ(lut[255], 255);
    BrightnessLevelLut(LightnessFactor(5), lut);
    EXPECT_EQ(lut[0], 0);
    EXPECT_EQ(lut[1], 2);
    EXPECT_EQ(lut[128], 143);
    EXPECT_EQ(lut[254], 254);
}

TEST(AdjustmentTables, LevelZeroRunsWithoutChange)
{
    uint8_t lut[256];
    // Level 0 stands for an unset option and must give the identity, not the strongest reduction.
    ContrastLevelLut(ContrastChange(0), lut);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(lut[i], i);
    uint8_t bal[4][256];
    // The first two arguments come from levels 0 and 3, the last two are plain zero offsets. All
    // four have to leave the ink unchanged, which shows that levels 0 and 3 are both neutral.
    ColorBalanceLevelLut(ColorBalanceOffset(0), ColorBalanceOffset(3), 0, 0, bal);
    for (int p = 0; p < 4; ++p)
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(bal[p][i], i);
    EXPECT_EQ(ColorBalanceOffset(9), 16.0f) << "levels above 5 act as 5";
}

TEST(AdjustmentTables, ColourBalanceKeepsItsEnds)
{
    uint8_t bal[4][256];
    // Levels 1, 2, 4 and 5 stand for offsets of -16, -8, 8 and 16, so 100 becomes 84 and 92 in the
    // first two planes and 108 in the third.
    ColorBalanceLevelLut(ColorBalanceOffset(1), ColorBalanceOffset(2), ColorBalanceOffset(4), ColorBalanceOffset(5),
                         bal);
    // 10 - 16 is below zero and is clamped, as 250 + 16 is at the upper end further down.
    EXPECT_EQ(bal[0][10], 0);  // cyan level 1
    EXPECT_EQ(bal[0][255], 255);
    EXPECT_EQ(bal[0][100], 84);
    EXPECT_EQ(bal[1][100], 92);
    EXPECT_EQ(bal[2][100], 108);
    EXPECT_EQ(bal[3][1], 17);
    EXPECT_EQ(bal[3][250], 255);
    for (int p = 0; p < 4; ++p) {
        // The ends are exempt from the offset: with +16, paper without ink would otherwise get a
        // tint of 16, and with -16 full ink would drop to 239.
        EXPECT_EQ(bal[p][0], 0);
        EXPECT_EQ(bal[p][255], 255);
    }
}

TEST(Hsv, ConversionsFollowTheHueRules)
{
    float h, s, v;
    RGB2HSV(255, 0, 0, &h, &s, &v);
    EXPECT_EQ(h, 0.0f);
    EXPECT_EQ(s, 1.0f);
    EXPECT_EQ(v, 1.0f);
    RGB2HSV(0, 255, 0, &h, &s, &v);
    EXPECT_EQ(h, 120.0f);
    RGB2HSV(0, 0, 255, &h, &s, &v);
    EXPECT_EQ(h, 240.0f);
    // Red is the largest channel, so the hue is 60 * (0 - 51) / 255 = -12, which becomes 348 after
    // adding a full turn.
    RGB2HSV(255, 0, 51, &h, &s, &v);  // negative hue wraps
    EXPECT_NEAR(h, 348.0f, 1e-3);
    // Blue is largest: 240 + 60 * (102 - 51) / 153 = 260. Saturation is 153 / 204 and value 204 /
    // 255.
    RGB2HSV(102, 51, 204, &h, &s, &v);
    EXPECT_NEAR(h, 260.0f, 1e-3);
    EXPECT_NEAR(s, 0.75f, 1e-6);
    EXPECT_NEAR(v, 0.8f, 1e-6);

    struct Back {
        float h, s, v;
        int r, g, b;
    };
    // Hues outside 0 to 360 wrap, so 480 acts as 120 and -120 as 240. Saturation and value are
    // limited to 0 to 1. Channels are truncated, not rounded: 0.5 * 255 = 127.5 gives 127, and
    // 0.75 * 255 = 191.25 gives 191.
    const Back cases[] = {
        {0, 1, 1, 255, 0, 0},          {120, 1, 1, 0, 255, 0},
        {240, 1, 1, 0, 0, 255},        {360, 1, 1, 255, 0, 0},
        {480, 1, 1, 0, 255, 0},        {-120, 1, 1, 0, 0, 255},
        {60, 1.3f, 1, 255, 255, 0},  // S above 1 acts as 1
        {200, 0, 0.5f, 127, 127, 127}, {200, -0.1f, 1.5f, 255, 255, 255},
        {300, 1, 1, 255, 0, 255},      {30, 0.5f, 1, 255, 191, 127},
    };
    for (const Back& k : cases) {
        uint8_t r, g, b;
        HSV2RGB(k.h, k.s, k.v, &r, &g, &b);
        EXPECT_EQ(r, k.r) << k.h << "/" << k.s << "/" << k.v;
        EXPECT_EQ(g, k.g) << k.h << "/" << k.s << "/" << k.v;
        EXPECT_EQ(b, k.b) << k.h << "/" << k.s << "/" << k.v;
    }
}

TEST(Hsv, RoundTripLosesAtMostTruncation)
{
    for (int r = 0; r < 256; r += 5)
        for (int g = 0; g < 256; g += 7)
            for (int b = 0; b < 256; b += 11) {
                // Equal channels have no hue. With steps of 5, 7 and 11 the three values coincide
                // at 0 alone, so this leaves out just black.
                if (r == g && g == b)
                    continue;
                float h, s, v;
                uint8_t r2, g2, b2;
                RGB2HSV(static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b), &h, &s, &v);
                HSV2RGB(h, s, v, &r2, &g2, &b2);
                // The way back truncates to whole numbers, so a channel may come out one lower
                // than it went in; a larger difference means a wrong sector or formula.
                ASSERT_LE(std::abs(r2 - r), 1) << r << "," << g << "," << b;
                ASSERT_LE(std::abs(g2 - g), 1) << r << "," << g << "," << b;
                ASSERT_LE(std::abs(b2 - b), 1) << r << "," << g << "," << b;
            }
}

TEST(GreyConverters, ComplementsAndWeights)
{
    EXPECT_EQ(MONOtoMONO(255), 0);
    EXPECT_EQ(MONOtoMONO(0), 255);
    uint8_t v[4];
    MONOtoCMYK(55, v);
    // The grey complement, 255 - 55 = 200, goes into all four inks alike.
    EXPECT_EQ((Ink{v[0], v[1], v[2], v[3]}), (Ink{200, 200, 200, 200}));
    EXPECT_EQ(RGBtoMONO(255, 255, 255), 0);
    EXPECT_EQ(RGBtoMONO(0, 0, 0), 255);
    // The shares of the pure colours, 76, 150 and 27, add up to 253, yet white has to give exactly
    // 0. The weighted channels must therefore be summed before the result is cut to a whole
    // number.
    EXPECT_EQ(RGBtoMONO(255, 0, 0), 255 - 76);
    EXPECT_EQ(RGBtoMONO(0, 255, 0), 255 - 150);
    EXPECT_EQ(RGBtoMONO(0, 0, 255), 255 - 27);
}

TEST(TwoColour, RenderingExamples)
{
    // The expected share of one ink when a colour is printed as grey: the mean of the channels
    // goes through black_curve, is inverted and split evenly over three inks. Black gives 255 / 3
    // = 85.
    auto grey = [](int r, int g, int b) { return (255 - black_curve[(r + g + b) / 3]) / 3; };
    struct Case {
        int r, g, b;
        Ink want;  // C, (M), Y, K
    };
    // Red tones go to the third ink alone, greens and bright yellows to a fixed black of 128, and
    // the rest to equal parts of three inks. Magenta stays 0 throughout.
    const Case cases[] = {
        {255, 0, 0, {0, 0, 255, 0}},
        {0, 255, 0, {0, 0, 0, 128}},
        {255, 255, 0, {0, 0, 0, 128}},
        {0, 0, 255, {74, 0, 74, 74}},
        {0, 0, 0, {85, 0, 85, 85}},
        {255, 255, 255, {0, 0, 0, 0}},
        {200, 100, 90, {0, 0, 255 - red_curve[100], 0}},  // reddish, step 3 then 4
        {205, 250, 100, {0, 0, 0, 128}},                  // bright yellow-green
        {220, 210, 170, {grey(220, 210, 170), 0, grey(220, 210, 170), grey(220, 210, 170)}},
        {100, 130, 200, {grey(100, 130, 200), 0, grey(100, 130, 200), grey(100, 130, 200)}},
        {10, 130, 10, {0, 0, 0, 128}},  // green stays black
        {100, 110, 100, {grey(100, 110, 100), 0, grey(100, 110, 100), grey(100, 110, 100)}},
    };
    for (const Case& k : cases) {
        uint8_t v[4], w[4];
        RGBtoMYK(static_cast<uint8_t>(k.r), static_cast<uint8_t>(k.g), static_cast<uint8_t>(k.b), v);
        RGBtoRK(static_cast<uint8_t>(k.r), static_cast<uint8_t>(k.g), static_cast<uint8_t>(k.b), w);
        EXPECT_EQ((Ink{v[0], v[1], v[2], v[3]}), k.want) << k.r << ", " << k.g << ", " << k.b;
        // Both converters are held to the same four bytes, so a change to one has to be made in
        // the other.
        EXPECT_EQ(std::memcmp(v, w, 4), 0);
    }
}

// ---------------------------------------------------------------------------
// The pixel loop, in-process, through the contone planes.

namespace {

// Owns the records, image, curves and output planes of one conversion. The curve block is all
// zeros, for which the built-in calibration curves are used, as the expected values in the tests
// below show.
struct Band {
    CMS_INPUT_PARAM in{};
    CMS_SETTINGS st{};
    CMS_CALIBRATIONS cal{};
    std::vector<uint8_t> image;
    std::vector<uint8_t> curves = std::vector<uint8_t>(1024, 0);
    std::vector<uint8_t> planes[4];

    Band(int width, int height, const std::vector<std::array<uint8_t, 3>>& pixels)
    {
        in.width = static_cast<uint16_t>(width);
        in.height = static_cast<uint16_t>(height);
        // Rows are packed without padding, so the image can be filled as one run of pixels.
        in.bytesPerLine = static_cast<uint16_t>(3 * width);
        in.rgbOrder = 1;
        image.resize(static_cast<size_t>(3 * width) * height);
        // The given pixels are repeated in turn until the image is full; the list must not be
        // empty.
        for (size_t i = 0; i < image.size() / 3; ++i)
            std::memcpy(&image[3 * i], pixels[i % pixels.size()].data(), 3);
        st.depthExp = 1;
        // Level 3 is the neutral middle of the scale, so a test can change one setting and see its
        // effect alone.
        for (uint8_t* l : {&st.cyanLevel, &st.magentaLevel, &st.yellowLevel, &st.blackLevel, &st.contrastLevel,
                           &st.saturationLevel, &st.lightnessLevel})
            *l = 3;
    }

    // Takes the pointers just before the call, so a test may alter the vectors or settings after
    // construction and convert again.
    void convert()
    {
        in.imageData = image.data();
        cal.HalfToneCurve = curves.data();
        uint8_t* p[4];
        for (int i = 0; i < 4; ++i) {
            // One byte per pixel and ink. The filler 0xEE makes a pixel that was not written stand
            // out in the comparisons.
            planes[i].assign(static_cast<size_t>(in.width) * in.height, 0xEE);
            p[i] = planes[i].data();
        }
        GDI_sRGB2CMYK(&in, &st, &cal, p);
    }
};

}  // namespace

TEST(ColourPipeline, ExactGreysSkipTheSaturationStep)
{
    std::vector<std::array<uint8_t, 3>> greys;
    for (int v = 0; v < 256; v += 5)
        greys.push_back({static_cast<uint8_t>(v), static_cast<uint8_t>(v), static_cast<uint8_t>(v)});
    // The loop yields 52 greys for 56 pixels, so the last four repeat the first ones.
    Band plain(8, 7, greys), saturated(8, 7, greys);
    saturated.st.saturationLevel = 5;
    plain.convert();
    saturated.convert();
    for (int p = 0; p < 4; ++p)
        EXPECT_EQ(plain.planes[p], saturated.planes[p]) << "plane " << p;

    // A coloured pixel does go through it.
    Band a(8, 1, {{{200, 100, 50}}}), b(8, 1, {{{200, 100, 50}}});
    b.st.saturationLevel = 5;
    a.convert();
    b.convert();
    // One of the two inks differing is enough: this shows that the setting works at all, without
    // which the equality of the greys would prove nothing.
    EXPECT_TRUE(a.planes[1] != b.planes[1] || a.planes[2] != b.planes[2]);
}

TEST(ColourPipeline, PlanesCarryTheCurvesOfTheirInk)
{
    // Pure red through ScreenMatch 600: table, calibration, linearisation,
    // and the lightness curve last.
    Band band(8, 2, {{{255, 0, 0}}, {{128, 128, 128}}});
    band.convert();
    // With resolution 0, depthExp 1 and render mode 0 the selection gives the ScreenMatch 600
    // table and these 600 dpi curves.
    const uint8_t* lin[4] = {linearcurveC_T, linearcurveM_T, linearcurveY_T, linearcurveK_T};
    const uint8_t* cal[4] = {defaultcalcurveC, defaultcalcurveM, defaultcalcurveY, defaultcalcurveK};
    // Table output for the two pixels before any curve. The grey is the same quadruple that the
    // middle grey test expects.
    const Ink red{0, 255, 198, 0}, grey{61, 48, 24, 38};
    const int redInk[4] = {red.c, red.m, red.y, red.k}, greyInk[4] = {grey.c, grey.m, grey.y, grey.k};
    for (int p = 0; p < 4; ++p) {
        // Read from the inside out: calibration, then linearisation, then lightness. The curves
        // are not interchangeable, so another order would give other values.
        EXPECT_EQ(band.planes[p][0], lightcurveColor[lin[p][cal[p][redInk[p]]]]) << "plane " << p;
        EXPECT_EQ(band.planes[p][1], lightcurveColor[lin[p][cal[p][greyInk[p]]]]) << "plane " << p;
    }
}

TEST(ColourPipeline, BalanceWorksOnTheInkNotTheLight)
{
    Band base(8, 1, {{{128, 128, 128}}}), cyanDown(8, 1, {{{128, 128, 128}}});
    cyanDown.st.cyanLevel = 1;  // 61 - 16
    base.convert();
    cyanDown.convert();
    // 45 enters the calibration curve, which places the balance after the colour table and before
    // the curves.
    EXPECT_EQ(cyanDown.planes[0][0], lightcurveColor[linearcurveC_T[defaultcalcurveC[45]]]);
    // The other inks must not move. Had the offset been applied to the RGB values, the table would
    // have changed them along with cyan.
    for (int p = 1; p < 4; ++p)
        EXPECT_EQ(cyanDown.planes[p][0], base.planes[p][0]) << "plane " << p;
}
