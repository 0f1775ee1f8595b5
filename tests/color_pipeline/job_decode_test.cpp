// Colour jobs written by the stream library with the colour pipeline's pages
// and the colour filter's blank pages, read back by the stream decoder on
// every platform; and the blank-page coder's bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "gdi_decode.h"
#include "pipeline_test_util.h"
#include "stream_test_util.h"

using namespace pipeline_test;

namespace {

// The checksum of the last coded unit: one band on platform Z, a whole plane
// of `stripes` stripes elsewhere.
uint8_t BlankChecksum(int platform, int stripes)
{
    // Each blank stripe is the pair FF 02. Three stripes give FF 02 FF 02 FF 02 on platforms C and
    // M, while Z sums a single pair whatever the count.
    Bytes unit;
    for (int i = 0; i < (platform == GDI_PLATFORM_Z ? 1 : stripes); ++i)
        unit = unit + Bytes{0xFF, 0x02};
    return UnitChecksum(unit);
}

// Width and height are cut to 16 bits, so both must stay below 65536.
GDI_SEND_PAGE_PARAM BlankPage(uint32_t w, uint32_t h, bool colour)
{
    GDI_SEND_PAGE_PARAM p{};
    p.colorPlane = colour ? 3 : 0;
    p.colorDepth = 1;
    p.dataPacking = 4;
    p.compression = 0x20;
    p.whlImgW = uint16_t(w);
    p.whlImgH = uint16_t(h);
    return p;
}

struct BlankCase {
    int platform;
    bool colour;
};

// Test names may hold only letters, digits and underscores; this gives, for example, ZColour or
// MGrey.
std::string CaseName(const ::testing::TestParamInfo<BlankCase>& i)
{
    return std::string(i.param.platform == GDI_PLATFORM_C   ? "C"
                       : i.param.platform == GDI_PLATFORM_Z ? "Z"
                                                            : "M") +
           (i.param.colour ? "Colour" : "Grey");
}

class BlankPageCoder : public ::testing::TestWithParam<BlankCase> {};

// The expected bytes are built by hand for both layouts: platform Z puts a header before each
// plane of each band, while the others write bare stripes, plane after plane.
TEST_P(BlankPageCoder, CodesEveryBandOrStripeAsAnEmptyStripe)
{
    const auto [platform, colour] = GetParam();
    const uint32_t w = 200, h = 600;  // 256 + 256 + 88 lines
    GDI_SEND_PAGE_PARAM p = BlankPage(w, h, colour);
    JBIG_BIH bih = GetPageJbigParam(&p, platform);
    Bytes out = {0xAA};  // the coder appends
    uint8_t checksum = 0;
    long n = ColorBlankPageCoder(&p, &bih, out, platform, colour ? 1 : 0, &checksum);
    const int planes = colour ? 4 : 1;
    Bytes want = {0xAA};
    if (platform == GDI_PLATFORM_Z) {
        // A grey page takes just the first entry, so its one plane is numbered 3.
        const uint32_t kNumbers[4] = {3, 2, 1, 0};  // K, C, M, Y
        for (uint32_t y = 0; y < h; y += 256)
            for (int i = 0; i < planes; ++i) {
                const uint32_t m = std::min<uint32_t>(256, h - y);
                Bytes hdr = B({0x0B, 0x30, 0x1A, 0, 0, 1, 0}) + LE32b(w) + LE32b(m) + LE32b(m) + B({0, 0, 0x03, 0x58}) +
                            LE32b(2) + LE32b(2) + LE32b(0) + LE32b(y) + LE32b(kNumbers[i]) + LE32b(0);
                // The fields above add up to 47 bytes; their checksum is the 48th and does not
                // cover itself.
                hdr.push_back(CalcChecksum(hdr.data(), 47));
                want = want + hdr + B({0xFF, 0x02});
            }
    } else {
        // 600 lines make three stripes of up to 256, so a colour page is 4 * 3 pairs, or 24 bytes.
        for (int i = 0; i < planes * 3; ++i)
            want = want + B({0xFF, 0x02});
    }
    // The count covers only what was appended, not the 0xAA already there. In colour on Z that is
    // 12 units of 48 + 2 bytes, 600 in all.
    EXPECT_EQ(n, long(want.size() - 1));
    EXPECT_EQ(Hex(out), Hex(want));
    // Only the last coded unit counts, not the whole page.
    EXPECT_EQ(checksum, BlankChecksum(platform, 3));
}

INSTANTIATE_TEST_SUITE_P(Platforms, BlankPageCoder,
                         ::testing::Values(BlankCase{GDI_PLATFORM_C, true}, BlankCase{GDI_PLATFORM_C, false},
                                           BlankCase{GDI_PLATFORM_Z, true}, BlankCase{GDI_PLATFORM_Z, false},
                                           BlankCase{GDI_PLATFORM_M, true}, BlankCase{GDI_PLATFORM_M, false}),
                         CaseName);

TEST(BlankPageCoderInput, RefusesWhatItCannotCode)
{
    // 202 pixels of 2 bits are 404 bits, or 50.5 bytes.
    GDI_SEND_PAGE_PARAM p = BlankPage(202, 100, true);  // not whole bytes of 2-bit pixels
    Bytes out;
    EXPECT_EQ(ColorBlankPageCoder(&p, nullptr, out, GDI_PLATFORM_Z, 1), -1);
    p = BlankPage(200, 100, true);
    EXPECT_EQ(ColorBlankPageCoder(&p, nullptr, out, GDI_PLATFORM_UNKNOWN, 1), -1);
    EXPECT_EQ(ColorBlankPageCoder(nullptr, nullptr, out, GDI_PLATFORM_Z, 1), -1);
    // Refused calls must leave the output untouched, with no partial header.
    EXPECT_TRUE(out.empty());
}

// A job of a pipeline page (RGB or grey) and a blank page through the
// library's sequence functions, decoded by the stream reader.
class ColourJob : public ::testing::TestWithParam<BlankCase> {
protected:
    void SetUp() override
    {
        ResetStreamState("Marvek Rowan Series");
        gHazelSettings.vireoLibPath = VIREOLIB_PATH;
        // Keeps a printer that happens to be attached from changing the colours, so the library's
        // planes can be worked out separately.
        gHazelSettings.trcUsb = &kNoUsb;
    }
    void TearDown() override
    {
        gHazelSettings = HazelSettings{};
        // The test switches the global page coder for its blank page; without this, later tests in
        // the process would inherit that coder.
        gPageCoder = JbigkitPageCoder;
    }
};

TEST_P(ColourJob, DecodesToTheLibrarysPlanesAndABlankPage)
{
    // Plain copies: lambdas may not capture structured bindings before clang 16.
    const int platform = GetParam().platform;
    const bool colour = GetParam().colour;
    // 700 lines fall into stripes of 256, 256 and 188. That is the count of three given to
    // BlankChecksum below.
    Image im = MakeImage(96, 700, colour ? HAZEL_RGB : HAZEL_GREY, Photo);
    int sent = -1, blank = -1;
    // The stream functions write to standard output, which is captured here. Return codes are
    // carried out in sent and blank and checked afterwards, since a fatal assertion inside the
    // lambda would leave only the lambda.
    Bytes job = CaptureStdout([&] {
        GDI_START_DOC_PARAM doc{};
        doc.jobID = 7;
        doc.densityLevel = 2;
        Prnt_StartDoc(&doc, platform);
        for (int n = 1; n <= 2; ++n) {
            g_page = n;
            GDI_START_PAGE_PARAM sp{};
            sp.paperSize = 1;
            sp.resolutionX = sp.resolutionY = platform == GDI_PLATFORM_M ? 600 : 60;
            sp.copies = 1;
            sp.pageNum = uint16_t(n);
            sp.colorMode = colour ? 2 : 0;
            sp.densityLevel = 2;
            Prnt_StartPage(&sp, platform);
            if (n == 1) {
                GDI_COLOR_SEND_PAGE_PARAM p = PageParam(im);
                CMS_SETTINGS s = DefaultSettings();
                sent = Prnt_SendPage_Hazel(&p, platform, &s, im.colorType);
            } else {
                // Four 2-bit pixels to a byte: 96 * 700 / 4 = 16800 zero bytes a plane, and four
                // planes for colour.
                std::vector<unsigned char> zero(96 * 700 / 4 * (colour ? 4 : 1));
                GDI_SEND_PAGE_PARAM p = BlankPage(96, 700, colour);
                p.rasImgH = 768;
                p.sendImgBuf = zero.data();
                // Set only once page 1 has been sent, as that page has a picture to code.
                gPageCoder = ColorBlankPageCoderHook;
                blank = Prnt_SendPage(&p, platform);
            }
            GDI_END_PAGE_PARAM ep{};
            ep.page = n;
            ep.resolutionE = 600;
            ep.paperWidthE = 210;
            ep.densityE = 2;
            Prnt_EndPage(&ep, platform);
        }
        GDI_END_DOC_PARAM ed{2, 0};
        Prnt_EndDoc(&ed, platform);
    });
    ASSERT_EQ(sent, 1);
    ASSERT_EQ(blank, 1);
    // Page 2 was sent last, so the global checksum is that of its last blank unit.
    EXPECT_EQ(gImageChecksum, BlankChecksum(platform, 3));
    gdi_decode::Result r = gdi_decode::decode(job);
    ASSERT_TRUE(r.ok) << "offset " << r.error_offset << ": " << r.error;
    EXPECT_EQ(r.profile, gdi_decode::Profile::Colour);
    ASSERT_EQ(r.pages.size(), 2u);

    Library lib;
    Planes want;
    // The reference comes straight from the colour library with the same image and settings,
    // without passing through the stream code.
    ASSERT_TRUE(LibraryPlanes(lib, im, DefaultSettings(), want));
    for (const gdi_decode::Page& page : r.pages) {
        EXPECT_EQ(page.width, 96u);
        EXPECT_EQ(page.height, 700u);
        EXPECT_EQ(page.bpp, 2);
        EXPECT_EQ(page.colour, colour);
    }
    // Grey pages carry only plane 3, so the comparison starts there.
    for (int q = colour ? 0 : 3; q < 4; ++q) {
        EXPECT_TRUE(r.pages[0].planes[q] == want.plane[q]) << "plane " << q;
        // The expected size is taken from page 1, so the blank plane must be full length as well
        // as zero.
        EXPECT_TRUE(r.pages[1].planes[q] == Bytes(want.plane[q].size(), 0)) << "blank plane " << q;
    }
}

INSTANTIATE_TEST_SUITE_P(Platforms, ColourJob,
                         ::testing::Values(BlankCase{GDI_PLATFORM_C, true}, BlankCase{GDI_PLATFORM_Z, true},
                                           BlankCase{GDI_PLATFORM_M, true}, BlankCase{GDI_PLATFORM_Z, false},
                                           BlankCase{GDI_PLATFORM_M, false}),
                         CaseName);

}  // namespace
