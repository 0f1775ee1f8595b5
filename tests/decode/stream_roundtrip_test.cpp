// Jobs written by the stream library itself (Prnt_StartDoc, Prnt_StartPage,
// Prnt_SendPage, Prnt_EndPage, Prnt_EndDoc) on every platform, read back by
// the decoder: every record must pass and every page must come back as sent.
// Built once against the mono profile and once against the colour profile.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <functional>

#include "gdi_decode.h"
#include "prnt.h"
#include "sample_writer.h"
#ifdef GDI_COLOR_FILTER
#include "marvekjbig/jbig.h"
#endif

namespace {

using Bytes = std::vector<uint8_t>;
using gdi_sample::Bitmap;

// Everything the library writes to standard output while f runs.
Bytes capture_stdout(const std::function<void()>& f)
{
    // Empties the stdio buffer first, or text already waiting there would end up in the captured
    // job.
    std::fflush(stdout);
    FILE* tmp = std::tmpfile();
    if (!tmp)
        return {};
    int saved = dup(STDOUT_FILENO);
    // Redirects the descriptor and not the FILE, so output is caught whether it comes through
    // stdio or straight through write.
    dup2(fileno(tmp), STDOUT_FILENO);
    f();
    // Has to happen before the descriptor is put back, or the buffered end of the job would go to
    // the real standard output.
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    Bytes out;
    // Writing through the duplicated descriptor moved the shared file position to the end, so
    // reading has to start over.
    std::rewind(tmp);
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, tmp)) > 0)
        out.insert(out.end(), buf, buf + n);
    std::fclose(tmp);
    return out;
}

// Slanted runs of levels with white groups of 64 lines, where the value past the full level
// becomes white. With seed 1, pixel (10, 0) gives 57 / 13 = 4: at two bits 4 % 5 = 4 is past level
// 3 and turns white, at one bit 4 % 3 = 1 is black.
Bitmap pattern(uint32_t w, uint32_t h, int bpp, unsigned seed)
{
    Bitmap b(w, h, bpp);
    const unsigned full = (1u << bpp) - 1;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            unsigned v = ((x * 5 + y * 3 + seed * 7) / 13) % (full + 2);
            if ((y / 64 + seed) % 3 == 0)
                v = 0;
            b.set(x, y, v > full ? 0 : v);
        }
    return b;
}

// The defaults describe a plain one-bit job, so a test case lists just what differs from that.
struct JobSpec {
    int platform;
    bool duplex = false;        // automatic duplex commands (platform C)
    bool manual_pause = false;  // the turn-over pause after the first page
    int two_bit = 0;            // 2 bits per pixel (platform M)
};

// One job through the library's sequence functions; `planes` are the page
// bitmaps as the page sender receives them.
Bytes write_job(const JobSpec& spec, std::vector<Bitmap>& pages, uint8_t colour_plane, uint8_t depth, uint8_t packing)
{
    const int p = spec.platform;
    // These globals of the library keep their values from one job to the next within the process,
    // so each job sets them again before anything is written.
    gSendDataToDevice = 1;
    gCollateFile = gManualDuplexOddFile = gManualDuplexEvenFile = 0;
    std::strcpy(gPPDFile, "Marvek Rowan Series");
    return capture_stdout([&] {
        // The parameter blocks are cleared by the braces, so a field not named here reaches the
        // library as zero.
        GDI_START_DOC_PARAM doc{};
        doc.jobID = 4242;
        doc.DuplexMode = spec.duplex ? 0x20 : 0;
        doc.saveMode = p == GDI_PLATFORM_M ? 0 : 0x10;
        doc.densityLevel = 2;
        Prnt_StartDoc(&doc, p);
        int n = 0;
        for (Bitmap& page : pages) {
            // Pages are numbered from 1, and the same number goes into the global, the start-page
            // block and the end-page block.
            g_page = ++n;
            GDI_START_PAGE_PARAM sp{};
            sp.paperSize = 1;
            sp.resolutionX = sp.resolutionY = p == GDI_PLATFORM_M ? 600 : 60;
            sp.copies = 1;
            sp.pageNum = uint16_t(n);
            sp.userPhyPgW = uint16_t(page.width + 200);
            sp.userPhyPgH = uint16_t(page.height + 200);
            sp.userPrntAreaW = uint16_t(page.width);
            sp.userPrntAreaH = uint16_t(page.height);
            sp.iIs2bit = spec.two_bit;
            sp.densityLevel = 2;
            Prnt_StartPage(&sp, p);
            gImageCoverage = 1234567;
            GDI_SEND_PAGE_PARAM pp{};
            pp.colorPlane = colour_plane;
            pp.colorDepth = depth;
            pp.dataPacking = packing;
            pp.compression = 0x20;
            // A two-bit pixel counts as two columns, so a page 320 pixels wide is announced as
            // 640. Colour jobs leave two_bit at 0 and pass the plain width, and their coder does
            // the doubling.
            pp.whlImgW = uint16_t(page.width * (spec.two_bit ? 2 : 1));
            pp.whlImgH = uint16_t(page.height);
            pp.rasImgW = p == GDI_PLATFORM_C ? uint16_t(page.width) : 0;
            pp.rasImgH = p == GDI_PLATFORM_C ? 768 : 0;
            // Passes a pointer into the caller's bitmap, so the pages have to stay in place while
            // the job is written.
            pp.sendImgBuf = page.bits.data();
            Prnt_SendPage(&pp, p);
            GDI_END_PAGE_PARAM ep{};
            ep.page = n;
            ep.bMachDup = spec.duplex ? 1 : 0;
            ep.resolutionE = 600;
            ep.paperWidthE = 210;
            ep.densityE = 2;
            Prnt_EndPage(&ep, p);
            // Sent after the first page has been ended and before the second is started, so the
            // pause never falls inside a page.
            if (spec.manual_pause && n == 1)
                SendManualDuplexCmd(p);
        }
        // After the loop n is the number of pages sent.
        GDI_END_DOC_PARAM ed{n, spec.duplex ? 1 : 0};
        Prnt_EndDoc(&ed, p);
    });
}

std::string failure(const gdi_decode::Result& r)
{
    return r.ok ? "" : "offset " + std::to_string(r.error_offset) + ": " + r.error;
}

#ifndef GDI_COLOR_FILTER

class StreamLibraryMono : public ::testing::TestWithParam<JobSpec> {};

TEST_P(StreamLibraryMono, JobDecodesToTheSentBitmaps)
{
    JobSpec spec = GetParam();
    const int bpp = spec.two_bit ? 2 : 1;
    // Heights across band and stripe limits: 600 = 256 + 256 + 88 lines.
    std::vector<Bitmap> pages{pattern(320, 600, bpp, 1), gdi_sample::test_chart(256, 800, bpp), Bitmap(320, 256, bpp)};
    Bytes job = write_job(spec, pages, 0, 0, 0);
    // An empty capture also results when no temporary file could be made, so this is told apart
    // from a job that the reader refuses.
    ASSERT_FALSE(job.empty());
    gdi_decode::Result r = gdi_decode::decode(job);
    ASSERT_TRUE(r.ok) << failure(r);
    EXPECT_EQ(int(r.platform), spec.platform);
    EXPECT_EQ(r.profile, gdi_decode::Profile::Mono);
    ASSERT_EQ(r.pages.size(), pages.size());
    for (size_t i = 0; i < pages.size(); ++i) {
        EXPECT_EQ(r.pages[i].width, pages[i].width);
        EXPECT_EQ(r.pages[i].height, pages[i].height);
        EXPECT_EQ(r.pages[i].bpp, bpp);
        // Compares inside EXPECT_TRUE so that a mismatch prints the page number and not the bytes
        // of two bitmaps.
        EXPECT_TRUE(r.pages[i].planes[gdi_decode::PLANE_K] == pages[i].bits) << "page " << i + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Platforms, StreamLibraryMono,
                         ::testing::Values(JobSpec{GDI_PLATFORM_C}, JobSpec{GDI_PLATFORM_Z}, JobSpec{GDI_PLATFORM_M},
                                           JobSpec{GDI_PLATFORM_C, true, true}, JobSpec{GDI_PLATFORM_Z, false, true},
                                           JobSpec{GDI_PLATFORM_M, false, true},
                                           JobSpec{GDI_PLATFORM_M, false, false, 1}));

TEST(StreamLibraryMono, OnePageJobOnEveryPlatform)
{
    for (int p : {GDI_PLATFORM_C, GDI_PLATFORM_Z, GDI_PLATFORM_M}) {
        // A named vector is needed because write_job takes its pages by non-const reference.
        std::vector<Bitmap> pages{gdi_sample::test_chart(640, 900, 1)};
        gdi_decode::Result r = gdi_decode::decode(write_job(JobSpec{p}, pages, 0, 0, 0));
        ASSERT_TRUE(r.ok) << "platform " << p << ": " << failure(r);
        ASSERT_EQ(r.pages.size(), 1u);
        EXPECT_TRUE(r.pages[0].planes[gdi_decode::PLANE_K] == pages[0].bits);
    }
}

#else  // GDI_COLOR_FILTER

// The colour filter's blank-page path as its page coder: each plane coded by
// the colour filter's own coder, K, C, M, Y; on platform Z in 256-line bands
// behind band headers.
std::vector<const Bitmap*> gPlanes;  // C, M, Y, K of the page being sent

// Writes the low byte first, at any alignment: 600 becomes 58 02 00 00 in hex. The caller must
// leave four bytes from at onwards.
void put32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

// Codes the given number of lines of a plane, starting at line y0, in stripes of l0 lines. The
// coder may deliver its output in pieces, which are appended in order.
Bytes code(const Bitmap& plane, uint32_t y0, uint32_t lines, uint32_t l0)
{
    Bytes out;
    // Captures nothing, so it can be passed as a plain function pointer, and the target vector
    // travels through ctx.
    auto collect = [](unsigned char* d, size_t n, void* ctx) {
        static_cast<Bytes*>(ctx)->insert(static_cast<Bytes*>(ctx)->end(), d, d + n);
    };
    // Two bits per pixel are coded as two columns, so a plane 160 pixels wide has 320.
    marvek_compress(int32_t(plane.width * 2), lines, l0, plane.bits.data() + size_t{y0} * plane.stride(), &out,
                    collect);
    return out;
}

long colour_blank_coder(void*, PGDI_SEND_PAGE_PARAM p, JBIG_BIH*, std::vector<unsigned char>& out, int platform)
{
    // Indexes into gPlanes, which is ordered C, M, Y, K, to send K first.
    static const int order[4] = {3, 0, 1, 2};
    // Plane numbers for the band header, listed by sending position and not by gPlanes index: K is
    // 3, C 2, M 1 and Y 0. Both tables have to be changed together.
    static const uint32_t number[4] = {3, 2, 1, 0};
    const int planes = p->colorPlane == 3 ? 4 : 1;
    const uint32_t h = p->whlImgH;
    out.clear();
    if (platform != GDI_PLATFORM_Z) {
        for (int i = 0; i < planes; ++i) {
            Bytes s = code(*gPlanes[order[i]], 0, h, 256);
            out.insert(out.end(), s.begin(), s.end());
            // The coder keeps the image-data checksum: the last coded unit's
            // bytes and those of UEL_CMD_C.
            unsigned sum = 0;
            for (uint8_t b : s)
                sum += b;
            for (size_t k = 0; k < sizeof UEL_CMD_C - 1; ++k)
                sum += UEL_CMD_C[k];
            // Overwritten for each plane, so after four planes the value left is the one for Y.
            gImageChecksum = sum & 0xFF;
        }
        return long(out.size());
    }
    for (uint32_t y = 0; y < h; y += 256) {
        // The last band takes what remains: 600 lines give 256, 256 and 88, and nothing is read
        // past the bitmap.
        uint32_t m = std::min<uint32_t>(256, h - y);
        for (int i = 0; i < planes; ++i) {
            // The stripe length equals the band height, so a band is a single stripe. Coding comes
            // before the header because the header carries the coded size.
            Bytes s = code(*gPlanes[order[i]], y, m, m);
            Bytes hdr(48, 0);
            hdr[0] = 0x0B;
            hdr[1] = 0x30;
            hdr[2] = 0x1A;
            hdr[5] = 1;
            put32(hdr, 7, p->whlImgW);
            put32(hdr, 11, m);
            put32(hdr, 15, m);
            hdr[21] = 0x03;
            hdr[22] = 0x58;
            put32(hdr, 23, uint32_t(s.size()));
            put32(hdr, 27, uint32_t(s.size()));
            put32(hdr, 35, y);
            put32(hdr, 39, number[i]);
            // Covers the 47 bytes before it, so it must be written after all other header fields.
            hdr[47] = CalcChecksum(hdr.data(), 47);
            out.insert(out.end(), hdr.begin(), hdr.end());
            out.insert(out.end(), s.begin(), s.end());
        }
    }
    return long(out.size());
}

class StreamLibraryColour : public ::testing::TestWithParam<int> {};

TEST_P(StreamLibraryColour, JobDecodesToTheSentPlanes)
{
    const int platform = GetParam();
    std::array<Bitmap, 4> planes;
    // A different seed per plane makes exchanged planes fail the comparison.
    for (int i = 0; i < 4; ++i)
        planes[i] = pattern(160, 600, 2, unsigned(i));
    // Pointers to local bitmaps, good only while this test runs.
    gPlanes = {&planes[0], &planes[1], &planes[2], &planes[3]};
    GDI_PAGE_CODER saved = gPageCoder;
    gPageCoder = colour_blank_coder;
    // The page sender gets the K plane as its bitmap; the coder reads all four.
    std::vector<Bitmap> pages{planes[3], planes[3]};
    Bytes job = write_job(JobSpec{platform}, pages, 3, 1, 4);
    // Put back before the first assertion, because a failed ASSERT leaves the test at once and
    // would keep the replacement in place for later tests.
    gPageCoder = saved;
    gdi_decode::Result r = gdi_decode::decode(job);
    ASSERT_TRUE(r.ok) << failure(r);
    EXPECT_EQ(r.profile, gdi_decode::Profile::Colour);
    ASSERT_EQ(r.pages.size(), 2u);
    // Both pages are expected to hold the same four planes, since the coder takes its data from
    // gPlanes and not from the page's own buffer.
    for (const auto& page : r.pages) {
        ASSERT_TRUE(page.colour);
        for (int i = 0; i < 4; ++i)
            EXPECT_TRUE(page.planes[i] == planes[i].bits) << "plane " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Platforms, StreamLibraryColour,
                         ::testing::Values(GDI_PLATFORM_C, GDI_PLATFORM_Z, GDI_PLATFORM_M));

#endif

}  // namespace
