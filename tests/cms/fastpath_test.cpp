// The vectorised conversion and screening against the plain per-pixel
// reference, byte for byte, on random and photo-like bands in every mode,
// depth, resolution and setting level.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "clusthresh.h"
#include "cms_reference.h"
#include "csgdi.h"
#include "htgdi.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Uniform bytes, with runs of one colour, exact greys and saturated
// channels mixed in so that every branch of the paths is taken.
Bytes randomBand(int width, int height, int bpp, uint32_t seed)
{
    // mt19937 yields the same sequence for a given seed on every platform, and plain remainders
    // are used instead of the standard distributions, whose results vary between libraries. A
    // failing band can therefore be rebuilt from its seed and size.
    std::mt19937 rng(seed);
    Bytes b(static_cast<size_t>(width) * height * bpp);
    for (size_t i = 0; i < b.size(); i += bpp) {
        // Kinds 1, 2 and 3 get special treatment; the other five of the eight leave plain random
        // bytes. For one-byte pixels kind 1 changes nothing, since its test needs c > 0.
        const unsigned kind = rng() % 8;
        for (int c = 0; c < bpp; ++c) {
            uint8_t v = static_cast<uint8_t>(rng());
            if (kind == 1 && c > 0)
                v = b[i];  // grey
            else if (kind == 2)
                v = rng() % 2 ? 255 : 0;  // cube corners and faces
            else if (kind == 3 && i >= static_cast<size_t>(bpp))
                v = b[i - bpp + c];  // run of the previous colour
            // The store has to happen inside the channel loop: a grey pixel copies b[i], which is
            // channel 0 of the same pixel and was written one round earlier.
            b[i + c] = v;
        }
    }
    return b;
}

// Smooth gradients, rings and a little noise, as a photo looks.
Bytes photoBand(int width, int height, int bpp, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes b(static_cast<size_t>(width) * height * bpp);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < bpp; ++c) {
                // The vertical distance is stretched by four because the bands are low. With 20
                // lines the second argument runs from -40 to 36, so the rings still bend visibly
                // across the lines.
                const double d = std::hypot(x - width / 2.0, (y - height / 2.0) * 4);
                // The ring spacing and the phase depend on the channel (divisors 7, 10 and 13), so
                // the three channels drift apart and the band is not just shades of grey. The wave
                // stays within 28 to 228.
                double v = 128 + 100 * std::sin(d / (7.0 + 3 * c)) * std::cos(x / 90.0 + c);
                // The remainder is cast to int before 4 is taken off; in unsigned arithmetic a
                // remainder of 0 would wrap to a huge value. The noise is -4 to 4, so v stays
                // within 24 to 232 and the clamp below does not alter it.
                v += static_cast<int>(rng() % 9) - 4;
                b[(static_cast<size_t>(y) * width + x) * bpp + c] =
                    static_cast<uint8_t>(std::lround(std::fmin(255, std::fmax(0, v))));
            }
    return b;
}

// Stretches of one colour, from a single pixel to more than a whole line,
// as text pages and flat graphics have them.
Bytes flatBand(int width, int height, int bpp, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes b(static_cast<size_t>(width) * height * bpp);
    uint8_t colour[3] = {255, 255, 255};
    // Pixels left in the current stretch. Starting at 0 makes the first pixel draw a length and a
    // colour, so the white above is replaced before it is used.
    size_t left = 0;
    for (size_t i = 0; i < b.size(); i += bpp) {
        if (left == 0) {
            const unsigned kind = rng() % 4;
            // A quarter of the stretches are one pixel, a quarter are 1 to 300 pixels, and half
            // are exactly one or two lines long. Lengths count pixels and not columns, so a
            // stretch runs on over the end of a line.
            left = kind == 0 ? 1 : kind == 1 ? rng() % 300 + 1 : static_cast<size_t>(width) * (rng() % 2 + 1);
            for (auto& c : colour)
                c = rng() % 3 == 0 ? 255 : static_cast<uint8_t>(rng());
        }
        --left;
        for (int c = 0; c < bpp; ++c)
            b[i + c] = colour[c];
    }
    return b;
}

// Strokes of one ink on paper, as text pages have them: most chunks of the
// colour path hold just these two colours, starting with either, and now and
// then a third colour breaks a chunk.
Bytes textBand(int width, int height, int bpp, uint32_t seed)
{
    std::mt19937 rng(seed);
    Bytes b(static_cast<size_t>(width) * height * bpp);
    const uint8_t paper[3] = {255, 255, 255};
    // The initialisers of a braced list are evaluated from left to right, so the draws happen in a
    // fixed order and the ink follows from the seed. About half the seeds give a first channel of
    // 0.
    const uint8_t ink[3] = {static_cast<uint8_t>(rng() % 2 ? 0 : rng()), static_cast<uint8_t>(rng()),
                            static_cast<uint8_t>(rng())};
    for (size_t i = 0; i < b.size(); i += bpp) {
        // Of 512 values, 0 gives a random colour, 1 to 95 give ink and the remaining 416 give
        // paper. A band of 296 by 20 has 5920 pixels, so about eleven or twelve of them carry a
        // stray colour.
        const unsigned r = rng() % 512;
        for (int c = 0; c < bpp; ++c)
            b[i + c] = r == 0 ? static_cast<uint8_t>(rng()) : r < 96 ? ink[c] : paper[c];
    }
    return b;
}

// One row of adjustment levels. run() copies the levels into CMS_SETTINGS, while render goes into
// the input record. The rows below are filled by position, so a field added or moved here shifts
// the numbers in each of them.
struct Settings {
    const char* name;
    uint8_t sat, con, light, c, m, y, k, blackOnly;
    uint32_t render;
};

// Row 0 is also the setting used by the tests that vary something else, so it has to stay first.
const Settings kSettings[] = {
    {"host default, every level 0", 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {"every level 3", 3, 3, 3, 3, 3, 3, 3, 0, 0},
    {"saturation 1", 1, 3, 3, 3, 3, 3, 3, 0, 0},
    {"saturation 2", 2, 3, 3, 3, 3, 3, 3, 0, 0},
    {"saturation 4", 4, 3, 3, 3, 3, 3, 3, 0, 0},
    {"saturation 5", 5, 3, 3, 3, 3, 3, 3, 0, 0},
    {"contrast 1, lightness 5", 3, 1, 5, 3, 3, 3, 3, 0, 0},
    {"contrast 5, lightness 1", 3, 5, 1, 3, 3, 3, 3, 0, 0},
    {"colour balance", 3, 3, 3, 1, 5, 2, 4, 0, 0},
    {"all adjustments", 5, 2, 4, 4, 2, 1, 5, 0, 0},
    {"black by K only", 0, 0, 0, 0, 0, 0, 0, 1, 0},
    {"render mode 1", 0, 0, 0, 0, 0, 0, 0, 0, 1},
    {"render mode 2, K only", 0, 0, 0, 0, 0, 0, 0, 1, 2},
    {"render mode 3", 0, 0, 0, 0, 0, 0, 0, 0, 3},
};

// The records for one call together with the memory they point to. out.buffer points into buffer,
// so the vector must not be resized once that pointer has been taken.
struct Band {
    CMS_INPUT_PARAM in{};
    CMS_SETTINGS st{};
    CMS_CALIBRATIONS cal{};
    CMS_OUTPUT_PARAM out{};
    Bytes buffer;
};

Bytes run(bool reference, const Bytes& image, const Bytes& curves, int width, int height, uint8_t mode,
          uint8_t depthExp, uint8_t resolution, uint8_t rgbOrder, uint16_t xOff, uint16_t yOff, const Settings& s,
          int32_t* rc)
{
    // The records are built afresh for each call, and the flag decides nothing but which function
    // receives them. A difference in the result therefore comes from the conversion and not from
    // what was passed in.
    Band b;
    const bool grey = mode == 1 || mode == 2;
    b.in.structSize = CMS_INPUT_PARAM_SIZE;
    b.in.imageData = image.data();
    b.in.isGray = grey ? 1 : 0;
    b.in.colorMode = mode;
    b.in.width = static_cast<uint16_t>(width);
    b.in.height = static_cast<uint16_t>(height);
    // Lines are packed without padding. The widest band here, 520 pixels of three bytes, needs
    // 1560, which fits the 16-bit field.
    b.in.bytesPerLine = static_cast<uint16_t>(width * (grey ? 1 : 3));
    b.in.imageSize = static_cast<uint32_t>(image.size());
    b.in.rgbOrder = rgbOrder;
    b.in.renderMode = s.render;
    b.in.xOffset = xOff;
    b.in.yOffset = yOff;
    b.st.structSize = CMS_SETTINGS_SIZE;
    b.st.resolution = resolution;
    b.st.depthExp = depthExp;
    b.st.blackByKOnly = s.blackOnly;
    b.st.saturationLevel = s.sat;
    b.st.contrastLevel = s.con;
    b.st.lightnessLevel = s.light;
    b.st.cyanLevel = s.c;
    b.st.magentaLevel = s.m;
    b.st.yellowLevel = s.y;
    b.st.blackLevel = s.k;
    b.cal.HalfToneCurve = curves.data();
    // One byte per pixel is just enough for the largest output, four planes of two bits: 296 by 20
    // gives 74 bytes x 20 lines x 4 planes = 5920. The non-zero fill makes a byte that one path
    // skips and the other clears show up as a difference.
    b.buffer.assign(static_cast<size_t>(width) * height, 0x5A);
    b.out.structSize = CMS_OUTPUT_PARAM_SIZE;
    b.out.buffer = b.buffer.data();
    b.out.bufferSize = static_cast<uint32_t>(b.buffer.size());
    // The value passed in must not be 4, for which Vireomain clears the buffer and returns -12, as
    // the interface tests check.
    b.out.colorFormat = mode ? 1 : 0;
    *rc = reference ? Vireomain_Reference(&b.in, &b.st, &b.cal, &b.out) : Vireomain(&b.in, &b.st, &b.cal, &b.out);
    return b.buffer;
}

// Index of the first differing byte, or -1.
long firstDifference(const Bytes& a, const Bytes& b)
{
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i])
            return static_cast<long>(i);
    // When one vector is a prefix of the other, the shorter length is reported: sizes 10 and 12
    // with ten equal bytes give 10. Unequal sizes can so not pass as a match.
    return a.size() == b.size() ? -1 : static_cast<long>(std::min(a.size(), b.size()));
}

void compareBand(const std::string& what, const Bytes& image, const Bytes& curves, int width, int height, uint8_t mode,
                 uint8_t depthExp, uint8_t resolution, uint8_t rgbOrder, uint16_t xOff, uint16_t yOff,
                 const Settings& s)
{
    // Starting from 1 means that a code which was not written back counts as a failure.
    int32_t rcFast = 1, rcRef = 1;
    const Bytes fast =
        run(false, image, curves, width, height, mode, depthExp, resolution, rgbOrder, xOff, yOff, s, &rcFast);
    const Bytes ref =
        run(true, image, curves, width, height, mode, depthExp, resolution, rgbOrder, xOff, yOff, s, &rcRef);
    // The codes come before the bytes, because two refused calls could leave both buffers with the
    // same fill and look like a match. ASSERT leaves just this helper, so the caller goes on to
    // its next combination.
    ASSERT_EQ(rcRef, 0) << what;
    ASSERT_EQ(rcFast, 0) << what;
    EXPECT_EQ(firstDifference(fast, ref), -1) << what << ": mode " << int(mode) << ", depthExp " << int(depthExp)
                                              << ", resolution " << int(resolution) << ", " << s.name;
}

// Run once with the vector paths the machine offers, once with the portable ones.
class FastPath : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { gCmsPortableOnly = GetParam(); }
    // The switch is a global of the process, so it has to be put back, or tests that run later
    // would silently stay on the portable path.
    void TearDown() override { gCmsPortableOnly = false; }
};

// Wider than one chunk of the colour path, not a multiple of the vector
// width, so the tails are taken too.
constexpr int kWidth = 296;
// Band widths have to stay multiples of 8, since the interface checks refuse a width such as 12
// with -3. The width of 296 is 37 x 8, so steps of 16 pixels leave eight over.
constexpr int kHeight = 20;
const char* const kKinds[] = {"random", "photo", "flat", "text"};

TEST_P(FastPath, EveryModeDepthAndResolutionMatchesTheReference)
{
    const Bytes curves(1024, 0);
    for (int kind = 0; kind < 4; ++kind)
        for (uint8_t mode = 0; mode <= 5; ++mode) {
            // This must agree with the grey test in run(), which derives the stride from the mode;
            // otherwise image size and stride would contradict each other.
            const int bpp = (mode == 1 || mode == 2) ? 1 : 3;
            const Bytes image = kind == 3   ? textBand(kWidth, kHeight, bpp, 41 + mode)
                                : kind == 2 ? flatBand(kWidth, kHeight, bpp, 31 + mode)
                                : kind      ? photoBand(kWidth, kHeight, bpp, 11 + mode)
                                            : randomBand(kWidth, kHeight, bpp, 21 + mode);
            for (uint8_t depthExp : {0, 1})
                for (uint8_t resolution : {0, 1, 2})
                    compareBand(kKinds[kind], image, curves, kWidth, kHeight, mode, depthExp, resolution, 1, 0, 0,
                                kSettings[0]);
        }
}

TEST_P(FastPath, EverySettingMatchesTheReference)
{
    const Bytes curves(1024, 0);
    for (int kind = 0; kind < 4; ++kind) {
        const Bytes image = kind == 3   ? textBand(kWidth, kHeight, 3, 7)
                            : kind == 2 ? flatBand(kWidth, kHeight, 3, 4)
                            : kind      ? photoBand(kWidth, kHeight, 3, 5)
                                        : randomBand(kWidth, kHeight, 3, 6);
        for (const Settings& s : kSettings)
            for (uint8_t depthExp : {0, 1})
                for (uint8_t resolution : {0, 1, 2})
                    compareBand(kKinds[kind], image, curves, kWidth, kHeight, 0, depthExp, resolution, 1, 0, 0, s);
    }
}

TEST_P(FastPath, ByteOrderOffsetsAndNarrowBandsMatchTheReference)
{
    const Bytes curves(1024, 0);
    // The offsets 5152 and 8512 are the largest the interface accepts. The band of 130 lines is
    // taller than the 96-line black screen, so the rows wrap within it. The resolution is taken
    // from the parity of xOff, which puts 87, 31, 127 and 1 at resolution 1.
    const struct {
        int width, height;
        uint8_t rgbOrder;
        uint16_t xOff, yOff;
    } cases[] = {
        {8, 3, 1, 0, 0},     {16, 2, 0, 0, 0},    {40, 5, 0, 87, 3},  {264, 9, 1, 5152, 8512},
        {256, 4, 1, 31, 95}, {520, 3, 0, 127, 0}, {72, 130, 1, 1, 1},
    };
    for (const auto& c : cases)
        for (uint8_t mode : {0, 2, 3})
            for (uint8_t depthExp : {0, 1}) {
                const int bpp = mode == 2 ? 1 : 3;
                const Bytes image = randomBand(c.width, c.height, bpp, c.width + c.xOff);
                compareBand("w" + std::to_string(c.width) + " x" + std::to_string(c.xOff), image, curves, c.width,
                            c.height, mode, depthExp, c.xOff % 2, c.rgbOrder, c.xOff, c.yOff, kSettings[0]);
            }
}

// Runs of two colours that differ in their first byte alone: a run's end is
// found by the pixel's own three bytes, not by a neighbour's, on either byte
// order of the host. The longer runs, taken eight pixels at a step, end at
// every place of a step.
TEST_P(FastPath, RunsThatDifferInTheFirstByteOnlyStayApart)
{
    const Bytes curves(1024, 0);
    for (int run : {2, 3, 5, 9, 10, 12, 15, 17, 23, 31}) {
        Bytes image(static_cast<size_t>(kWidth) * 4 * 3);
        for (size_t i = 0; i < image.size(); i += 3) {
            const size_t x = i / 3 % kWidth;
            // Colours alternate by column and start again on each line: with runs of 3, columns 0
            // to 2 hold 10 and columns 3 to 5 hold 200. The other two bytes stay equal, so a
            // comparison that misses the first byte would merge neighbouring runs.
            image[i] = (x / run) % 2 ? 200 : 10;
            image[i + 1] = 20;
            image[i + 2] = 30;
        }
        for (uint8_t rgbOrder : {0, 1})
            compareBand("runs of " + std::to_string(run), image, curves, kWidth, 4, 0, 1, 0, rgbOrder, 0, 0,
                        kSettings[0]);
    }
}

// Rising curves let the fast path fold the plane tables into the screens;
// curves that fall back somewhere must not.
TEST_P(FastPath, InstalledCurvesMatchTheReference)
{
    std::mt19937 rng(3);
    for (bool rising : {true, false}) {
        Bytes curves(1024);
        for (int p = 0; p < 4; ++p) {
            int v = 0;
            for (int i = 0; i < 256; ++i) {
                // A rising curve climbs 0 to 2 per entry and is capped at 255, so it can stay
                // level but not drop. The other kind takes unrelated values and falls in many
                // places.
                v = rising ? std::min(255, v + static_cast<int>(rng() % 3)) : static_cast<int>(rng() % 256);
                // The last entry is forced to 255 because a block with a curve that ends lower is
                // ignored, and the test would then run without the curves it is about. For a
                // rising curve this keeps the order intact, as 255 is the maximum.
                curves[p * 256 + i] = static_cast<uint8_t>(i == 255 ? 255 : v);
            }
        }
        const std::string what = rising ? "rising curves" : "curves that fall";
        const Bytes image = photoBand(kWidth, kHeight, 3, 9);
        for (uint8_t mode : {0, 3, 4})
            compareBand(what, image, curves, kWidth, kHeight, mode, 1, 0, 1, 0, 0, kSettings[0]);
        compareBand(what + ", flat", flatBand(kWidth, kHeight, 3, 8), curves, kWidth, kHeight, 0, 1, 0, 1, 0, 0,
                    kSettings[0]);
        const Bytes grey = photoBand(kWidth, kHeight, 1, 9);
        for (uint8_t mode : {1, 2})
            compareBand(what, grey, curves, kWidth, kHeight, mode, 1, 0, 1, 0, 0, kSettings[0]);
    }
}

// The saturation step of a run against the single-pixel functions: every
// colour for the host's level 0, every seventh for the other levels.
TEST_P(FastPath, SaturationStepMatchesTheSinglePixelStep)
{
    constexpr int kRun = 4096;
    std::vector<int32_t> r(kRun), g(kRun), b(kRun);
    for (uint8_t level : {0, 1, 2, 4, 5}) {
        const float change = SaturationChange(level);
        const uint32_t step = level == 0 ? 1 : 7;
        long mismatches = 0;
        uint32_t firstBad = 0;
        // A block covers kRun colours that lie step apart, so the next one begins where the last
        // left off: with step 7 it moves on by 28672. The final block is then short, with 586
        // colours, which also tries a length that is not a multiple of four.
        for (uint32_t c0 = 0; c0 < (1u << 24); c0 += kRun * step) {
            int n = 0;
            for (uint32_t c = c0; c < (1u << 24) && n < kRun; c += step, ++n)
                r[n] = c >> 16, g[n] = (c >> 8) & 255, b[n] = c & 255;
            // SaturateRun overwrites its arrays, so the original colours are kept for the
            // single-pixel functions and for the failure message.
            std::vector<int32_t> r0(r.begin(), r.begin() + n), g0(g.begin(), g.begin() + n),
                b0(b.begin(), b.begin() + n);
            SaturateRun(r.data(), g.data(), b.data(), n, change);
            for (int i = 0; i < n; ++i) {
                uint8_t rr = static_cast<uint8_t>(r0[i]), gg = static_cast<uint8_t>(g0[i]),
                        bb = static_cast<uint8_t>(b0[i]);
                // Greys skip the trip through HSV and are expected back unchanged, so SaturateRun
                // has to leave them alone whatever the change is.
                if (!(rr == gg && gg == bb)) {
                    float h, sat, v;
                    RGB2HSV(rr, gg, bb, &h, &sat, &v);
                    HSV2RGB(h, sat + change, v, &rr, &gg, &bb);
                }
                // The run's values are compared as full integers. A result of 256 or -1 would
                // count as a mismatch here, whereas narrowing it to a byte first could hide it.
                if (r[i] != rr || g[i] != gg || b[i] != bb) {
                    // Mismatches are counted and the first colour is remembered, so a broken step
                    // gives one message per level and not one for each of up to 16 million
                    // colours.
                    if (mismatches++ == 0)
                        firstBad = static_cast<uint32_t>(r0[i] << 16 | g0[i] << 8 | b0[i]);
                }
            }
        }
        EXPECT_EQ(mismatches, 0) << "level " << int(level) << ", first colour 0x" << std::hex << firstBad;
    }
}

// Every screen, at every column the band can start in.
TEST_P(FastPath, ScreeningMatchesTheReferenceForEveryScreen)
{
    std::mt19937 rng(17);
    for (int isColor : {0, 1})
        for (int plane = 0; plane < 4; ++plane)
            for (int res : {600, 1200})
                for (int bits : {1, 2})
                    for (int cls = 0; cls < 4; ++cls) {
                        const CMS_SCREEN s = GDI1getditherthresh(isColor, plane, res, bits, cls);
                        // A screen of width 0 would skip the offset loop below and let the
                        // combination pass without a comparison.
                        ASSERT_NE(s.width, 0);
                        const int width = 200, height = 3;
                        Bytes contone(static_cast<size_t>(width) * height);
                        for (auto& v : contone)
                            v = static_cast<uint8_t>(rng());
                        const int bpl = width * bits / 8;
                        // Offsets go up in sevens, and as 7 shares no factor with 8, eight
                        // successive starts meet each remainder of 8. A screen 88 wide gets 13
                        // starts, 0 to 84. The start row moves along at three times the column.
                        for (int xOff = 0; xOff < s.width; xOff += 7) {
                            Bytes fast(static_cast<size_t>(bpl) * height, 0), ref(static_cast<size_t>(bpl) * height, 0);
                            ScreenPlane(contone.data(), width, height, xOff, xOff * 3, s, fast.data(), bpl);
                            ScreenPlane_Reference(contone.data(), width, height, xOff, xOff * 3, s, ref.data(), bpl);
                            ASSERT_EQ(firstDifference(fast, ref), -1)
                                << "colour " << isColor << " plane " << plane << " " << res << " dpi " << bits
                                << " bits class " << cls << " xOffset " << xOff;
                        }
                    }
}

// The name generator turns the flag into the end of the test name: false runs as Vector, true as
// Portable.
INSTANTIATE_TEST_SUITE_P(VectorAndPortable, FastPath, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Portable" : "Vector"; });

}  // namespace
