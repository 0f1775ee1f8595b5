// The colour page pipeline with the real libVireoLib (loaded with dlopen) and
// the real coder; every coded band is decoded with JBIG-KIT and compared with
// what the library makes of the page when called directly.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>

#include "pipeline_test_util.h"
#include "stream_test_util.h"

using namespace pipeline_test;

namespace {

class ColorPipeline : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetStreamState("Marvek Rowan Series");
        gHazelSettings.vireoLibPath = VIREOLIB_PATH;
        gHazelSettings.trcUsb = &kNoUsb;
        gHazelSettings.maxWorkers = 0;
    }
    void TearDown() override { gHazelSettings = HazelSettings{}; }

    // Sends the page; returns what went to the device.
    static Bytes Send(Image& im, int& rc, uint32_t whlImgW = 0, CMS_SETTINGS settings = DefaultSettings())
    {
        GDI_COLOR_SEND_PAGE_PARAM p = PageParam(im, whlImgW);
        return CaptureStdout([&] { rc = Prnt_SendPage_Hazel(&p, GDI_PLATFORM_Z, &settings, im.colorType); });
    }
};

const Bytes kCoverage = {0x0B, 0x07, 0x19, 0x00, 0x00, 0x00, 0x3F};

struct PageCase {
    const char* name;
    uint32_t width, height;
    int colorType;
    uint8_t resolution;
    // Coded bands as (posVert, lines), in page order.
    std::vector<std::pair<uint32_t, uint32_t>> bands;
};

void PrintTo(const PageCase& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<std::pair<uint32_t, uint32_t>> Every256(uint32_t lines)
{
    std::vector<std::pair<uint32_t, uint32_t>> v;
    for (uint32_t y = 0; y < lines; y += 256)
        v.emplace_back(y, std::min<uint32_t>(256, lines - y));
    return v;
}

class PipelinePages : public ColorPipeline, public ::testing::WithParamInterface<PageCase> {};

TEST_P(PipelinePages, BandsDecodeToTheLibrarysPlanesInPageOrder)
{
    const PageCase& c = GetParam();
    Image im = MakeImage(c.width, c.height, c.colorType, Photo);
    const CMS_SETTINGS settings = DefaultSettings(c.resolution);
    int rc = -1;
    Bytes out = Send(im, rc, 0, settings);
    ASSERT_EQ(rc, 1);
    SentPage s = ParseSentPage(out);
    ASSERT_EQ(s.error, "");
    EXPECT_EQ(s.coverage, kCoverage);

    const bool colour = c.colorType != HAZEL_GREY;
    // Planes K, Y, M, C (plane numbers 3, 0, 1, 2) for each coded band.
    const std::vector<uint32_t> order = colour ? std::vector<uint32_t>{3, 0, 1, 2} : std::vector<uint32_t>{3};
    ASSERT_EQ(s.bands.size(), c.bands.size() * order.size());
    for (std::size_t i = 0; i < s.bands.size(); ++i) {
        const BandRecord& r = s.bands[i];
        const auto& want = c.bands[i / order.size()];
        SCOPED_TRACE("record " + std::to_string(i));
        EXPECT_EQ(r.posVert, want.first);
        EXPECT_EQ(r.lines, want.second);
        EXPECT_EQ(r.stripe, want.second);
        EXPECT_EQ(r.plane, order[i % order.size()]);
        EXPECT_EQ(r.width, c.width);
        EXPECT_EQ(Bytes(r.header.begin() + 3, r.header.begin() + 7), B({0, 0, 1, 0}));
        EXPECT_EQ(Bytes(r.header.begin() + 19, r.header.begin() + 23), B({0, 0, 0x03, 0x58}));
        EXPECT_EQ(Le32(&r.header[27]), r.size);  // padded size
        EXPECT_EQ(Le32(&r.header[31]), 0u);      // posHorz
        EXPECT_EQ(Le32(&r.header[43]), 0u);      // bitSlicePane
        EXPECT_EQ(r.header[47], CalcChecksum(r.header.data(), 47));
        ASSERT_GE(r.data.size(), 2u);
        EXPECT_EQ(r.data[r.data.size() - 2], 0xFF);
        EXPECT_EQ(r.data.back(), 0x02);
    }
    EXPECT_EQ(gImageChecksum, UnitChecksum(s.bands.back().data));

    Planes got, want;
    std::string why;
    ASSERT_TRUE(AssemblePlanes(s, c.width, c.height, colour, got, why)) << why;
    Library lib;
    ASSERT_TRUE(LibraryPlanes(lib, im, settings, want));
    for (int p = colour ? 0 : 3; p < 4; ++p)
        EXPECT_TRUE(got.plane[p] == want.plane[p]) << "plane " << p;
}

std::vector<std::pair<uint32_t, uint32_t>> Bands1537()
{
    auto v = Every256(1536);
    v.emplace_back(1536, 1);
    return v;
}

INSTANTIATE_TEST_SUITE_P(
    Pages, PipelinePages,
    ::testing::Values(
        // One page band, exactly.
        PageCase{"Rgb1536", 64, 1536, HAZEL_RGB, 0, Every256(1536)},
        // A second page band of one line: one slice of each kind, one coded band.
        PageCase{"Rgb1537", 96, 1537, HAZEL_RGB, 0, Bands1537()},
        // Slices 384, 384, 232 and 512, 488; coded bands 256, 256, 256, 232.
        PageCase{"Grey1000", 64, 1000, HAZEL_GREY, 0, {{0, 256}, {256, 256}, {512, 256}, {768, 232}}},
        PageCase{"Rgb1000", 32, 1000, HAZEL_RGB, 0, {{0, 256}, {256, 256}, {512, 256}, {768, 232}}},
        // Turned by 180 degrees: B, G, R.
        PageCase{"Bgr700", 32, 700, HAZEL_BGR, 0, Every256(700)},
        PageCase{"Rgb1200dpi", 48, 900, HAZEL_RGB, 1, Every256(900)},
        PageCase{"Grey3100", 16, 3100, HAZEL_GREY, 0, Every256(3100)}),
    [](const ::testing::TestParamInfo<PageCase>& i) { return std::string(i.param.name); });

TEST_F(ColorPipeline, WhitePageRecordsAreFiftyBytesOfBlankBands)
{
    for (int colorType : {HAZEL_RGB, HAZEL_GREY}) {
        SCOPED_TRACE(colorType);
        Image im = MakeImage(128, 600, colorType, [](uint32_t, uint32_t) {
            return std::array<uint8_t, 3>{255, 255, 255};
        });
        int rc = -1;
        Bytes out = Send(im, rc);
        ASSERT_EQ(rc, 1);
        SentPage s = ParseSentPage(out);
        ASSERT_EQ(s.error, "");
        EXPECT_EQ(s.coverage, kCoverage);
        EXPECT_EQ(s.raster, B({0x0B, 0x12, 0x0C, colorType ? 3 : 0, 0x25, 128, 0, 0x58, 0x02}) + Rep(8, 0) + B({0x3F}));
        ASSERT_EQ(s.bands.size(), 3u * (colorType ? 4 : 1));
        for (const BandRecord& r : s.bands) {
            EXPECT_EQ(r.size, 2u);
            EXPECT_EQ(r.data, B({0xFF, 0x02}));
        }
        EXPECT_EQ(out.size(), 25 + 50 * s.bands.size());
    }
}

TEST_F(ColorPipeline, RasterImageRecordOfAnA4Page)
{
    GDI_COLOR_SEND_PAGE_PARAM p{3, 1, 4, 0x20, 4800, 6780, 3 * 4800, nullptr};
    GDI_RASTER_IMAGE r;
    EXPECT_EQ(GetRasterImageCmdHazel(&p, &r), 1);
    EXPECT_EQ(RecBytes(r), B({0x0B, 0x12, 0x0C, 0x03, 0x25, 0xC0, 0x12, 0x7C, 0x1A}) + Rep(8, 0) + B({0x3F}));
}

// 2-bit mode: the planes are twice as wide as the page image's lines. The
// image is allocated to its exact size, so a read past it is caught by the
// address sanitizer build.
TEST_F(ColorPipeline, TwoBitModeRepeatsEverySourcePixelAndReadsNoFurther)
{
    for (int colorType : {HAZEL_RGB, HAZEL_GREY}) {
        SCOPED_TRACE(colorType);
        Image im = MakeImage(40, 500, colorType, Photo);
        im.bytes.shrink_to_fit();
        Image wide = MakeImage(80, 500, colorType, [](uint32_t x, uint32_t y) { return Photo(x / 2, y); });
        int rc = -1;
        Bytes out = Send(im, rc, 80, DefaultSettings(1));
        ASSERT_EQ(rc, 1);
        SentPage s = ParseSentPage(out);
        ASSERT_EQ(s.error, "");
        EXPECT_EQ(s.raster[5], 80);
        Planes got, want;
        std::string why;
        ASSERT_TRUE(AssemblePlanes(s, 80, 500, colorType != HAZEL_GREY, got, why)) << why;
        Library lib;
        ASSERT_TRUE(LibraryPlanes(lib, wide, DefaultSettings(1), want));
        EXPECT_TRUE(got.plane == want.plane);
    }
}

// A page taller than the library's largest offset still converts.
TEST_F(ColorPipeline, TallPageStaysWithinTheLibrarysOffsets)
{
    for (uint8_t resolution : {0, 1}) {
        Image im = MakeImage(16, 9000, HAZEL_GREY, Photo);
        int rc = -1;
        Bytes out = Send(im, rc, 0, DefaultSettings(resolution));
        EXPECT_EQ(rc, 1) << int(resolution);
        EXPECT_EQ(ParseSentPage(out).bands.size(), (9000u + 255) / 256);
    }
    CMS_SETTINGS s600 = DefaultSettings(0), s1200 = DefaultSettings(1);
    EXPECT_EQ(SliceYOffset(384, &s600), 384);
    EXPECT_EQ(SliceYOffset(8448 + 384, &s600), 384);
    EXPECT_EQ(SliceYOffset(8320 + 768, &s1200), 768);
}

struct FailCase {
    const char* name;
    const char* libPath;
    uint32_t width;
    const char* message;
};

void PrintTo(const FailCase& c, std::ostream* os)
{
    *os << c.name;
}

class PipelineFailures : public ColorPipeline, public ::testing::WithParamInterface<FailCase> {};

// The page fails after its two announcing records; nothing of a band is sent.
TEST_P(PipelineFailures, PageFailsAfterItsTwoRecords)
{
    const FailCase& c = GetParam();
    if (c.libPath)
        gHazelSettings.vireoLibPath = c.libPath;
    Image im = MakeImage(c.width, 400, HAZEL_RGB, Photo);
    int rc = -1;
    ::testing::internal::CaptureStderr();
    Bytes out = Send(im, rc);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, 0);
    ASSERT_EQ(out.size(), 25u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 7), kCoverage);
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    EXPECT_NE(err.find("ProcessImgDataByCMS failed!\n"), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(Cases, PipelineFailures,
                         ::testing::Values(FailCase{"MissingLibrary", "/nonexistent/libVireoLib.so", 64,
                                                    "dlopen(/nonexistent/libVireoLib.so, RTLD_LAZY) failed.\n"},
                                           FailCase{"LibraryWithoutEntry", "libm.so.6", 64,
                                                    "Can't find function required. dlsym error info:"},
                                           // The library refuses widths that are not a multiple of 8: both slices fail.
                                           FailCase{"LibraryRefusesTheSlices", nullptr, 12,
                                                    "Joined with thread 1, CMS result was -3\n"}),
                         [](const ::testing::TestParamInfo<FailCase>& i) { return std::string(i.param.name); });

TEST_F(ColorPipeline, FailedWriteFailsThePageWithTheErrorText)
{
    Image im = MakeImage(64, 300, HAZEL_RGB, Photo);
    GDI_COLOR_SEND_PAGE_PARAM p = PageParam(im);
    CMS_SETTINGS settings = DefaultSettings();
    int rc = -1;
    // Room for the two records and part of the first slice.
    CaptureStdoutLimited([&] { rc = Prnt_SendPage_Hazel(&p, GDI_PLATFORM_Z, &settings, HAZEL_RGB); }, 100);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(std::string(prntLastError).rfind("CompressAndSendImgData:: Send compressed data and cmd fail.  \n", 0),
              0u)
        << prntLastError;
}

}  // namespace

namespace {

// A compression worker that cannot code its slice (here the fourth, beyond the
// three buffer sets) fails the page band, and nothing of the band is sent.
TEST(CompressAndSend, FailingWorkerSendsNothingOfTheBand)
{
    ResetStreamState();
    const uint64_t width = 16, lines = 1600, B = width / 4;
    std::vector<unsigned char> planes(B * lines, 0x1B);
    int rc = -1;
    ::testing::internal::CaptureStderr();
    Bytes out = CaptureStdout([&] { rc = CompressAndSendImgData(0, planes.data(), width, lines, B, HAZEL_GREY); });
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(out.empty()) << out.size() << " bytes sent";
    EXPECT_NE(err.find("compression thread index is 4, now only support 3 compression threads at most!\n"),
              std::string::npos)
        << err;

    // The first three slices alone go through.
    out = CaptureStdout([&] { rc = CompressAndSendImgData(0, planes.data(), width, 1536, B, HAZEL_GREY); });
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(ParseSentPage(Bytes(25, 0) + out).bands.size(), 6u);
}

}  // namespace
