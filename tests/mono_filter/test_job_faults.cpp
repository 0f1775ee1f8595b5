// Jobs that meet a printer that stops taking data, absurd copy counts, page
// headers the filter cannot print, and a spool that cannot be read back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <span>
#include <string>

#include "filter_harness.h"
#include "gdi_decode.h"
#include "prnt.h"
#include "raster_job_in_process.h"
#include "rastertoMarvek.h"

using namespace mono_test;

namespace {

// Puts one in-process run of the mono filter after another under bad conditions and checks exit
// status, stderr text, output bytes and leftover spool files. A Fixture writes the PPD and raster,
// hands them to a new producer and returns the captured result; where a job should succeed, its
// stream is decoded and its pages counted. The last test goes below that level and calls the
// replay functions directly. Those work on the global stream and cache sizes, so it resets the
// stream before and after.
constexpr unsigned kPt = 100, kPx = 833;

// The paths are built from dir, so dir has to stay declared ahead of them: members are initialised
// in declaration order.
struct Fixture {
    TempDir dir;
    std::string ppd = dir.file("job.ppd");
    std::string tmp = dir.file("tmp");

    // extraPpd goes into the PPD as raw text, so each line in it needs its own newline. The spool
    // directory must exist before Run names it, and it starts empty, so that anything found there
    // later came from the job.
    explicit Fixture(const std::string& extraPpd = "")
    {
        PpdSpec spec;
        spec.platform = "PLATFORM_Z";
        spec.extra = extraPpd;
        WritePpd(ppd, spec);
        mkdir(tmp.c_str(), 0700);
    }

    // The file name is fixed, so a second call in one fixture aims at the same path.
    std::string Raster(const std::vector<RasterPage>& pages)
    {
        std::string path = dir.file("job.ras");
        WriteRaster(path, pages);
        return path;
    }

    // Copies travel in the page header only; the copies argument that Run passes stays "1". The
    // pixel size follows from the paper: 100 pt * 600 / 72 = 833.
    std::vector<RasterPage> Pages(int n, unsigned copies)
    {
        std::vector<RasterPage> pages;
        for (int p = 0; p < n; p++) {
            pages.push_back(PatternPage(kPt, kPt, kPx, kPx, 600, p));
            pages.back().header.NumCopies = copies;
        }
        return pages;
    }

    // The first list holds the CUPS arguments: job id, user, title, copies, options. With an
    // outputFd the job writes to that descriptor, which stays the caller's to close.
    job_test::InProcessResult Run(const std::string& raster, const std::string& options, int outputFd = -1)
    {
        MonoScreenProducer producer;
        return job_test::RunInProcess(producer, {{"9", "tester", "t", "1", options}, raster, ppd, tmp, outputFd});
    }
};

// An uncompressed raster stream written byte for byte, so headers that
// libcups' writer would refuse still reach the filter.
std::string WriteRawRaster(const std::string& path, const cups_page_header2_t& h, size_t bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    // The sync word is written in host byte order and marks uncompressed data, which is why the
    // pixels can follow the header as plain bytes.
    const uint32_t sync = CUPS_RASTER_SYNC;
    fwrite(&sync, sizeof sync, 1, f);
    fwrite(&h, sizeof h, 1, f);
    std::vector<uint8_t> data(bytes, 0x80);
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
    return path;
}

// The device end of the job: full, or hung up.
struct DeadOutput {
    const char* name;
    int fd;
};

TEST(MonoJobFaults, AFailedOutputFailsTheJobAndLeavesNothingBehind)
{
    // Opening /dev/full succeeds and each write to it fails with ENOSPC, so the failure comes in
    // mid-job and not at the start.
    int devFull = open("/dev/full", O_WRONLY);
    ASSERT_GE(devFull, 0);
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    close(pipeFds[0]);  // nobody reads: EPIPE
    // Both descriptors serve three runs each, so they are closed only after the loops.
    const DeadOutput outputs[] = {{"no space", devFull}, {"hung up", pipeFds[1]}};
    const char* optionSets[] = {"", "Collate=true", "ManualDuplex=true"};

    for (const DeadOutput& o : outputs) {
        for (const char* options : optionSets) {
            SCOPED_TRACE(std::string(o.name) + " / " + options);
            Fixture f;
            // Three pages leave the last sheet without a back side, and four copies make the
            // collated and manual duplex jobs repeat pages.
            job_test::InProcessResult r = f.Run(f.Raster(f.Pages(3, 4)), options, o.fd);
            EXPECT_EQ(r.exitStatus, 1) << r.err;
            EXPECT_NE(r.err.find("ERROR: Unable to send the job to the printer"), std::string::npos) << r.err;
            // This is the message a successful job logs, so a failed one must not show it.
            EXPECT_EQ(r.err.find("Ready to print"), std::string::npos) << r.err;
            EXPECT_TRUE(DirEntries(f.tmp).empty()) << "spool files left behind";
        }
    }
    close(devFull);
    close(pipeFds[1]);
}

TEST(MonoJobFaults, CopiesAreCappedAtThePrintersLimit)
{
    struct Case {
        const char* ppdExtra;
        unsigned asked;
        // The raster has one page, so this is also the number of pages expected in the decoded
        // stream. 4000000000 does not fit a signed 32-bit int, and with no limit in the PPD the
        // expected cap is 999.
        int printed;
    } cases[] = {
        {"*cupsMaxCopies: 5\n", 2147483647u, 5},
        {"*cupsMaxCopies: 5\n", 3, 3},
        {"", 4000000000u, 999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        Fixture f(c.ppdExtra);
        job_test::InProcessResult r = f.Run(f.Raster(f.Pages(1, c.asked)), "Collate=true");
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        bool capped = c.asked > static_cast<unsigned>(c.printed);
        std::string info =
            "INFO: " + std::to_string(c.asked) + " copies asked for, " + std::to_string(c.printed) + " printed";
        // Checks both directions at once: 3 copies under a limit of 5 must not log the line, while
        // 2147483647 must log it with 5 printed.
        EXPECT_EQ(r.err.find(info) != std::string::npos, capped) << r.err;
        gdi_decode::Result d = gdi_decode::decode(std::span<const uint8_t>(r.out));
        ASSERT_TRUE(d.ok) << d.error;
        EXPECT_EQ(d.pages.size(), static_cast<size_t>(c.printed));
    }
}

TEST(MonoJobFaults, HeadersTheFilterCannotPrintAreRefused)
{
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas below cannot capture anything.
        void (*spoil)(cups_page_header2_t&);
        // libcups refuses some headers itself; the job then has no pages.
        const char* error = "ERROR: Page 1 cannot be printed";
    } cases[] = {
        {"24-bit RGB",
         [](cups_page_header2_t& h) {
             h.cupsColorSpace = CUPS_CSPACE_RGB;
             h.cupsBitsPerPixel = 24;
             // The row length grows with the pixel size, 833 * 3 = 2499 bytes, so the header stays
             // consistent and only the colour format is left to object to.
             h.cupsBytesPerLine = h.cupsWidth * 3;
         }},
        {"1-bit grey",
         [](cups_page_header2_t& h) {
             h.cupsBitsPerColor = 1;
             h.cupsBitsPerPixel = 1;
         }},
        {"resolution near 2^32", [](cups_page_header2_t& h) { h.HWResolution[0] = h.HWResolution[1] = 4294967294u; }},
        // 0 is no ink: read as grey, a white page would come out black.
        {"K", [](cups_page_header2_t& h) { h.cupsColorSpace = CUPS_CSPACE_K; }},
        {"colour space out of its enum",
         [](cups_page_header2_t& h) {
             // The bytes are copied in because casting a number outside the enum's range to the
             // enum is undefined behaviour.
             unsigned v = 977;
             memcpy(&h.cupsColorSpace, &v, sizeof v);
         },
         "ERROR: No pages found!"},
        {"colour order out of its enum",
         [](cups_page_header2_t& h) {
             unsigned v = 12345;
             memcpy(&h.cupsColorOrder, &v, sizeof v);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        // Starting from a good header leaves the spoiled fields as the only reason for a refusal.
        cups_page_header2_t h = f.Pages(1, 1)[0].header;
        c.spoil(h);
        // The body is sized from the spoiled header, so the job cannot fail merely because data
        // runs out. The cast makes the product 64-bit on the usual platforms.
        std::string raster =
            WriteRawRaster(f.dir.file("bad.ras"), h, static_cast<size_t>(h.cupsBytesPerLine) * h.cupsHeight);
        job_test::InProcessResult r = f.Run(raster, "");
        EXPECT_EQ(r.exitStatus, 1) << r.err;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        // The refusal has to come before the first byte goes to the printer.
        EXPECT_TRUE(r.out.empty());
    }
}

// A printer that stops reading cannot hold a cancelled job: it ends soon
// after the cancellation, as cancelled, with no error.
TEST(MonoJobFaults, CancelAgainstAStalledPrinterEndsTheJob)
{
    Fixture f;
    MonoScreenProducer producer;
    // Built by hand because Fixture::Run neither sets cancelGraceMs nor reaches the stalled
    // device.
    job_test::InProcessRun run{{"9", "tester", "t", "1", ""}, f.Raster(f.Pages(40, 1)), f.ppd, f.tmp};
    run.cancelGraceMs = 100;
    job_test::StalledDeviceResult r = job_test::RunAgainstStalledDevice(producer, run);
    job_test::ExpectEndedAsCancelled(r);
    EXPECT_NE(r.result.err.find("DEBUG: Job cancelled; the printer took no more data"), std::string::npos)
        << r.result.err;
}

// Enum fields the filter only logs or tests for one value may hold anything.
TEST(MonoJobFaults, OddDuplexAndManualFeedValuesPrint)
{
    Fixture f;
    std::vector<RasterPage> pages = f.Pages(1, 1);
    // 7 lies outside the enums of these three fields; copying the bytes avoids an invalid cast.
    unsigned odd = 7;
    memcpy(&pages[0].header.Duplex, &odd, sizeof odd);
    memcpy(&pages[0].header.ManualFeed, &odd, sizeof odd);
    memcpy(&pages[0].header.Orientation, &odd, sizeof odd);
    job_test::InProcessResult r = f.Run(f.Raster(pages), "");
    EXPECT_EQ(r.exitStatus, 0) << r.err;
    gdi_decode::Result d = gdi_decode::decode(std::span<const uint8_t>(r.out));
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.pages.size(), 1u);
}

TEST(MonoJobFaults, SpoolReadErrorsEndTheReplay)
{
    ResetGdiStream();
    int sink = open("/dev/null", O_WRONLY);
    ASSERT_GE(sink, 0);
    // Output goes to /dev/null, so reading the spool is the only step that can fail here.
    gGdiStream.outFd = sink;

    // A spool that cannot be read at all.
    int unreadable = open("/dev/null", O_WRONLY);
    testing::internal::CaptureStderr();
    // The descriptor is write-only, so read fails with EBADF; 0 is the replay's failure result.
    EXPECT_EQ(ReplaySpool(unreadable, 3, 4096), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ERROR: Unable to read back the spooled pages"), std::string::npos) << err;
    close(unreadable);

    // An even-page spool shorter than what was recorded into it: the earlier
    // pages are not sent as if nothing happened.
    TempDir dir;
    int shortSpool = open(dir.file("even").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_EQ(write(shortSpool, "0123456789", 10), 10);
    gCacheSize.assign(GDI_CACHE_SIZE_ENTRIES, 0);
    gCacheSize[0] = 10;
    // The sizes claim 10 + 50 = 60 bytes and the file holds 10: the first entry could be read in
    // full, the second could not.
    gCacheSize[1] = 50;
    testing::internal::CaptureStderr();
    EXPECT_EQ(ReplayEvenPages(shortSpool, 4), 0);
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ERROR: Unable to read back the spooled pages"), std::string::npos) << err;
    close(shortSpool);
    close(sink);
    // The stream was pointed at the descriptor just closed, and the number may be reused, so a
    // later test in this process must not inherit it.
    ResetGdiStream();
}

}  // namespace
