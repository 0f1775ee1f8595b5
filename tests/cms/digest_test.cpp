// The library's output for a fixed set of bands against digests recorded on
// amd64: every architecture has to produce the same bytes. The cases lean on
// the settings that go through floating point (contrast, saturation,
// lightness and colour balance), where a fused multiply-add or extended
// precision would move a table entry.
//
// MARVEK_PRINT_BAND_DIGESTS=1 prints the table of digests instead.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "cms_host.h"

using cmstest::Call;
using cmstest::Library;

namespace {

// FNV-1a, 64 bits.
uint64_t digest(const std::vector<uint8_t>& bytes)
{
    uint64_t h = 0xcbf29ce484222325u;
    for (uint8_t b : bytes) {
        h ^= b;
        h *= 0x100000001b3u;
    }
    return h;
}

// Sweeps through the colour cube with a little noise, so that every table
// region is read; fixed generator so the band is the same everywhere.
void fillBand(Call& c)
{
    uint32_t s = 0x2545F491u;
    const int w = c.input.width, h = c.input.height;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            s ^= s << 13;
            s ^= s >> 17;
            s ^= s << 5;
            const int noise = static_cast<int>(s & 15) - 8;
            auto clip = [](int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
            const uint8_t r = clip(x * 255 / (w - 1) + noise);
            const uint8_t g = clip((y * 255 / (h - 1) + x) % 256 + noise);
            const uint8_t b = clip(255 - (x + 3 * y) % 256 + noise);
            if (c.input.isGray)
                c.image[static_cast<size_t>(y) * c.input.bytesPerLine + x] =
                    static_cast<uint8_t>((r * 3 + g * 6 + b) / 10);
            else
                c.setRgb(x, y, r, g, b);
        }
}

struct BandCase {
    const char* name;
    uint8_t colorMode;
    uint8_t resolution;
    uint8_t depthExp;
    // cyan, magenta, yellow, black, contrast, saturation, lightness
    uint8_t levels[7];
    bool kOnly;
    bool curves;  // a valid calibration block instead of the defaults
    uint64_t expected;
};

const BandCase kCases[] = {
    {"host default", 0, 0, 1, {0, 0, 0, 0, 0, 0, 0}, false, false, 0xbe851ca9ac302318},
    {"every level 3", 0, 0, 1, {3, 3, 3, 3, 3, 3, 3}, false, false, 0x3a69f15db2da3149},
    {"contrast 1", 0, 0, 1, {0, 0, 0, 0, 1, 0, 0}, false, false, 0x826921d12846abf1},
    {"contrast 5", 0, 0, 1, {0, 0, 0, 0, 5, 0, 0}, false, false, 0x87e0a7b34f783146},
    {"saturation 1", 0, 0, 1, {0, 0, 0, 0, 0, 1, 0}, false, false, 0xb9e37895c2a33e0c},
    {"saturation 2", 0, 0, 1, {0, 0, 0, 0, 0, 2, 0}, false, false, 0xcad866039d15edf4},
    {"saturation 4", 0, 0, 1, {0, 0, 0, 0, 0, 4, 0}, false, false, 0x8a621df1cd6a35c7},
    {"saturation 5", 0, 0, 1, {0, 0, 0, 0, 0, 5, 0}, false, false, 0x49f40f7e8caebb37},
    {"lightness 1", 0, 0, 1, {0, 0, 0, 0, 0, 0, 1}, false, false, 0x0c688f6052a76387},
    {"lightness 5", 0, 0, 1, {0, 0, 0, 0, 0, 0, 5}, false, false, 0x18f55f305ce719a4},
    {"colour balance", 0, 0, 1, {1, 5, 2, 4, 0, 0, 0}, false, false, 0x829560085028cb42},
    {"all levels mixed", 0, 0, 1, {2, 4, 1, 5, 4, 2, 2}, false, false, 0xf9b7170fddab43c0},
    {"black by K only", 0, 0, 1, {0, 0, 0, 0, 2, 4, 0}, true, false, 0x9c0b87b69e23e586},
    {"1200 dpi", 0, 1, 1, {0, 0, 0, 0, 2, 4, 0}, false, false, 0xee2e577cd77ab13b},
    {"1 bit", 0, 0, 0, {0, 0, 0, 0, 4, 5, 1}, false, false, 0xe32c533af5896b34},
    {"calibrated", 0, 0, 1, {0, 0, 0, 0, 1, 1, 4}, false, true, 0xe84389365e4ee412},
    {"mode 3", 3, 0, 1, {0, 0, 0, 2, 5, 0, 4}, false, false, 0x342eb78d19bbbad6},
    {"mode 4", 4, 0, 1, {0, 0, 0, 0, 4, 2, 2}, false, false, 0xd6ca68ef969ca6e0},
    {"mode 1 grey", 1, 0, 1, {5, 1, 4, 2, 1, 0, 5}, false, false, 0x3f31197cbb87b096},
    {"mode 2 grey", 2, 0, 1, {0, 0, 0, 1, 5, 0, 1}, false, false, 0x642ec2814e5ae614},
};

Call callFor(const BandCase& bc)
{
    const bool grey = bc.colorMode == 1 || bc.colorMode == 2;
    Call c(!grey, 256, 48);
    c.input.colorMode = bc.colorMode;
    c.input.xOffset = 40;
    c.input.yOffset = 7;
    c.settings.resolution = bc.resolution;
    c.settings.depthExp = bc.depthExp;
    c.settings.blackByKOnly = bc.kOnly ? 1 : 0;
    uint8_t* levels[] = {&c.settings.cyanLevel,     &c.settings.magentaLevel,  &c.settings.yellowLevel,
                         &c.settings.blackLevel,    &c.settings.contrastLevel, &c.settings.saturationLevel,
                         &c.settings.lightnessLevel};
    for (int i = 0; i < 7; ++i)
        *levels[i] = bc.levels[i];
    c.output.colorFormat = bc.colorMode != 0 ? 1 : 0;
    if (bc.curves)
        c.curves = cmstest::uniformBlock([](int i) { return i < 255 ? i * 7 / 8 + 16 : 255; });
    fillBand(c);
    c.sizeBuffer();
    return c;
}

}  // namespace

TEST(VireoDigests, BandsComeOutAsRecorded)
{
    const bool print = std::getenv("MARVEK_PRINT_BAND_DIGESTS") != nullptr;
    for (const BandCase& bc : kCases) {
        // A fresh load each time: a calibrated case must not leave its
        // curves to the cases after it.
        Library lib;
        Call c = callFor(bc);
        ASSERT_EQ(c.run(lib.main()), 0) << bc.name;
        const uint64_t d = digest(c.buffer);
        if (print)
            std::printf("    %-20s 0x%016" PRIx64 "\n", bc.name, d);
        else
            EXPECT_EQ(d, bc.expected) << bc.name;
    }
}
