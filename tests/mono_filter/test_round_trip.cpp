// Raster pages written with libcups go through the built filter; the stream
// is decoded again with JBIG-KIT and every page must be the screened input.
#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <string>

#include "filter_harness.h"
#include "gdi_catalog.h"
#include "gdi_decode.h"

using namespace mono_test;

namespace {

// A model the mono filter lists in `group`, or one that is (or is not) Laurel.
std::string ModelOf(GDI_MODEL_GROUP group, bool laurel = false)
{
    // Takes the first entry in list order that meets each condition, so the model chosen may
    // change when the list does. The lookup through FindGdiModel at the end drops entries that the
    // filter itself could not find by name.
    for (size_t i = 0; i < gGdiModelCount; i++) {
        const GDI_MODEL_INFO& m = gGdiModels[i];
        // 20 is the length of the prefix, so whatever follows the series name is ignored.
        bool isLaurel = strncmp(m.modelName, "Marvek Laurel Series", 20) == 0;
        if (m.group == group && !m.color && isLaurel == laurel && FindGdiModel(m.modelName, false))
            return m.modelName;
    }
    // Empty means that no model fits; the test stops on it before building its cases.
    return "";
}

// One job and the page it should give. The platform comes either from platformText or, where that
// is empty, from the model's entry in the list.
struct RoundTrip {
    const char* name;
    std::string model;
    const char* platformText;  // "PlatForm" text of the PPD
    // The page is in points and the raster in pixels at dpi: 298 x 420 pt at 600 dpi gives 298 *
    // 600 / 72 = 2483 by 3500.
    unsigned pageW, pageH, dpi, rasterW, rasterH;
    const char* options;
    // The initialisers below give image width and height, then rotated, long edge feed, negative
    // and 1200 dpi flags, then the platform number: 1 for C, 2 for Z, 3 for M. The size is that of
    // the printed image, not of the raster, so an A6 raster 2483 wide becomes 2304 on C and 2272
    // on Z.
    Layout layout;
};

size_t DifferentBytes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    // Counts the positions that differ in the common part and adds the difference in length, so 0
    // means equal. {1, 2, 3} against {1, 9} gives 1 + 1 = 2. A count also keeps a failure from
    // dumping whole bitmaps.
    size_t n = 0;
    for (size_t i = 0; i < std::min(a.size(), b.size()); i++)
        n += a[i] != b[i];
    // The smaller size is taken from the larger because unsigned subtraction would wrap.
    return n + (a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
}

TEST(MonoRoundTrip, DecodedPagesAreTheScreenedInput)
{
    const std::string test = "Marvek Test Series";
    const std::string modelZ = ModelOf(GDI_GROUP_TEAK_SPRUCE);
    const std::string modelM = ModelOf(GDI_GROUP_UMBER_VETCH);
    const std::string laurel = ModelOf(GDI_GROUP_TEAK_SPRUCE, true);
    // An empty model name would still make a PPD, and the cases that rely on the model list would
    // then test something else.
    ASSERT_FALSE(modelZ.empty());
    ASSERT_FALSE(modelM.empty());
    ASSERT_FALSE(laurel.empty());

    // Laid out by hand: a case and its expectation on two lines.
    // clang-format off
    const RoundTrip cases[] = {
        // A6 rasters are wider and taller than the paper's image: centred and cut.
        {"platform C from the PPD text", test, "PLATFORM_C", 298, 420, 600, 2483, 3500, "",
         {2304, 3260, false, false, false, false, 1}},
        {"platform Z from the model list", modelZ, "", 298, 420, 600, 2483, 3500, "",
         {2272, 3260, false, false, false, false, 2}},
        {"platform M from the model list", modelM, "", 298, 420, 600, 2483, 3500, "",
         {2272, 3264, false, false, false, false, 3}},
        {"platform C at 1200 dpi", test, "PLATFORM_C", 298, 420, 1200, 4966, 7000, "DPI1200=true",
         {4608, 6520, false, false, false, true, 1}},
        {"platform M in 2-bit mode", modelM, "", 298, 420, 600, 2483, 3500, "DPI1200=true",
         {2272, 3264, false, false, false, true, 3}},
        {"negative print on Z", modelZ, "", 298, 420, 600, 2483, 3500, "NegativePrint=true",
         {2272, 3260, false, false, true, false, 2}},
        {"negative print on M", modelM, "", 298, 420, 600, 2483, 3500, "NegativePrint=true",
         {2272, 3264, false, false, true, false, 3}},
        {"rotated on C", test, "PLATFORM_C", 298, 420, 600, 2483, 3500, "ImageRotation=true",
         {2304, 3260, true, false, false, false, 1}},
        {"A5 fed long edge on Z", modelZ, "", 420, 595, 600, 3500, 4958, "FeedLongEdge=true",
         {3264, 4736, false, true, false, false, 2}},
        {"A5 fed long edge on M, rotated", modelM, "", 420, 595, 600, 3500, 4958,
         "FeedLongEdge=true ImageRotation=true", {3264, 4736, true, true, false, false, 3}},
        // A narrower and shorter raster: left-aligned on white.
        {"custom size on M", test, "PLATFORM_M", 300, 400, 600, 2400, 3000, "",
         {2528, 3336, false, false, false, false, 3}},
        {"custom size on Z", test, "platform_z", 300, 400, 600, 2500, 3333, "",
         {2528, 3336, false, false, false, false, 2}},
        {"Laurel screen on Z", laurel, "", 298, 420, 600, 2483, 3500, "",
         {2272, 3260, false, false, false, false, 2}},
        {"Laurel at 1200 dpi", laurel, "", 298, 420, 600, 2483, 3500, "DPI1200=true",
         {2272, 3260, false, false, false, true, 2}},
    };
    // clang-format on

    TempDir dir;
    // Inputs are all written first and the filter runs as one batch. cases, pages, runs and
    // results share their index, so exactly one entry must be added to pages and runs per case.
    std::vector<RunSpec> runs;
    std::vector<RasterPage> pages;
    int i = 0;
    for (const RoundTrip& c : cases) {
        std::string n = std::to_string(i++);
        PpdSpec ppd;
        ppd.modelName = c.model;
        ppd.platform = c.platformText;
        WritePpd(dir.file(n + ".ppd"), ppd);
        // i has already moved on, so files are numbered from 0 and patterns from 1. The page is
        // kept because the expected bitmap is computed from it after the runs.
        pages.push_back(PatternPage(c.pageW, c.pageH, c.rasterW, c.rasterH, c.dpi, i));
        WriteRaster(dir.file(n + ".ras"), {pages.back()});
        RunSpec run;
        run.args = {n, "tester", "round trip", "1", c.options};
        run.input = dir.file(n + ".ras");
        run.ppd = dir.file(n + ".ppd");
        runs.push_back(run);
    }
    std::vector<RunResult> results = RunFilters(runs);

    for (size_t k = 0; k < std::size(cases); k++) {
        const RoundTrip& c = cases[k];
        SCOPED_TRACE(c.name);
        const RunResult& r = results[k];
        // An ASSERT here ends the whole test, so later cases go unchecked once one fails.
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        EXPECT_NE(r.err.find("INFO: Ready to print."), std::string::npos);
        // The page accounting line: page 1, one copy.
        EXPECT_NE(r.err.find("PAGE: 1 1"), std::string::npos);

        gdi_decode::Result d = gdi_decode::decode(std::span<const uint8_t>(r.out));
        ASSERT_TRUE(d.ok) << d.error << " at " << d.error_offset;
        EXPECT_EQ(static_cast<int>(d.platform), c.layout.platform);
        ASSERT_EQ(d.pages.size(), 1u);

        // The table leaves the model out of the layout, so it is filled in on a copy; the expected
        // screen depends on it, as the Laurel cases show.
        Layout layout = c.layout;
        layout.model = c.model;
        unsigned w = 0, h = 0;
        // w and h are set by the call and are compared below, ahead of the pixels.
        std::vector<uint8_t> want = ExpectedBitmap(pages[k], layout, w, h);
        const gdi_decode::Page& got = d.pages[0];
        EXPECT_EQ(got.width, w);
        EXPECT_EQ(got.height, h);
        // Only platform M answers DPI1200 with two bits per pixel at an unchanged image size. C
        // doubles its size instead, from 2304 x 3260 to 4608 x 6520, and stays at one bit.
        EXPECT_EQ(got.bpp, c.layout.dpi1200 && c.layout.platform == 3 ? 2 : 1);
        const std::vector<uint8_t>& bits = got.planes[gdi_decode::PLANE_K];
        EXPECT_EQ(DifferentBytes(bits, want), 0u) << "of " << want.size() << " bytes";
    }
}

}  // namespace
