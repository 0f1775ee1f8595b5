// Copies, collation, manual duplex and blank pages, read back from the
// device stream: which pages arrive, in which order, around the pause.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <string>

#include "filter_harness.h"
#include "gdi_decode.h"
#include "prnt.h"
#include "raster_job_in_process.h"

using namespace mono_test;

namespace {

// Small custom-size pages keep the jobs quick: 100 x 100 points, 833 x 833
// raster pixels, 864 x 840 on the printer.
constexpr unsigned kPt = 100, kPx = 833, kW = 864, kH = 840;

struct Job {
    const char* name;
    const char* platformText;
    bool manualDuplexPpd;  // the PPD's "SupportManualDuplex"
    int pages;
    unsigned copies;    // NumCopies of the headers
    bool duplexHeader;  // automatic long-edge duplex in the headers
    const char* options;
    const char* expected;     // pages in stream order, "B" blank, "|" the pause; "r" turned
    const char* copiesField;  // copies of every page description
};

struct Decoded {
    std::string order;
    std::string copies;
    int docStarts = 0;
    gdi_decode::Result result;
};

// Names each decoded page by the input page it equals, and puts the
// manual-duplex pause where it stands among the page starts.
Decoded Describe(const std::vector<uint8_t>& stream, const std::vector<RasterPage>& input, int platform)
{
    Decoded d;
    d.result = gdi_decode::decode(std::span<const uint8_t>(stream));
    if (!d.result.ok)
        return d;
    std::vector<std::vector<uint8_t>> plain, turned;
    for (const RasterPage& p : input) {
        unsigned w, h;
        plain.push_back(ExpectedBitmap(p, {kW, kH, false, false, false, false, platform}, w, h));
        turned.push_back(ExpectedBitmap(p, {kW, kH, true, false, false, false, platform}, w, h));
    }
    size_t page = 0;
    for (const gdi_decode::Record& r : d.result.records) {
        const std::string& t = r.text;
        bool start = t.rfind("GDI_PAGE_SPEC page", 0) == 0 || t.rfind("START_PAGE_CMD page", 0) == 0;
        if (t.find("manualDuplexCmd") != std::string::npos || t == "MANUAL_DUPLEX_CMD")
            d.order += d.order.empty() ? "|" : " |";
        if (t.rfind("GDI_JOB_SPEC", 0) == 0 || t.rfind("START_DOC_CMD", 0) == 0)
            d.docStarts++;
        size_t c = t.find("copies=");
        if (start && c != std::string::npos)
            d.copies += (d.copies.empty() ? "" : " ") + t.substr(c + 7, t.find(' ', c) - c - 7);
        if (t.find("param COPIES_PARAM") != std::string::npos)
            d.copies += (d.copies.empty() ? "" : " ") + t.substr(t.rfind("= ") + 2);
        if (!start || page >= d.result.pages.size())
            continue;
        const std::vector<uint8_t>& bits = d.result.pages[page++].planes[gdi_decode::PLANE_K];
        std::string name = "?";
        if (std::all_of(bits.begin(), bits.end(), [](uint8_t b) { return b == 0; }))
            name = "B";
        for (size_t k = 0; k < input.size(); k++) {
            if (bits == plain[k])
                name = std::to_string(k + 1);
            else if (bits == turned[k])
                name = std::to_string(k + 1) + "r";
        }
        d.order += (d.order.empty() ? "" : " ") + name;
    }
    return d;
}

TEST(MonoCopiesAndDuplex, PagesArriveInTheirOrder)
{
    const Job jobs[] = {
        {"collated copies on Z", "PLATFORM_Z", false, 2, 3, false, "Collate=true", "1 2 1 2 1 2", "1 1 1 1 1 1"},
        {"uncollated copies on Z", "PLATFORM_Z", false, 2, 3, false, "", "1 2", "3 3"},
        {"collated copies on M", "PLATFORM_M", false, 3, 2, false, "Collate=true", "1 2 3 1 2 3", "1 1 1 1 1 1"},
        {"manual duplex, 5 pages", "PLATFORM_M", false, 5, 1, false, "ManualDuplex=true", "1 3 5 | B 4 2",
         "1 1 1 1 1 1"},
        {"manual duplex, 5 pages, reverse order", "PLATFORM_M", false, 5, 1, false,
         "ManualDuplex=true outputorder=true", "1 3 5 | 4 2 B", "1 1 1 1 1 1"},
        {"manual duplex, 4 pages", "PLATFORM_C", false, 4, 1, false, "ManualDuplex=true", "1 3 | 4 2", "1 1 1 1"},
        {"manual duplex, collated copies", "PLATFORM_M", false, 3, 2, false, "ManualDuplex=true Collate=true",
         "1 3 1 3 | B 2 B 2", "1 1 1 1 1 1 1 1"},
        {"manual duplex, uncollated copies", "PLATFORM_C", false, 3, 2, false, "ManualDuplex=true", "1 3 | B 2",
         "2 2 2 2"},
        // Platform Z turns automatic duplex into manual duplex when the
        // printer asks for it, and turns the backs of long-edge sheets.
        {"automatic duplex made manual on Z", "PLATFORM_Z", true, 3, 1, true, "", "1 3 | B 2r", "1 1 1 1"},
        {"automatic duplex, 3 pages", "PLATFORM_C", false, 3, 1, true, "", "1 2r 3 B", "1 1 1 1"},
        {"automatic duplex, collated copies", "PLATFORM_C", false, 3, 2, true, "Collate=true", "1 2r 3 B 1 2r 3 B",
         "1 1 1 1 1 1 1 1"},
        {"automatic duplex, even page count", "PLATFORM_M", false, 2, 1, true, "", "1 2r", "1 1"},
    };

    TempDir dir;
    std::vector<RunSpec> runs;
    std::vector<std::vector<RasterPage>> inputs;
    std::vector<std::string> tmpdirs;
    int n = 0;
    for (const Job& j : jobs) {
        std::string id = std::to_string(n++);
        PpdSpec ppd;
        ppd.platform = j.platformText;
        ppd.manualDuplex = j.manualDuplexPpd;
        WritePpd(dir.file(id + ".ppd"), ppd);
        std::vector<RasterPage> pages;
        for (int p = 0; p < j.pages; p++) {
            pages.push_back(PatternPage(kPt, kPt, kPx, kPx, 600, 10 * n + p));
            pages.back().header.NumCopies = j.copies;
            pages.back().header.Duplex = j.duplexHeader ? CUPS_TRUE : CUPS_FALSE;
        }
        WriteRaster(dir.file(id + ".ras"), pages);
        inputs.push_back(pages);
        tmpdirs.push_back(dir.file(id + ".tmp"));
        mkdir(tmpdirs.back().c_str(), 0700);
        RunSpec run;
        run.args = {id, "tester", "copies", std::to_string(j.copies), j.options};
        run.input = dir.file(id + ".ras");
        run.ppd = dir.file(id + ".ppd");
        run.tmpdir = tmpdirs.back();
        runs.push_back(run);
    }
    // In this process, one after the other: the manual-duplex pause is a
    // setting, cut to nothing here.
    std::vector<job_test::InProcessResult> results;
    for (const RunSpec& run : runs) {
        MonoScreenProducer producer;
        results.push_back(job_test::RunInProcess(producer, {run.args, run.input, run.ppd, run.tmpdir}));
    }

    for (size_t k = 0; k < std::size(jobs); k++) {
        const Job& j = jobs[k];
        SCOPED_TRACE(j.name);
        const job_test::InProcessResult& r = results[k];
        ASSERT_EQ(r.exitStatus, 0) << r.err;
        int platform = j.platformText[9] == 'C' ? 1 : j.platformText[9] == 'Z' ? 2 : 3;
        Decoded d = Describe(r.out, inputs[k], platform);
        ASSERT_TRUE(d.result.ok) << d.result.error << " at " << d.result.error_offset;
        EXPECT_EQ(d.order, j.expected);
        EXPECT_EQ(d.copies, j.copiesField);
        EXPECT_EQ(d.docStarts, 1) << "one document, however many copies";
        bool manual = strchr(j.expected, '|') != nullptr;
        size_t prompt = r.err.find("INFO:Turn the printed sheets over");
        size_t howto = r.err.find("INFO: Manual duplex: the fronts are printed. Take the printed sheets");
        EXPECT_EQ(prompt != std::string::npos, manual);
        EXPECT_EQ(howto != std::string::npos, manual);
        if (manual) {
            EXPECT_LT(prompt, howto) << "the printer's prompt first, then what to do";
            EXPECT_LT(howto, r.err.find("INFO: Ready to print.")) << "told before the job ends";
        }
        EXPECT_TRUE(DirEntries(tmpdirs[k]).empty()) << "spool files left behind";
        EXPECT_NE(r.err.find("INFO: Ready to print."), std::string::npos);
    }
}

// SIGTERM while page 2 of a collated job is being read: the page is sent as
// far as it came, no copies follow, the document is ended and the spool is gone.
TEST(MonoCopiesAndDuplex, CancelledCollatedJob)
{
    TempDir dir;
    PpdSpec ppd;
    ppd.platform = "PLATFORM_Z";
    WritePpd(dir.file("z.ppd"), ppd);
    std::vector<RasterPage> pages;
    for (int p = 0; p < 3; p++) {
        pages.push_back(PatternPage(kPt, kPt, kPx, kPx, 600, 70 + p));
        pages.back().header.NumCopies = 2;
    }
    WriteRaster(dir.file("in.ras"), pages);
    std::vector<uint8_t> raster = ReadFile(dir.file("in.ras"));
    mkdir(dir.file("tmp").c_str(), 0700);

    RunSpec run;
    run.args = {"9", "tester", "cancel", "2", "Collate=true"};
    run.ppd = dir.file("z.ppd");
    run.tmpdir = dir.file("tmp");
    run.stdinData = raster;
    // Raster files are uncompressed here: page 1, then page 2's header and 300 lines.
    size_t pageBytes = (raster.size() - 4) / 3;
    run.stdinHoldAt = 4 + pageBytes + sizeof(cups_page_header2_t) + 300 * kPx;
    run.sigtermAfterText = "PAGE: 2 2";
    RunResult r = RunFilter(run);

    EXPECT_EQ(r.exitStatus, 0) << r.err;
    gdi_decode::Result d = gdi_decode::decode(std::span<const uint8_t>(r.out));
    ASSERT_TRUE(d.ok) << d.error;
    ASSERT_EQ(d.pages.size(), 2u) << "no copies after a cancellation";
    unsigned w, h;
    EXPECT_EQ(d.pages[0].planes[gdi_decode::PLANE_K],
              ExpectedBitmap(pages[0], {kW, kH, false, false, false, false, 2}, w, h));
    // Page 2 is sent as far as it was read when the signal came (at most the
    // 300 lines there were), white below.
    std::vector<uint8_t> full = ExpectedBitmap(pages[1], {kW, kH, false, false, false, false, 2}, w, h);
    const std::vector<uint8_t>& got = d.pages[1].planes[gdi_decode::PLANE_K];
    ASSERT_EQ(got.size(), full.size());
    const size_t stride = kW / 8;
    size_t lines = 0;
    while (lines < kH &&
           std::equal(got.begin() + lines * stride, got.begin() + (lines + 1) * stride, full.begin() + lines * stride))
        lines++;
    EXPECT_LE(lines, 300u);
    EXPECT_TRUE(std::all_of(got.begin() + lines * stride, got.end(), [](uint8_t b) { return b == 0; }))
        << "white below line " << lines;
    EXPECT_TRUE(DirEntries(dir.file("tmp")).empty());
}

}  // namespace

namespace {

size_t CountBytes(const std::vector<uint8_t>& hay, const std::vector<uint8_t>& needle)
{
    size_t n = 0;
    for (auto it = hay.begin(); (it = std::search(it, hay.end(), needle.begin(), needle.end())) != hay.end(); ++it)
        n++;
    return n;
}

// On platform M a page cancelled while it is read is dropped with the rest of
// the job: nothing follows its page start, not even the document end.
TEST(MonoCopiesAndDuplex, CancelledPageOnPlatformM)
{
    TempDir dir;
    PpdSpec ppd;
    ppd.platform = "PLATFORM_M";
    WritePpd(dir.file("m.ppd"), ppd);
    std::vector<RasterPage> pages = {PatternPage(kPt, kPt, kPx, kPx, 600, 80),
                                     PatternPage(kPt, kPt, kPx, kPx, 600, 81)};
    WriteRaster(dir.file("in.ras"), pages);
    std::vector<uint8_t> raster = ReadFile(dir.file("in.ras"));
    mkdir(dir.file("tmp").c_str(), 0700);

    RunSpec run;
    run.args = {"10", "tester", "cancel", "1", ""};
    run.ppd = dir.file("m.ppd");
    run.tmpdir = dir.file("tmp");
    run.stdinData = raster;
    size_t pageBytes = (raster.size() - 4) / 2;
    run.stdinHoldAt = 4 + pageBytes + sizeof(cups_page_header2_t) + 100 * kPx;
    run.sigtermAfterText = "PAGE: 2 1";
    RunResult r = RunFilter(run);

    EXPECT_EQ(r.exitStatus, 0) << r.err;
    // Long-record headers: length, type, no parameters, signature "ZZ".
    auto header = [](uint8_t len, uint8_t type) {
        return std::vector<uint8_t>{0, 0, 0, len, 0, 0, 0, type, 0, 0, 0, 0, 0, 0, 0x5A, 0x5A};
    };
    EXPECT_EQ(CountBytes(r.out, header(16, 3)), 1u) << "only page 1 is ended";
    EXPECT_EQ(CountBytes(r.out, header(36, 4)), 1u) << "only page 1 has page data";
    EXPECT_EQ(CountBytes(r.out, header(16, 1)), 0u) << "no document end";
    EXPECT_FALSE(gdi_decode::decode(std::span<const uint8_t>(r.out)).ok);
    EXPECT_TRUE(DirEntries(dir.file("tmp")).empty());
}

}  // namespace
