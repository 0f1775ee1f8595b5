// The colour filter's jobs, run whole in this process: raster files written
// with libcups, the real colour library and coder, the stream decoded again.
// The page the filter should have built from the raster is made here by the
// rules of its page loop and converted by the library directly; the decoded
// planes must equal it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "gdi_decode.h"
#include "pipeline_test_util.h"
#include "raster_job_in_process.h"
#include "rastertoMarvekColor.h"

using namespace pipeline_test;

namespace {

// 100 x 100 points is no paper of the tables: 833 x 833 raster pixels make an
// 864 x 840 page on the printer.
constexpr unsigned kPt = 100, kPx = 833, kW = 864, kH = 840;

// The header and the pixel data are separate so that a test can alter header fields after
// MakePage. Nothing ties the two together: a test that changes cupsBytesPerLine has to size bytes
// again itself, as HeadersItCannotPrintAreRefused does.
struct RasterPage {
    cups_page_header2_t header{};
    Bytes bytes;  // cupsBytesPerLine x lines (fewer lines cut the stream)
};

// A bytesPerLine of 0 means packed lines, width bytes for grey and 3 * width for RGB. The declared
// page size stays at kPt whatever width and height are given, so a raster can be wider or shorter
// than its page.
RasterPage MakePage(bool rgb, unsigned width, unsigned height, unsigned seed, unsigned bytesPerLine = 0)
{
    RasterPage p;
    cups_page_header2_t& h = p.header;
    h.HWResolution[0] = h.HWResolution[1] = 600;
    h.PageSize[0] = h.PageSize[1] = kPt;
    h.cupsPageSize[0] = h.cupsPageSize[1] = kPt;
    h.cupsWidth = width;
    h.cupsHeight = height;
    h.cupsBitsPerColor = 8;
    h.cupsBitsPerPixel = rgb ? 24 : 8;
    h.cupsNumColors = rgb ? 3 : 1;
    h.cupsBytesPerLine = bytesPerLine ? bytesPerLine : width * (rgb ? 3 : 1);
    h.cupsColorOrder = CUPS_ORDER_CHUNKED;
    h.cupsColorSpace = rgb ? CUPS_CSPACE_RGB : CUPS_CSPACE_W;
    h.NumCopies = 1;
    p.bytes.resize(size_t(h.cupsBytesPerLine) * height);
    for (unsigned y = 0; y < height; y++)
        for (unsigned x = 0; x < h.cupsBytesPerLine; x++)
            p.bytes[size_t(y) * h.cupsBytesPerLine + x] =
                uint8_t((x * 7 + y * 3 + seed * 50) % 256 ^ ((x / 64 + y / 64) % 2 ? 0x55 : 0));
    return p;
}

// cutLastAt is a byte count within the last page, not within the file, and 0 writes that page
// whole. Earlier pages are always written in full, because the reader would otherwise take the
// next page's header for missing pixels.
void WriteRaster(const std::string& path, const std::vector<RasterPage>& pages, size_t cutLastAt = 0)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    cups_raster_t* r = cupsRasterOpen(fd, CUPS_RASTER_WRITE);
    for (size_t i = 0; i < pages.size(); i++) {
        // The header is copied because libcups takes a non-const pointer while the pages here are
        // const.
        cups_page_header2_t h = pages[i].header;
        if (!cupsRasterWriteHeader2(r, &h))
            throw std::runtime_error("cupsRasterWriteHeader2");
        size_t n = pages[i].bytes.size();
        if (cutLastAt && i + 1 == pages.size())
            n = cutLastAt;
        cupsRasterWritePixels(r, const_cast<uint8_t*>(pages[i].bytes.data()), unsigned(n));
    }
    // Closing the raster stream does not close the descriptor it was opened on, so the descriptor
    // is closed separately, and after it.
    cupsRasterClose(r);
    close(fd);
}

// A PPD naming the platform by its text, as the catalogue's unknown models do.
std::string WritePpd(const std::string& path, const char* platform, const char* extra = "",
                     const std::string& model = "Marvek Colour Test")
{
    // The stream is a local object, so the file is flushed and closed by the time the caller
    // receives the path and can hand it to a job. The text in extra goes in unchanged between
    // other PPD lines, so it has to consist of whole lines ending in a newline.
    std::ofstream f(path);
    f << "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n*LanguageVersion: English\n"
         "*LanguageEncoding: ISOLatin1\n*PCFileName: \"COLTEST.PPD\"\n*Manufacturer: \"Marvek\"\n"
      << "*Product: \"(" << model << ")\"\n*ModelName: \"" << model << "\"\n"
      << "*NickName: \"" << model << "\"\n*ColorDevice: True\n*HWMargins: 0 0 0 0\n"
      << "*cupsIPPReason PlatForm/" << platform << ": \"\"\n"
      << "*cupsIPPReason SupportManualDuplex/TRUE: \"\"\n*cupsIPPReason MDuplex/Turn the sheets: \"\"\n"
      << extra
      << "*OpenUI *PageSize/Media Size: PickOne\n*DefaultPageSize: A4\n"
         "*PageSize A4/A4: \"<</PageSize[595 842]>>setpagedevice\"\n*CloseUI: *PageSize\n";
    return path;
}

const char* PlatformText(int platform)
{
    // A value that is neither C nor Z gives the text of platform M.
    return platform == GDI_PLATFORM_C ? "PLATFORM_C" : platform == GDI_PLATFORM_Z ? "PLATFORM_Z" : "PLATFORM_M";
}

// The page image the filter should build from a raster page: white, each
// line placed as the page loop places it.
Image ExpectedImage(const RasterPage& p, unsigned linesSent, unsigned width = kW, unsigned height = kH)
{
    // The page must hold at least linesSent lines of data, since lines are read from its bytes
    // without a further check.
    const cups_page_header2_t& h = p.header;
    // sRGB counts as RGB here; the remaining colour spaces are treated as one grey byte per pixel.
    const bool rgb = h.cupsColorSpace == CUPS_CSPACE_RGB || h.cupsColorSpace == CUPS_CSPACE_SRGB;
    Image im;
    im.width = width;
    im.height = height;
    im.colorType = rgb ? HAZEL_RGB : HAZEL_GREY;
    const size_t lineBytes = im.bytesPerLine();
    // Whatever the raster does not cover keeps this white. A full 833-pixel RGB page fills 2499 of
    // the 2592 bytes in a line and 833 of the 840 lines, leaving a white strip at the right and
    // seven white lines at the bottom.
    im.bytes.assign(lineBytes * height, 0xFF);
    // Wide lines are cut differently by colour. Grey is centred: a line of 868 bytes on an
    // 864-pixel page starts at source byte 2 and loses 2 at each end. RGB is kept from the left: a
    // line of 874 pixels, 2622 bytes, is copied up to byte 2592 and loses its last 10 pixels. A
    // line narrower than the page starts at the left edge in both cases.
    for (unsigned y = 0; y < std::min(linesSent, height); y++) {
        const uint8_t* src = p.bytes.data() + size_t(y) * h.cupsBytesPerLine;
        uint8_t* dst = im.bytes.data() + y * lineBytes;
        if (!rgb && width < h.cupsBytesPerLine)
            memcpy(dst, src + (h.cupsBytesPerLine - width) / 2, width);
        else
            memcpy(dst, src, std::min<size_t>(lineBytes, h.cupsBytesPerLine));
    }
    return im;
}

// Turned by 180 degrees: every line's bytes reversed, lines in reverse order.
Image Turned(Image im)
{
    // Reversing the whole buffer turns the picture in one step, but it also reverses the bytes
    // inside a pixel: R, G, B becomes B, G, R. The colour type is changed to match, or the library
    // would swap red and blue. Grey has one byte per pixel and keeps its type.
    std::reverse(im.bytes.begin(), im.bytes.end());
    if (im.colorType == HAZEL_RGB)
        im.colorType = HAZEL_BGR;
    return im;
}

// A quarter turn clockwise: source row i, column j lands in row j, column
// height - 1 - i; whole pixels move.
Image TurnedQuarter(const Image& im)
{
    // Any type other than grey has three bytes per pixel, which includes the BGR that Turned
    // leaves behind, so this function can follow Turned.
    const size_t px = im.colorType == HAZEL_GREY ? 1 : 3;
    // Starting from a copy gives the result the right buffer size and colour type; the turn then
    // overwrites all pixels. Lines are taken as packed without padding. In an image 3 wide and 2
    // high, the last pixel of row 0 (i = 0, j = 2) goes to row 2, column 1, which is pixel 5 of
    // the new image.
    Image out = im;
    out.width = im.height;
    out.height = im.width;
    for (size_t i = 0; i < im.height; i++)
        for (size_t j = 0; j < im.width; j++)
            memcpy(&out.bytes[(j * im.height + (im.height - 1 - i)) * px], &im.bytes[(i * im.width + j) * px], px);
    return out;
}

// The settings a plain job of the tests' custom page size should hand to the library. Tests that
// print another paper or resolution change single fields afterwards.
CMS_SETTINGS JobSettings()
{
    CMS_SETTINGS s = DefaultSettings();
    s.hostData = 0;  // a custom size has no paper code on Z and M
    return s;
}

// On a mismatch, why names the first plane that differs; on success it is left as it was.
bool PlanesEqual(const gdi_decode::Page& page, const Planes& expected, std::string& why)
{
    const bool colour = page.colour;
    // A grey page is compared by plane 3 alone, a colour page by all four.
    for (int q = colour ? 0 : 3; q < 4; q++) {
        if (page.planes[q] != expected.plane[q]) {
            why = "plane " + std::to_string(q) + " differs";
            return false;
        }
    }
    return true;
}

// Each test works in a fresh directory of its own, which holds the raster, the PPD and the job's
// temporary files. The jobs run in this process and read the global gHazelSettings, so SetUp fills
// it and TearDown puts it back before the next test.
class ColorFilter : public ::testing::Test {
protected:
    std::string dir;
    // Null unless a test sets it. Tests that compare two streams byte by byte set FixedClock, so
    // that both jobs are given the same time.
    time_t (*clock)() = nullptr;  // of the jobs Run prints
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X characters, so the template has to be a
        // writable array and not a string literal.
        char tmpl[] = "/tmp/marvek-colour-XXXXXX";
        dir = mkdtemp(tmpl);
        // The jobs get this subdirectory for their temporary files, apart from the raster and the
        // PPD, so a test can check that it is empty after a job.
        mkdir((dir + "/tmp").c_str(), 0700);
        gHazelSettings.vireoLibPath = VIREOLIB_PATH;
        gHazelSettings.trcUsb = &kNoUsb;
    }
    void TearDown() override
    {
        // A test may have pointed vireoLibPath elsewhere, as MissingLibraryFailsThePageNotTheRest
        // does; the reset keeps that from reaching later tests.
        gHazelSettings = HazelSettings{};
        std::string cmd = "rm -rf '" + dir + "'";
        if (std::system(cmd.c_str()) != 0)
            ADD_FAILURE() << "could not remove " << dir;
    }

    // Writes job.ppd anew for the platform on each call, and RunWithPpd does the same with
    // job.ras. A test may call this repeatedly, because the result carries the job's output in
    // memory and does not depend on these files.
    job_test::InProcessResult Run(int platform, const std::vector<RasterPage>& pages, const std::string& options,
                                  size_t cutLastAt = 0, const char* ppdExtra = "")
    {
        return RunWithPpd(WritePpd(dir + "/job.ppd", PlatformText(platform), ppdExtra), pages, options, cutLastAt);
    }
    job_test::InProcessResult RunWithPpd(const std::string& ppd, const std::vector<RasterPage>& pages,
                                         const std::string& options, size_t cutLastAt = 0)
    {
        WriteRaster(dir + "/job.ras", pages, cutLastAt);
        ColorPageProducer producer;
        // The five strings are the usual arguments of a CUPS filter: job id, user, title, copies
        // and options. Copies stays at 1 here; tests that want more set NumCopies in the page
        // header.
        job_test::InProcessRun run{{"3", "tester", "colour", "1", options}, dir + "/job.ras", ppd, dir + "/tmp"};
        run.clock = clock;
        return job_test::RunInProcess(producer, run);
    }
};

// Pages through the whole filter on every platform: what comes back is what
// the library makes of the page the raster describes.
TEST_F(ColorFilter, PagesDecodeToTheLibrarysPlanes)
{
    // Each case runs on all three platforms. The flags say what must be done to the expected
    // image, while the options say what the job is asked to do, so the two have to agree.
    struct Case {
        const char* name;
        bool rgb;
        unsigned width, bytesPerLine;
        size_t cutAt;  // bytes of the page written (0: all)
        const char* options;
        bool turned;
        bool a5 = false;  // an A5 page fed long edge first: a quarter turn
        bool srgb = false;
    } cases[] = {
        {"RGB", true, kPx, 0, 0, "", false},
        {"grey", false, kPx, 0, 0, "", false},
        {"grey line 4 bytes wider than the page: 2 cut from each side", false, kW + 4, 0, 0, "", false},
        {"RGB line wider than the page: only its right part lost", true, kW + 10, 0, 0, "", false},
        {"RGB line over twice the page's width: only its left part kept", true, 3 * kW, 0, 0, "", false},
        {"stream ending inside the page: white below", true, kPx, 0, size_t(kPx) * 3 * 300, "", false},
        {"RGB turned by 180 degrees", true, kPx, 0, 0, "ImageRotation=true", true},
        {"sRGB is RGB", true, kPx, 0, 0, "", false, false, true},
        {"A5 fed long edge first", true, kPx, 0, 0, "FeedLongEdge=true", false, true},
        {"A5 fed long edge first, turned by 180 degrees", true, kPx, 0, 0, "FeedLongEdge=true ImageRotation=true", true,
         true},
        {"grey A5 fed long edge first", false, kPx, 0, 0, "FeedLongEdge=true", false, true},
    };
    Library lib;
    ASSERT_TRUE(lib.entry) << dlerror();
    for (int platform : {GDI_PLATFORM_C, GDI_PLATFORM_Z, GDI_PLATFORM_M}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(PlatformText(platform)) + ": " + c.name);
            RasterPage page = MakePage(c.rgb, c.width, kPx, 1, c.bytesPerLine);
            unsigned w = kW, h = kH;
            if (c.a5) {
                // The declared paper becomes A5 while the raster stays 833 pixels square, so the
                // rest of the larger page must come out white.
                page.header.PageSize[0] = page.header.cupsPageSize[0] = 420;
                page.header.PageSize[1] = page.header.cupsPageSize[1] = 595;
                int p = 0;
                // A5 is expected as the first entry of each platform's table. The assertion on its
                // name stops the test if the order changes, rather than letting it go on with
                // another paper's sizes.
                const PAPER_SIZE_INFO& a5 = GetPaperSizeArrayByPlatformText(PlatformText(platform), &p)[0];
                ASSERT_EQ(std::string(a5.strPageSize), "A5");
                w = unsigned(a5.fwPaperW);
                h = unsigned(a5.fwPaperH);
            }
            if (c.srgb)
                page.header.cupsColorSpace = CUPS_CSPACE_SRGB;
            job_test::InProcessResult r = Run(platform, {page}, c.options, c.cutAt);
            ASSERT_EQ(r.exitStatus, 0) << r.err;
            EXPECT_EQ(r.err.find("ERROR"), std::string::npos) << r.err;
            // Compares two truth values: the warning must appear when the stream was cut and must
            // be absent when it was not. The cut case writes 833 * 3 * 300 = 749700 bytes, which
            // is 300 whole lines.
            EXPECT_EQ(r.err.find("WARNING: Page 1 is incomplete: the raster data ended after line 300 of 833") !=
                          std::string::npos,
                      c.cutAt != 0)
                << r.err;
            gdi_decode::Result d = gdi_decode::decode(std::span<const uint8_t>(r.out));
            ASSERT_TRUE(d.ok) << d.error << " at " << d.error_offset;
            EXPECT_EQ(d.profile, gdi_decode::Profile::Colour);
            ASSERT_EQ(d.pages.size(), 1u);
            const gdi_decode::Page& got = d.pages[0];
            EXPECT_EQ(got.colour, c.rgb);
            EXPECT_EQ(got.bpp, 2);
            // The quarter turn swaps the sides, so the decoded width is the paper's height and the
            // other way round.
            ASSERT_EQ(got.width, c.a5 ? h : w);
            ASSERT_EQ(got.height, c.a5 ? w : h);

            // The cut is counted in bytes, so dividing by the line length gives the lines that
            // arrived: 749700 / 2499 = 300.
            unsigned lines = c.cutAt ? unsigned(c.cutAt / page.header.cupsBytesPerLine) : kPx;
            Image im = ExpectedImage(page, lines, w, h);
            if (c.turned)
                im = Turned(im);
            CMS_SETTINGS settings = JobSettings();
            if (c.a5) {
                // This follows the half turn, if there is one. TurnedQuarter moves whole pixels,
                // so the BGR order set by Turned still holds.
                im = TurnedQuarter(im);
                settings.hostData = 24;
            }
            Planes want;
            ASSERT_TRUE(LibraryPlanes(lib, im, settings, want));
            std::string why;
            EXPECT_TRUE(PlanesEqual(got, want, why)) << why;
        }
    }
}

// Records of a mixed job: colour pages say so, grey pages do not, and the
// blank back of an odd duplex job has four planes once a page had colour.
TEST_F(ColorFilter, MixedJobWithADuplexBlankPage)
{
    std::vector<RasterPage> pages = {MakePage(true, kPx, kPx, 1), MakePage(false, kPx, kPx, 2),
                                     MakePage(false, kPx, kPx, 3)};
    // Three pages printed on both sides leave the second sheet without a back, so the filter has
    // to add a fourth page.
    for (RasterPage& p : pages)
        p.header.Duplex = CUPS_TRUE;
    job_test::InProcessResult r = Run(GDI_PLATFORM_C, pages, "");
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    gdi_decode::Result d = gdi_decode::decode(std::span<const uint8_t>(r.out));
    ASSERT_TRUE(d.ok) << d.error << " at " << d.error_offset;
    ASSERT_EQ(d.pages.size(), 4u);
    EXPECT_TRUE(d.pages[0].colour);
    EXPECT_FALSE(d.pages[1].colour);
    EXPECT_FALSE(d.pages[2].colour);
    EXPECT_TRUE(d.pages[3].colour) << "the blank page follows the job's colour";
    // Zero in a decoded plane is no ink, so all four planes being zero means an empty page.
    for (const auto& plane : d.pages[3].planes)
        EXPECT_TRUE(std::all_of(plane.begin(), plane.end(), [](uint8_t b) { return b == 0; }));

    std::vector<std::string> modes, planes;
    // Records without one of these fields are skipped, so the two lists keep just the values, in
    // stream order. If a field is the last in its text, find returns npos, and substr then takes
    // everything up to the end.
    for (const gdi_decode::Record& rec : d.records) {
        size_t m = rec.text.find("colorMode_feedEdge_marginUnit=");
        if (m != std::string::npos)
            modes.push_back(rec.text.substr(m, rec.text.find(' ', m) - m));
        size_t p = rec.text.find("colorPlane=");
        if (p != std::string::npos)
            planes.push_back(rec.text.substr(p, rec.text.find(' ', p) - p));
    }
    // The blank page repeats the description of the page before it.
    const std::string rgb = "colorMode_feedEdge_marginUnit=0x02", grey = "colorMode_feedEdge_marginUnit=0x00";
    // The two lists differ for the blank page: its mode is grey, like the page before it, but its
    // plane count is 3 because the job has had a colour page.
    EXPECT_EQ(modes, (std::vector<std::string>{rgb, grey, grey, grey}));
    EXPECT_EQ(planes, (std::vector<std::string>{"colorPlane=3", "colorPlane=0", "colorPlane=0", "colorPlane=3"}));
}

// Platform M at 1200 dpi: twice the pixels across, each source pixel doubled.
TEST_F(ColorFilter, TwoBitModeDoublesTheWidth)
{
    RasterPage page = MakePage(true, kPx, kPx, 4);
    job_test::InProcessResult r = Run(GDI_PLATFORM_M, {page}, "DPI1200=true");
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    gdi_decode::Result d = gdi_decode::decode(std::span<const uint8_t>(r.out));
    ASSERT_TRUE(d.ok) << d.error << " at " << d.error_offset;
    ASSERT_EQ(d.pages.size(), 1u);
    EXPECT_EQ(d.pages[0].width, 2 * kW);
    EXPECT_EQ(d.pages[0].height, kH);

    Image im = ExpectedImage(page, kPx);
    Image wide;
    wide.width = 2 * kW;
    wide.height = kH;
    wide.colorType = im.colorType;
    // Writes the three bytes of each RGB pixel twice in a row. Because lines are packed, this
    // gives lines of 1728 pixels without any handling of line ends, 1728 * 840 * 3 bytes in all.
    for (size_t px = 0; px < size_t(kW) * kH; px++)
        for (int copy = 0; copy < 2; copy++)
            wide.bytes.insert(wide.bytes.end(), im.bytes.begin() + 3 * px, im.bytes.begin() + 3 * px + 3);
    CMS_SETTINGS s = JobSettings();
    // The library must be told of the mode as well; doubling the pixels alone would not give the
    // planes of this job.
    s.resolution = 1;
    Library lib;
    Planes want;
    ASSERT_TRUE(LibraryPlanes(lib, wide, s, want));
    std::string why;
    EXPECT_TRUE(PlanesEqual(d.pages[0], want, why)) << why;
}

// The two pages are oversized in one direction each, so the width and the height limit are tested
// apart. Just cupsPageSize is changed; PageSize stays at 100 points.
TEST_F(ColorFilter, PagesTooLargeEndTheJob)
{
    RasterPage big = MakePage(true, kPx, 100, 1);
    big.header.cupsPageSize[0] = 618;
    RasterPage tall = MakePage(true, kPx, 100, 1);
    tall.header.cupsPageSize[1] = 1021;

    for (const RasterPage& bad : {big, tall}) {
        // As the first page it leaves the job with nothing to print: an error, a failing exit
        // status and not one byte of output.
        job_test::InProcessResult first = Run(GDI_PLATFORM_Z, {bad}, "");
        EXPECT_EQ(first.exitStatus, 1);
        EXPECT_TRUE(first.out.empty());
        EXPECT_NE(first.err.find("ERROR: No pages found!"), std::string::npos) << first.err;

        // After a good page the same page merely ends the job: the exit status is 0, and the
        // stream is complete with the one page before it.
        job_test::InProcessResult after = Run(GDI_PLATFORM_Z, {MakePage(true, kPx, kPx, 1), bad}, "");
        EXPECT_EQ(after.exitStatus, 0) << after.err;
        gdi_decode::Result d = gdi_decode::decode(std::span<const uint8_t>(after.out));
        ASSERT_TRUE(d.ok) << d.error;
        EXPECT_EQ(d.pages.size(), 1u);
    }
}

size_t FirstDifference(const Bytes& a, const Bytes& b)
{
    // The search is limited to the shorter of the two, so b is never read past its end. If one
    // stream is the beginning of the other, the result is the shorter length: 10 for streams of 10
    // and 12 bytes.
    return size_t(std::mismatch(a.begin(), a.begin() + std::min(a.size(), b.size()), b.begin()).first - a.begin());
}

time_t FixedClock()
{
    // The value itself does not matter, as long as it is the same for each job.
    return 1796000000;
}

// A colour PPD of a model no list names reaches its platform by the PPD's
// text and must print as a listed colour model of that platform: the colour
// filter's own paper tables, not the mono filter's.
TEST_F(ColorFilter, PlatformTextPrintsAsAListedModel)
{
    for (GDI_MODEL_GROUP group : {GDI_GROUP_WILLOW, GDI_GROUP_TEAK_SPRUCE, GDI_GROUP_UMBER_VETCH}) {
        int platform = -1;
        // Compares pointers, not contents: the lookup by text must return the very table that the
        // group uses for colour models.
        EXPECT_EQ(GetPaperSizeArrayByPlatformText(GdiGroupPlatformName(group), &platform),
                  GdiGroupPaperTable(group, true));
        EXPECT_EQ(platform, GdiGroupPlatform(group));
    }
    int platform = -1;
    // The platform text is found in lower case too.
    EXPECT_EQ(GetPaperSizeArrayByPlatformText("platform_z", &platform), gPaperSizeArray_Teak_Spruce_Color);

    clock = FixedClock;
    RasterPage a4 = MakePage(true, kPx, kPx, 5);
    a4.header.PageSize[0] = a4.header.cupsPageSize[0] = 595;
    a4.header.PageSize[1] = a4.header.cupsPageSize[1] = 842;
    for (int p : {GDI_PLATFORM_Z, GDI_PLATFORM_M}) {
        const GDI_MODEL_INFO* listed = nullptr;
        // The last one: the Tansy's job record carries a flag of its own.
        for (size_t i = 0; i < gGdiModelCount; i++)
            if (gGdiModels[i].color && GdiGroupPlatform(gGdiModels[i].group) == p)
                listed = &gGdiModels[i];
        ASSERT_TRUE(listed);
        SCOPED_TRACE(listed->modelName);
        job_test::InProcessResult byText = Run(p, {a4}, "");
        // This PPD goes to a file of its own and differs from the first in its model name alone.
        // The platform text is the same, so any difference between the streams comes from how the
        // model was found.
        job_test::InProcessResult byName =
            RunWithPpd(WritePpd(dir + "/listed.ppd", PlatformText(p), "", listed->modelName), {a4}, "");
        ASSERT_EQ(byText.exitStatus, 0) << byText.err;
        ASSERT_EQ(byName.exitStatus, 0) << byName.err;
        EXPECT_TRUE(byText.out == byName.out) << "streams differ from byte " << FirstDifference(byText.out, byName.out);
        gdi_decode::Result d = gdi_decode::decode(std::span<const uint8_t>(byText.out));
        ASSERT_TRUE(d.ok) << d.error;
        ASSERT_EQ(d.pages.size(), 1u);
    }
}

// What a dialog shows as the default must print as a job that names no
// option: every default of each shipped colour PPD spelled out, same bytes.
TEST_F(ColorFilter, ThePpdsDefaultsSpelledOutPrintAsNoOptions)
{
    clock = FixedClock;
    // One colour and one grey page, so defaults that affect either kind of page are covered.
    const std::vector<RasterPage> pages = {MakePage(true, kPx, kPx, 6), MakePage(false, kPx, kPx, 7)};
    for (size_t i = 0; i < gGdiModelCount; i++) {
        const GDI_MODEL_INFO& m = gGdiModels[i];
        if (!m.color)
            continue;
        std::string ppdPath = std::string(MARVEK_PPD_DIR) + "/" + m.modelName + ".ppd";
        // The replacement starts after the directory part: spaces in the model name become
        // hyphens, as in the PPD file names, while a space in the directory's path is left alone.
        std::replace(ppdPath.begin() + long(strlen(MARVEK_PPD_DIR)), ppdPath.end(), ' ', '-');
        SCOPED_TRACE(ppdPath);
        ppd_file_t* ppd = ppdOpenFile(ppdPath.c_str());
        ASSERT_NE(ppd, nullptr);
        std::string defaults;
        // Builds an option string such as "Name=Choice Name=Choice", in the form a job's options
        // argument has. The text is copied, so the PPD can be closed before the string is used.
        for (int g = 0; g < ppd->num_groups; g++)
            for (int o = 0; o < ppd->groups[g].num_options; o++) {
                const ppd_option_t& opt = ppd->groups[g].options[o];
                defaults += std::string(defaults.empty() ? "" : " ") + opt.keyword + "=" + opt.defchoice;
            }
        ppdClose(ppd);
        SCOPED_TRACE(defaults);
        // Guards against an empty comparison: with no defaults collected, both jobs would get the
        // same options and the test would pass without checking anything.
        EXPECT_NE(defaults.find("Contrast="), std::string::npos);

        job_test::InProcessResult plain = RunWithPpd(ppdPath, pages, "");
        job_test::InProcessResult spelled = RunWithPpd(ppdPath, pages, defaults);
        ASSERT_EQ(plain.exitStatus, 0) << plain.err;
        ASSERT_EQ(spelled.exitStatus, 0) << spelled.err;
        EXPECT_TRUE(plain.out == spelled.out) << "streams differ from byte " << FirstDifference(plain.out, spelled.out);
    }
}

// The job's options through the option table into the library's settings.
TEST(ColorOptions, SettingsFollowTheOptionTable)
{
    InitCUPSDLL();
    struct Case {
        const char* options;
        // Unknown values do not all end alike. TonerMode=maybe and ManualDuplex=sometimes both
        // give 3, while PrintMode=Mode9 and an unknown level stay at the default 0. Print modes
        // count from zero, so Mode3 gives 2. Case is not significant in values: level5 and True
        // work like Level5 and true.
        int toner, manualDuplex, printMode, contrast, saturation, lightness, cyan, magenta, yellow, black, kOnly;
    } cases[] = {
        // Nothing named: the table's defaults, so every level is 0.
        {"", 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"TonerMode=true ManualDuplex=false PrintMode=Mode3", 1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0},
        {"TonerMode=maybe ManualDuplex=sometimes PrintMode=Mode9", 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"Contrast=Level1 Saturations=level5 Lightness=Level3 Cyan=Level2 Magenta=Level4 Yellow=Level5 "
         "Black=Level1 PrintBlackByKOnly=True",
         2, 0, 0, 1, 5, 3, 2, 4, 5, 1, 1},
        // A value no rule knows leaves the entry as it was.
        {"Contrast=Level6 Cyan=High", 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        PRINT_FUNC_INFO funcs[FUNC_NUM];
        // Each case starts from a new copy of the template, because GetFunctionValue writes into
        // the table and one case's values would otherwise carry over into the next.
        memcpy(funcs, gPrintFuncTemplate, sizeof funcs);
        cups_option_t* options = nullptr;
        int n = cupsParseOptions(c.options, 0, &options);
        cups_page_header2_t header{};
        GetFunctionValue(funcs, n, options, &header);
        cupsFreeOptions(n, options);
        EXPECT_EQ(funcs[MANUALDUPLEX].value, c.manualDuplex);

        CMS_SETTINGS s;
        // Fills the structure with a value that no case expects, so a field GetCMSSettings leaves
        // out shows up as 0xAA instead of passing as a zero.
        memset(&s, 0xAA, sizeof s);
        // The last two arguments must come out unchanged as depthExp and hostData.
        GetCMSSettings(&s, funcs, 1, 9);
        EXPECT_EQ(s.structSize, 30u);
        EXPECT_EQ(s.hostData, 9);
        EXPECT_EQ(s.depthExp, 1);
        EXPECT_EQ(s.density, 2);
        EXPECT_EQ(s.tonerMode, c.toner);
        EXPECT_EQ(s.printMode, c.printMode);
        EXPECT_EQ(s.contrastLevel, c.contrast);
        EXPECT_EQ(s.saturationLevel, c.saturation);
        EXPECT_EQ(s.lightnessLevel, c.lightness);
        EXPECT_EQ(s.cyanLevel, c.cyan);
        EXPECT_EQ(s.magentaLevel, c.magenta);
        EXPECT_EQ(s.yellowLevel, c.yellow);
        EXPECT_EQ(s.blackLevel, c.black);
        EXPECT_EQ(s.blackByKOnly, c.kOnly);
        EXPECT_EQ(s.reserved14, 0xAA) << "reserved bytes are not written";
    }
}

// What the filter cannot print is refused before any buffer is sized by it.
TEST_F(ColorFilter, HeadersItCannotPrintAreRefused)
{
    struct Case {
        const char* name;
        // Spoils a valid RGB header. Dependent fields are changed together, so the header stays
        // consistent and the refusal is due to the format itself. At 16 bits per colour, for
        // example, a line of 833 pixels takes 833 * 6 = 4998 bytes.
        void (*spoil)(cups_page_header2_t&);
    } cases[] = {
        {"16 bits per colour",
         [](cups_page_header2_t& h) {
             h.cupsBitsPerColor = 16;
             h.cupsBitsPerPixel = 48;
             h.cupsBytesPerLine = h.cupsWidth * 6;
         }},
        {"CMYK",
         [](cups_page_header2_t& h) {
             h.cupsColorSpace = CUPS_CSPACE_CMYK;
             h.cupsBitsPerPixel = 32;
             h.cupsNumColors = 4;
             h.cupsBytesPerLine = h.cupsWidth * 4;
         }},
        {"resolution near 2^32", [](cups_page_header2_t& h) { h.HWResolution[1] = 4294967294u; }},
        // 0 is no ink there: read as grey, a white page would come out black.
        {"K",
         [](cups_page_header2_t& h) {
             h.cupsColorSpace = CUPS_CSPACE_K;
             h.cupsBitsPerPixel = 8;
             h.cupsNumColors = 1;
             h.cupsBytesPerLine = h.cupsWidth;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RasterPage p = MakePage(true, kPx, 8, 1);
        c.spoil(p.header);
        // The line length may have changed, so the data is made again to fit the header; otherwise
        // the file could end early and the job could fail for that reason instead.
        p.bytes.assign(size_t(p.header.cupsBytesPerLine) * p.header.cupsHeight, 0x80);
        job_test::InProcessResult r = Run(GDI_PLATFORM_Z, {p}, "");
        EXPECT_EQ(r.exitStatus, 1);
        EXPECT_TRUE(r.out.empty());
        EXPECT_NE(r.err.find("ERROR: Page 1 cannot be printed"), std::string::npos) << r.err;
    }
}

TEST_F(ColorFilter, CopiesCollationAndManualDuplexThroughTheSharedShell)
{
    // The collated job prints the whole set twice. The manual duplex job prints the fronts, pages
    // 1 and 3, and then the backs in reverse order: the blank back of page 3 comes first, followed
    // by page 2.
    struct Case {
        const char* options;
        int pages;
        unsigned copies;
        std::vector<int> order;  // input page numbers, 0 blank
    } cases[] = {
        {"Collate=true", 2, 2, {1, 2, 1, 2}},
        {"ManualDuplex=true", 3, 1, {1, 3, 0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        std::vector<RasterPage> pages;
        for (int i = 0; i < c.pages; i++) {
            pages.push_back(MakePage(true, kPx, kPx, unsigned(i + 1)));
            // The copy count travels in the page header, since the copies argument of these jobs
            // is always 1.
            pages.back().header.NumCopies = c.copies;
        }
        job_test::InProcessResult r = Run(GDI_PLATFORM_M, pages, c.options);
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        gdi_decode::Result d = gdi_decode::decode(std::span<const uint8_t>(r.out));
        ASSERT_TRUE(d.ok) << d.error << " at " << d.error_offset;
        ASSERT_EQ(d.pages.size(), c.order.size());

        // Each input page alone gives the planes to recognise it by.
        std::vector<gdi_decode::Page> alone;
        for (const RasterPage& p : pages) {
            // Printed with one copy and no options, so neither collation nor duplex changes what
            // comes out.
            RasterPage one = p;
            one.header.NumCopies = 1;
            // The job's result is a temporary that lives until the end of this statement, so
            // decoding has to finish within it.
            gdi_decode::Result a = gdi_decode::decode(std::span<const uint8_t>(Run(GDI_PLATFORM_M, {one}, "").out));
            ASSERT_TRUE(a.ok && a.pages.size() == 1);
            alone.push_back(a.pages[0]);
        }
        for (size_t k = 0; k < c.order.size(); k++) {
            const gdi_decode::Page& got = d.pages[k];
            if (c.order[k] == 0) {
                EXPECT_TRUE(std::all_of(got.planes[3].begin(), got.planes[3].end(), [](uint8_t b) { return b == 0; }));
                EXPECT_TRUE(got.colour);
            } else {
                // The seeds differ from page to page, so equal planes identify the input page and
                // not just some page of the right size.
                EXPECT_TRUE(got.planes == alone[size_t(c.order[k] - 1)].planes) << "page " << k;
            }
        }
        // The shell command succeeds when the listing is empty, hidden files included. A job that
        // leaves a temporary file behind therefore fails here.
        EXPECT_EQ(std::system(("test -z \"$(ls -A '" + dir + "/tmp')\"").c_str()), 0) << "spool files left";
    }
}

// A printer that stops reading cannot hold a cancelled job: it ends soon
// after the cancellation, as cancelled, with no error.
TEST_F(ColorFilter, CancelAgainstAStalledPrinterEndsTheJob)
{
    for (int platform : {GDI_PLATFORM_Z, GDI_PLATFORM_M}) {
        SCOPED_TRACE(PlatformText(platform));
        WriteRaster(dir + "/job.ras", {MakePage(true, kPx, kPx, 1), MakePage(true, kPx, kPx, 2)});
        ColorPageProducer producer;
        // The run is put together by hand because it goes to RunAgainstStalledDevice, which Run
        // and RunWithPpd do not call.
        job_test::InProcessRun run{{"3", "tester", "colour", "1", ""},
                                   dir + "/job.ras",
                                   WritePpd(dir + "/job.ppd", PlatformText(platform)),
                                   dir + "/tmp"};
        run.cancelGraceMs = 100;
        job_test::StalledDeviceResult r = job_test::RunAgainstStalledDevice(producer, run);
        job_test::ExpectEndedAsCancelled(r);
    }
}

// A quarter turn that cannot get its work buffer fails the page: sent
// unturned with the turned sizes it would be scrambled.
TEST_F(ColorFilter, FailedQuarterTurnFailsThePage)
{
    RasterPage page = MakePage(true, kPx, kPx, 1);
    // A5 together with FeedLongEdge is what makes the filter do a quarter turn; the custom size of
    // the other tests is not used here.
    page.header.PageSize[0] = page.header.cupsPageSize[0] = 420;
    page.header.PageSize[1] = page.header.cupsPageSize[1] = 595;
    WriteRaster(dir + "/job.ras", {page});
    ColorPageProducer producer;
    producer.rotate90 = [](unsigned char*, unsigned int, unsigned int, unsigned int) { return 0; };
    job_test::InProcessResult r = job_test::RunInProcess(producer, {{"3", "tester", "colour", "1", "FeedLongEdge=true"},
                                                                    dir + "/job.ras",
                                                                    WritePpd(dir + "/job.ppd", "PLATFORM_Z"),
                                                                    dir + "/tmp"});
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.err.find("ERROR: main() :: Rotate 90 Fail."), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Ready to print"), std::string::npos) << r.err;
    gdi_decode::Result d = gdi_decode::decode(std::span<const uint8_t>(r.out));
    // Whether the stream decodes as a whole is not asserted; what matters is that it holds no
    // page.
    EXPECT_TRUE(d.pages.empty()) << "no picture goes out";
}

// The library missing: the page's two announcing records go out, the page
// fails, and the job goes on with its next page but does not end as printed.
TEST_F(ColorFilter, MissingLibraryFailsThePageNotTheRest)
{
    // Set after SetUp and before the job runs, so this job alone looks for a library that does not
    // exist.
    gHazelSettings.vireoLibPath = dir + "/no-such-lib.so";
    job_test::InProcessResult r = Run(GDI_PLATFORM_Z, {MakePage(true, kPx, kPx, 1), MakePage(false, kPx, kPx, 2)}, "");
    EXPECT_EQ(r.exitStatus, 1);
    EXPECT_NE(r.err.find("main() :: Send page Fail!"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Ready to print"), std::string::npos) << r.err;
    // Both pages were started and ended: the page loop went on.
    size_t starts = 0;
    // Moving on by one after each match keeps find from returning the same place again.
    for (size_t at = 0; (at = r.err.find("PAGE: ", at)) != std::string::npos; at++)
        starts++;
    EXPECT_EQ(starts, 2u);
}

}  // namespace
