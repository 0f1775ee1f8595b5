// marvek_compress against JBIG-KIT: its output, behind the BIH that the band
// record describes, must decode to the same bitmap, fed whole and byte by
// byte, and must equal JBIG-KIT's own stripe data for the same configuration.
#include <gtest/gtest.h>

#include "jbig_oracle.h"

using namespace jbigtest;

namespace {

struct Case {
    const char* name;
    Bitmap bm;
    uint32_t stripe_lines;
};

std::vector<Case> cases()
{
    std::vector<Case> c;
    c.push_back({"all_zero", blank(64, 20), 8});
    c.push_back({"all_ones", blank(128, 40, 0xFF), 40});
    c.push_back({"random_half", random_dots(256, 100, 50, 1), 100});
    c.push_back({"random_sparse", random_dots(200, 90, 3, 2), 32});
    c.push_back({"text_like", text_like(640, 160, 3), 64});
    c.push_back({"one_byte_wide", random_dots(8, 200, 30, 4), 50});
    c.push_back({"stripes_short_last", text_like(96, 70, 5), 16});  // 4 × 16 + 6
    c.push_back({"stripe_over_4096_bytes", random_dots(512, 600, 50, 6), 600});
    c.push_back({"carries", random_dots(128, 256, 25, 16), 256});  // 4 into held-back 0xFF
    c.push_back({"blank_one_line_stripes", blank(64, 5), 1});
    // Lines repeated across a stripe boundary, then a blank line after black.
    Bitmap rep = text_like(64, 48, 8);
    for (uint32_t y = 15; y < 20; ++y)
        std::copy_n(rep.line(14), rep.bpl(), rep.line(y));
    std::fill_n(rep.line(40), rep.bpl(), 0);
    c.push_back({"repeated_lines_across_stripes", rep, 16});
    return c;
}

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class RoundTrip : public testing::TestWithParam<Case> {};

TEST_P(RoundTrip, JbigKitDecodesTheBitmapWholeAndByteByByte)
{
    const Case& tc = GetParam();
    const Output out = marvek(tc.bm, tc.stripe_lines);
    ASSERT_EQ(out.result, 1);
    Bytes bie = bih(tc.bm.width, tc.bm.height, tc.stripe_lines);
    const Bytes coded = out.bytes();
    bie.insert(bie.end(), coded.begin(), coded.end());
    for (bool bytewise : {false, true}) {
        SCOPED_TRACE(bytewise ? "byte by byte" : "whole");
        uint32_t w = 0, h = 0;
        std::string error;
        const auto image = jbigkit_decode(bie, bytewise, &w, &h, &error);
        ASSERT_TRUE(image) << error;
        EXPECT_EQ(w, tc.bm.width);
        EXPECT_EQ(h, tc.bm.height);
        EXPECT_TRUE(*image == tc.bm.data) << "decoded bitmap differs";
    }
}

TEST_P(RoundTrip, StripesEqualJbigKitsAndEndInSdnorm)
{
    const Case& tc = GetParam();
    const Bytes coded = marvek(tc.bm, tc.stripe_lines).bytes();
    const Bytes reference = jbigkit_encode(tc.bm, tc.stripe_lines);
    // JBIG-KIT writes the same BIH the band record describes ...
    ASSERT_GE(reference.size(), 20u);
    EXPECT_EQ(Bytes(reference.begin(), reference.begin() + 20), bih(tc.bm.width, tc.bm.height, tc.stripe_lines));
    // ... and, with no adaptive-template moves, the same stripe data.  No
    // bitmap has shown a difference.  The one place where one could arise is
    // coded data ending in zeros that fill more than the last two blocks: the
    // coder drops them all, as JBIG-KIT does, rather than only those in the
    // last two blocks (Procedures.TrailingZerosGoEvenWhenTheyFillSeveralBlocks).
    EXPECT_TRUE(Bytes(reference.begin() + 20, reference.end()) == coded)
        << "coded " << coded.size() << " bytes, JBIG-KIT " << reference.size() - 20;

    // One ESC SDNORM per stripe, and inside PSCD every 0xFF is stuffed.
    const uint32_t stripes = (tc.bm.height + tc.stripe_lines - 1) / tc.stripe_lines;
    uint32_t markers = 0;
    for (size_t i = 0; i < coded.size(); ++i) {
        if (coded[i] != 0xFF)
            continue;
        ASSERT_LT(i + 1, coded.size()) << "0xFF at the very end";
        if (coded[i + 1] == 0x02) {
            ++markers;
        } else {
            ASSERT_EQ(coded[i + 1], 0x00) << "unstuffed 0xFF at " << i;
        }
        ++i;
    }
    EXPECT_EQ(markers, stripes);
    EXPECT_EQ(coded.end()[-2], 0xFF);
    EXPECT_EQ(coded.end()[-1], 0x02);
}

INSTANTIATE_TEST_SUITE_P(Bitmaps, RoundTrip, testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Compress, BlankStripesAreExactlyEscSdnorm)
{
    for (uint32_t width : {8u, 64u, 1000u}) {
        for (uint32_t stripe_lines : {2u, 7u, 256u}) {
            const Bitmap bm = blank(width, 20, 0);
            const Output out = marvek(bm, stripe_lines);
            ASSERT_EQ(out.result, 1);
            Bytes expected;
            for (uint32_t s = 0; s < (20 + stripe_lines - 1) / stripe_lines; ++s)
                expected.insert(expected.end(), {0xFF, 0x02});
            EXPECT_EQ(out.bytes(), expected) << width << " bits, " << stripe_lines << " lines per stripe";
            EXPECT_EQ(out.blocks.size(), (20 + stripe_lines - 1) / stripe_lines);  // one block each
        }
    }
}

TEST(Compress, BlankOneLineStripesCodeTheTypicalPredictionLps)
{
    // The second line of a blank image is typical after a typical line: its
    // TP decision is 1, the LPS of fresh statistics.  Inside one stripe that
    // LPS leaves C at zero (A < LSZ, no exchange); at the start of a stripe,
    // with A = 0x10000, it does not, and T.82 puts one byte C0 before the
    // marker.  So blank stripes are only FF 02 from two lines per stripe on
    // (JBIG-KIT codes the same, see the blank_one_line_stripes round trip).
    const Output out = marvek(blank(64, 5), 1);
    ASSERT_EQ(out.result, 1);
    EXPECT_EQ(out.bytes(), (Bytes{0xFF, 0x02, 0xC0, 0xFF, 0x02, 0xFF, 0x02, 0xFF, 0x02, 0xFF, 0x02}));
}

TEST(Compress, LongStripeComesInFullBlocksInOrder)
{
    const Bitmap bm = random_dots(512, 600, 50, 6);
    const Output out = marvek(bm, 600);
    ASSERT_EQ(out.result, 1);
    ASSERT_GE(out.blocks.size(), 3u);
    for (size_t i = 0; i + 1 < out.blocks.size(); ++i)
        EXPECT_EQ(out.blocks[i].size(), 4096u) << i;
    EXPECT_GT(out.blocks.back().size(), 0u);
    EXPECT_LE(out.blocks.back().size(), 4096u);
}

}  // namespace
