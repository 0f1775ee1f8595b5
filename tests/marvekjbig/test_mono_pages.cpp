// marvek_compress_bie against JBIG-KIT driven the way the mono filter drives
// it, on mono pages, for the configurations without resolution layers
// (platform Z: a JBIG image per 256-line band, L0 = the band's height;
// platform M: one image per page, L0 256, DPON; platform C: one image per
// page, three-line template, L0 768, AT window 8): the whole images, header
// and ATMOVE markers included, must be the same bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

extern "C" {
#include <jbig.h>
}

#include "jbig_oracle.h"
#include "marvekjbig/jbig.h"

using namespace jbigtest;

namespace {

void append(unsigned char* d, size_t len, void* ctx)
{
    Bytes* out = static_cast<Bytes*>(ctx);
    out->insert(out->end(), d, d + len);
}

struct Config {
    const char* platform;
    int dl;  // handed to jbg_enc_lrange
    unsigned char order, options;
    uint32_t bandLines;  // 0: the page is one image
    uint32_t l0;         // 0: the band's height
    unsigned char mx = 0;
};

const Config kZ = {"Z", 255, 0x03, 0x58, 256, 0};
const Config kM = {"M", 0, 0x03, 0x5C, 0, 256};
const Config kC = {"C", 0, 0x00, 0x08, 0, 768, 8};

// The mono filter's call sequence into JBIG-KIT for one image.
Bytes jbigkitImage(const Config& c, unsigned char* data, uint32_t width, uint32_t height, uint32_t l0)
{
    Bytes out;
    unsigned char* planes[1] = {data};
    jbg_enc_state s;
    jbg_enc_init(&s, width, height, 1, planes, append, &out);
    jbg_enc_layers(&s, 0);
    jbg_enc_lrange(&s, c.dl, -1);
    jbg_enc_options(&s, c.order, c.options, l0, c.mx, 0);
    jbg_enc_out(&s);
    jbg_enc_free(&s);
    return out;
}

Bytes marvekImage(const Config& c, const unsigned char* data, uint32_t width, uint32_t height, uint32_t l0)
{
    Bytes out;
    EXPECT_EQ(
        marvek_compress_bie(static_cast<int32_t>(width), height, l0, c.order, c.options, c.mx, data, &out, append), 1);
    return out;
}

// Each image of the page, coded by both; false at the first difference.
// Returns JBIG-KIT's images.
std::vector<Bytes> comparePage(const Config& c, Bitmap page, const std::string& what)
{
    std::vector<Bytes> images;
    const uint32_t band = c.bandLines ? c.bandLines : page.height;
    for (uint32_t y0 = 0; y0 < page.height; y0 += band) {
        const uint32_t h = std::min(band, page.height - y0);
        const uint32_t l0 = c.l0 ? c.l0 : h;
        unsigned char* data = page.line(y0);
        const Bytes theirs = jbigkitImage(c, data, page.width, h, l0);
        const Bytes ours = marvekImage(c, data, page.width, h, l0);
        EXPECT_EQ(ours, theirs) << "platform " << c.platform << ", " << what << ", image at line " << y0 << " ("
                                << ours.size() << " against " << theirs.size() << " bytes)";
        images.push_back(theirs);
    }
    EXPECT_EQ(images.size(), (page.height + band - 1) / band);
    return images;
}

// A grey ramp and rings through an ordered dither: a photo on a mono page.
Bitmap ditheredPhoto(uint32_t width, uint32_t height)
{
    static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    Bitmap bm = blank(width, height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const double d = std::hypot(double(x) - width / 2.0, double(y) - height / 3.0);
            const double v = 0.5 + 0.3 * std::cos(d / 40.0) * (double(x) / width) + 0.2 * double(y) / height;
            if (v * 16 > bayer[y % 4][x % 4] + 0.5)
                bm.line(y)[x / 8] |= 0x80 >> (x % 8);
        }
    return bm;
}

TEST(MonoPages, PlatformsZAndMGiveJbigKitsBytes)
{
    struct Page {
        std::string name;
        Bitmap bitmap;
    };
    // A4 width at 600 dpi, a custom width (a multiple of 32), a 2-bit page
    // coded twice as wide, and the narrowest line; heights that leave a short
    // last band and that fill whole bands.
    const Page pages[] = {
        {"text, A4 width", text_like(4960, 600, 1)},     {"blank, A4 width", blank(4960, 300)},
        {"black, custom width", blank(2048, 257, 0xFF)}, {"random dots, custom width", random_dots(2048, 513, 20, 2)},
        {"dithered photo", ditheredPhoto(1536, 520)},    {"2-bit page", random_dots(2 * 2496, 130, 3, 3)},
        {"one byte wide", random_dots(8, 700, 40, 4)},
    };
    for (const Config& c : {kZ, kM})
        for (const Page& p : pages)
            comparePage(c, p.bitmap, p.name);
}

// The ATMOVE markers of a one-plane, one-layer BIE: (line in the stripe, tx)
// with the stripe's index.  Inside PSCD every 0xFF is followed by STUFF, so
// the markers are found by walking the escapes.
struct AtMove {
    uint32_t stripe, line;
    int tx;
};
std::vector<AtMove> atMoves(const Bytes& bie)
{
    std::vector<AtMove> moves;
    uint32_t stripe = 0;
    for (size_t i = 20; i + 1 < bie.size(); ++i) {
        if (bie[i] != 0xFF)
            continue;
        if (bie[i + 1] == 0x02) {
            ++stripe;
        } else if (bie[i + 1] == 0x06) {
            EXPECT_LE(i + 8, bie.size());
            if (i + 8 > bie.size())
                break;
            const uint32_t line =
                uint32_t(bie[i + 2]) << 24 | uint32_t(bie[i + 3]) << 16 | uint32_t(bie[i + 4]) << 8 | bie[i + 5];
            moves.push_back({stripe, line, bie[i + 6]});
            i += 6;
        } else {
            EXPECT_EQ(bie[i + 1], 0x00) << "unexpected marker at byte " << i;
        }
        ++i;
    }
    return moves;
}

// Lines of a pattern repeating every period[s] dots, shifted by one dot from
// line to line (so that no line is typical and the dot above to the right
// tells little), the period changing every `stripe` lines; a period of 0
// gives text there.  Each stripe's best AT offset is its period.
Bitmap periodicStripes(uint32_t width, uint32_t height, uint32_t stripe, std::vector<unsigned> periods)
{
    Bitmap bm = blank(width, height);
    const Bitmap text = text_like(width, height, 7);
    for (uint32_t y = 0; y < height; ++y) {
        const unsigned period = periods[(y / stripe) % periods.size()];
        if (period == 0) {
            std::copy(text.data.begin() + y * bm.bpl(), text.data.begin() + (y + 1) * bm.bpl(), bm.line(y));
            continue;
        }
        for (uint32_t x = 0; x < width; ++x)
            if ((x + y) % period < period / 2)
                bm.line(y)[x / 8] |= 0x80 >> (x % 8);
    }
    return bm;
}

// Platform C: three-line template and AT moves, many stripes.  Every case
// must be JBIG-KIT's bytes; the cases meant to move the AT pixel must show
// that JBIG-KIT moved it, else they would not test the move.
TEST(MonoPages, PlatformCGivesJbigKitsBytes)
{
    struct Case {
        std::string name;
        Config config;
        Bitmap bitmap;
        bool moves;  // JBIG-KIT is expected to move the AT pixel
    };
    auto with = [](Config c, uint32_t l0, unsigned char mx = 8, unsigned char options = 0x08,
                   unsigned char order = 0x00) {
        c.l0 = l0;
        c.mx = mx;
        c.options = options;
        c.order = order;
        return c;
    };
    const Case cases[] = {
        {"text, A4 width, 3 stripes", kC, text_like(4960, 1700, 1), false},
        {"dithered photo, 3 stripes", kC, ditheredPhoto(1536, 1600), true},
        {"blank", kC, blank(4960, 800), false},
        {"black", kC, blank(2048, 800, 0xFF), false},
        {"random dots", kC, random_dots(2048, 900, 20, 2), false},
        // The AT pixel moves in one stripe, moves again in the next (the test
        // then weighs the count at the current offset), and back to text.
        {"periods 4, 6, 3, text, 8, 5", with(kC, 100), periodicStripes(1024, 600, 100, {4, 6, 3, 0, 8, 5}), true},
        {"period 7 from the first stripe, short stripes", with(kC, 40), periodicStripes(512, 200, 40, {7}), true},
        // A line counts width - mx - 2 dots: 2046 here, so the decision waits
        // for the second coded line; 2054 with 8 more dots decides after one.
        {"decision after two lines", with(kC, 64), periodicStripes(2056, 256, 64, {6, 4}), true},
        {"decision after one line", with(kC, 64), periodicStripes(2064, 256, 64, {6, 4}), true},
        // 16 dots wide with a window of 6 counts 8 dots a line: 2048 after
        // 256 lines, which is not yet more than 2048.
        {"2048 dots counted", with(kC, 1024, 6), periodicStripes(16, 600, 600, {4}), true},
        {"narrow, one byte", with(kC, 50), periodicStripes(8, 300, 50, {4, 6}), false},
        {"narrow, odd byte count", with(kC, 200), periodicStripes(104, 600, 200, {4, 3, 0}), true},
        {"two-line stripes", with(kC, 2), periodicStripes(256, 40, 20, {4}), false},
        {"one line", kC, random_dots(512, 1, 30, 3), false},
        {"two lines", with(kC, 1u << 20), random_dots(512, 2, 30, 4), false},
        // One offset to weigh is no choice: a window of 3 never moves.
        {"AT window 3", with(kC, 100, 3), periodicStripes(1024, 300, 100, {3, 6}), false},
        {"AT window 4", with(kC, 100, 4), periodicStripes(1024, 300, 100, {3, 4}), true},
        {"AT window 5, TPDON, DPON", with(kC, 100, 5, 0x1C, 0x03), periodicStripes(1024, 300, 100, {5, 4}), true},
        {"no AT window", with(kC, 128, 0, 0x08, 0x02), periodicStripes(1024, 300, 100, {4, 6}), false},
        {"AT window 2 is none", with(kC, 128, 2), periodicStripes(1024, 300, 100, {4}), false},
        {"two lines, AT window 4 is none", with(kM, 256, 4), text_like(1024, 300, 5), false},
        {"order SMID alone", with(kC, 128, 8, 0x08, 0x01), periodicStripes(512, 300, 100, {4}), true},
        {"all order bits", with(kC, 128, 8, 0x08, 0x0F), periodicStripes(512, 300, 100, {4}), true},
    };
    for (const Case& c : cases) {
        const std::vector<Bytes> images = comparePage(c.config, c.bitmap, c.name);
        bool moved = false;
        for (const Bytes& image : images)
            moved |= !atMoves(image).empty();
        if (c.moves) {
            EXPECT_TRUE(moved) << c.name << ": JBIG-KIT did not move the AT pixel";
        }
    }
    // The first case of moves: one per stripe where the period changes, at
    // the stripe's second line (the first codes more than 2048 dots).
    const std::vector<AtMove> moves = atMoves(comparePage(cases[5].config, cases[5].bitmap, cases[5].name).front());
    ASSERT_GE(moves.size(), 3u);
    EXPECT_EQ(moves[0].stripe, 0u);
    EXPECT_EQ(moves[0].tx, 4);
    EXPECT_EQ(moves[1].stripe, 1u);
    EXPECT_EQ(moves[1].tx, 6);
}

TEST(MonoPages, HeaderCarriesTheCallersFields)
{
    const Bitmap bm = random_dots(64, 10, 30, 5);
    const Bytes out = marvekImage(kM, bm.data.data(), 64, 10, 256);
    ASSERT_GE(out.size(), 22u);
    const Bytes header(out.begin(), out.begin() + 20);
    EXPECT_EQ(header, (Bytes{0, 0, 1, 0, 0, 0, 0, 64, 0, 0, 0, 10, 0, 0, 1, 0, 0, 0, 0x03, 0x5C}));
    EXPECT_EQ(Bytes(out.begin() + 20, out.end()), marvek(bm, 256).bytes());
    const Bytes c = marvekImage(kC, bm.data.data(), 64, 10, 768);
    ASSERT_GE(c.size(), 22u);
    EXPECT_EQ(Bytes(c.begin(), c.begin() + 20),
              (Bytes{0, 0, 1, 0, 0, 0, 0, 64, 0, 0, 0, 10, 0, 0, 3, 0, 8, 0, 0x00, 0x08}));
}

// What the coder does not do (no typical prediction, variable length, AT
// moves with two lines or beyond its window) is refused rather than coded
// differently.
TEST(MonoPagesDeathTest, OptionsTheCoderCannotHonourAreRefused)
{
    unsigned char data[8] = {};
    Bytes out;
    EXPECT_DEATH(marvek_compress_bie(64, 1, 1, 0x00, 0x40, 0, data, &out, append),
                 "marvek_compress_bie.*options & 0x08");
    EXPECT_DEATH(marvek_compress_bie(64, 1, 1, 0x03, 0x78, 0, data, &out, append),
                 "marvek_compress_bie.*options & ~0x5C");
    EXPECT_DEATH(marvek_compress_bie(64, 1, 1, 0x10, 0x58, 0, data, &out, append),
                 "marvek_compress_bie.*order & ~0x0F");
    EXPECT_DEATH(marvek_compress_bie(-64, 1, 1, 0x03, 0x58, 0, data, &out, append), "marvek_compress_bie.*width > 0");
    EXPECT_DEATH(marvek_compress_bie(64, 1, 1, 0x03, 0x58, 8, data, &out, append),
                 "marvek_compress_bie.*mx == 0 \\|\\| three_line");
    EXPECT_DEATH(marvek_compress_bie(64, 1, 1, 0x00, 0x08, 9, data, &out, append), "marvek_compress_bie.*mx <= ");
}

}  // namespace
