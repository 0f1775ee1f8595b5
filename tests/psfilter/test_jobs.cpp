// Whole jobs: the built pstoMarvek started as CUPS starts it, on documents
// that went through the real CUPS chain.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <map>

#include "ps_test_support.h"

using namespace pstest;

namespace {

// A queue of this model is served in block mode, while the Elm and Fennel queues below are served
// in line mode. Most tests pick one of each to cover both paths.
const std::string kGeneral = "Marvek Hazel P3010";
const std::string kElm = "Marvek Elm P4020";
const std::string kFennel = "Marvek Fennel P5040";
const std::string kUEL = "\x1b%-12345X";
const std::string kEndOfJob = "\x04\x1b%-12345X";
// The ending that the filter writes for a cancelled job, spelled out here byte for byte, so that a
// change on the filter's side shows up as a failure. The page count in it is fixed text and does
// not follow the job.
const std::string kTrailer = "%%Trailer\nend\n%%Pages: 4\n%%BoundingBox: 0 0 595 842\n%%EOF\n\x04\x1b%-12345X\n";

std::string HostName()
{
    char host[256] = "";
    gethostname(host, sizeof host);
    return host;
}

// The test build of the filter, whose series lists name the Hazel P3010.
FilterJob SeriesJob(FilterJob job, const char* series)
{
    // The job is passed by value, so the caller's copy still starts the delivered build. The
    // environment variable tells the test build which series list shall contain the printer.
    job.program = SeriesFilterPath();
    job.env["MARVEK_TEST_SERIES"] = series;
    return job;
}

// Each test goes the same way: Chain turns a PDF into the PostScript that CUPS would hand over,
// Job adds the arguments, environment and device ID, and RunFilter starts the filter as a process
// and returns its output, log and exit status. The temporary directory and the PDF are made once
// and shared by the suite, so tests must not change files that others read.
class JobTest : public ::testing::Test {
protected:
    // A pointer, because the directory shall exist only from the setup to the teardown of the
    // suite and not from program start.
    static TempDir* dir;
    static std::string pdf3;  // 3 A4 pages

    static void SetUpTestSuite()
    {
        dir = new TempDir;
        pdf3 = MakePdf(*dir, "three", 3);
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }

    // The filter on `file` for the queue of `model`, as CUPS starts it.
    static FilterJob Job(const std::string& model, const std::string& file, const std::string& options, int copies = 1,
                         const std::string& user = "alice", const std::string& title = "My Title")
    {
        FilterJob job;
        // The order CUPS uses: queue, job ID, user, title, copies, options, file. With the last
        // one left out the filter reads the document from standard input. Job ID 42 is what the
        // JOBID lines in the expected headers show.
        job.args = {"queue1", "42", user, title, std::to_string(copies), options, file};
        job.env["PPD"] = PpdPath(model);
        job.env["TMPDIR"] = dir->path;
        // Answered to the filter when it asks over the side channel. Tests on identification
        // replace it by another ID, an empty one or none.
        job.deviceId = DeviceId(model);
        return job;
    }

    // What CUPS gives the filter for `pdf` (made once per set of arguments).
    static std::string Chain(const std::string& model, const std::string& pdf, int copies,
                             const std::vector<std::string>& options)
    {
        // Running the CUPS chain is slow, so the results are kept for the life of the process.
        // User and title are fixed here and therefore not part of the key; a test that needs
        // another user calls CupsChainPS itself.
        static std::map<std::string, std::string> made;
        std::string key = model + "|" + pdf + "|" + std::to_string(copies);
        for (const std::string& o : options)
            key += "|" + o;
        auto it = made.find(key);
        // A remembered file counts only if it still has content, so a chain run that failed is
        // tried again rather than handed to the next test as an empty document.
        if (it != made.end() && !ReadFile(it->second).empty())
            return it->second;
        return made[key] = CupsChainPS(*dir, PpdPath(model), pdf, "My Title", "alice", copies, options);
    }

    // The job text behind the "@PJL ENTER LANGUAGE" line.
    static std::string Body(const std::string& job)
    {
        // Returns an empty string for a job without the language switch. The text starts behind
        // the newline of that line, so two jobs can be compared regardless of their headers.
        std::size_t at = job.find("@PJL ENTER LANGUAGE");
        return at == std::string::npos ? "" : job.substr(job.find('\n', at) + 1);
    }
};

TempDir* JobTest::dir;
std::string JobTest::pdf3;

TEST_F(JobTest, FullCupsChainEndsInThisFilter)
{
    // Block mode: what the printer receives from a queue of a general model.
    std::string prn = FullChain(*dir, PpdPath(kGeneral), pdf3, "Title", "alice", 2, {"Duplex=DuplexTumble"});
    ASSERT_FALSE(prn.empty());
    std::vector<std::string> header = HeaderLines(prn);
    std::vector<std::string> expected = {"@PJL",
                                         "@PJL SET USERNAME=\"alice\"",
                                         "@PJL SET JOBOWNER=\"wq" + HostName() + "\"",
                                         "@PJL SET TIMEPRINT=OFF",
                                         "@PJL SET QTY=1",
                                         "@PJL SET COPIES=2",
                                         "@PJL SET BITSPERPIXEL=1",
                                         "@PJL SET DUPLEX=ENABLE",
                                         "@PJL SET BINDING=SHORTEDGE"};
    // Only the leading lines are compared, since those that follow come from CUPS. The minimum
    // keeps a header that is too short from being padded with empty strings, which would make the
    // failure harder to read.
    header.resize(std::min(header.size(), expected.size()));
    EXPECT_EQ(header, expected);

    // Line mode with collated copies: the filter makes them.
    prn = FullChain(*dir, PpdPath(kElm), pdf3, "Title", "alice", 2, {"Collate=True"});
    ASSERT_FALSE(prn.empty());
    // Two first pages but a single language switch: the body was repeated and the header was not.
    EXPECT_EQ(CountOf(prn, "%%Page: 1 1"), 2);
    EXPECT_EQ(CountOf(prn, "@PJL ENTER LANGUAGE"), 1);
    EXPECT_EQ(prn.substr(prn.size() - kEndOfJob.size()), kEndOfJob);
}

TEST_F(JobTest, WrongArgumentCountIsAnOrderlyFailure)
{
    // Six arguments (standard input) and seven (a file) are valid. The values cover both sides of
    // that range: too few with 1 and 5, too many with 8.
    for (int n : {1, 5, 8}) {
        FilterJob job = Job(kGeneral, "/dev/null", "");
        // Cuts the list down to n, or fills it up with "x" where n is larger than 7. No output is
        // expected, so a wrong call never puts a partial job on the printer.
        job.args.resize(static_cast<std::size_t>(n), "x");
        FilterRun run = RunFilter(job);
        EXPECT_EQ(run.status, 1) << n;
        EXPECT_NE(run.err.find("Usage:"), std::string::npos) << n;
        EXPECT_TRUE(run.out.empty());
    }
}

TEST_F(JobTest, PrinterIdentification)
{
    std::string ps = Chain(kGeneral, pdf3, 1, {});
    // The same PPD with only the nickname changed to a model that the filter does not list. The
    // document is still the one made with the regular PPD.
    std::string unlisted = PpdVariant(
        *dir, kGeneral,
        {{"*ShortNickName: \"Marvek Hazel P3010 Series PS\"", "*ShortNickName: \"Marvek Hazel P3099 Series PS\""}});
    // A device ID, when there is one, decides: a foreign or unknown ID is refused even though the
    // nickname is listed, and a listed ID is accepted with an unlisted nickname. The nickname
    // counts only when there is no side channel (nullopt) or it has no ID to give (empty string).
    // Without a PPD the job is refused in spite of a listed ID.
    struct Case {
        const char* what;
        std::optional<std::string> deviceId;
        std::string ppd;
        bool accepted;
    } cases[] = {
        {"listed device ID", DeviceId(kGeneral), PpdPath(kGeneral), true},
        {"device ID of another maker", std::string("MFG:Other;MDL:Printer 1 series;CLS:PRINTER;"), PpdPath(kGeneral),
         false},
        {"listed nickname, unknown device ID", std::string("MFG:Marvek;MDL:Marvek Hazel P3099 series;CLS:PRINTER;"),
         PpdPath(kGeneral), false},
        {"device ID without the class field", std::string("MFG:Marvek;MDL:Marvek Hazel P3010 series;CLS:SCANNER;"),
         PpdPath(kGeneral), false},
        {"no side channel, listed nickname", std::nullopt, PpdPath(kGeneral), true},
        {"side channel without device ID, listed nickname", std::string(""), PpdPath(kGeneral), true},
        {"no side channel, unlisted nickname", std::nullopt, unlisted, false},
        {"listed device ID, unlisted nickname", DeviceId(kGeneral), unlisted, true},
        {"no PPD", DeviceId(kGeneral), dir->file("missing.ppd"), false},
    };
    for (const Case& c : cases) {
        FilterJob job = Job(kGeneral, ps, "");
        job.deviceId = c.deviceId;
        job.env["PPD"] = c.ppd;
        FilterRun run = RunFilter(job);
        if (c.accepted) {
            EXPECT_EQ(run.status, 0) << c.what;
            EXPECT_FALSE(run.out.empty()) << c.what;
        } else {
            // A refused job has to fail with a message and leave the output empty, so nothing
            // reaches a printer that the filter does not know.
            EXPECT_EQ(run.status, 1) << c.what;
            EXPECT_TRUE(run.out.empty()) << c.what;
            EXPECT_NE(run.err.find("ERROR:The current printer is not available,please use the correct printer."),
                      std::string::npos)
                << c.what << "\n"
                << run.err;
        }
    }
}

TEST_F(JobTest, DeviceIdIsAskedOverTheSideChannelAtEachStep)
{
    FilterRun run = RunFilter(Job(kGeneral, Chain(kGeneral, pdf3, 1, {}), ""));
    EXPECT_EQ(run.status, 0);
    // The count is pinned to four questions per job, so adding or dropping a lookup in the filter
    // shows here even when the printed result stays the same.
    EXPECT_EQ(run.deviceIdRequests, 4);

    FilterJob job = Job(kGeneral, Chain(kGeneral, pdf3, 1, {}), "");
    // The side channel answers but has no ID. The filter logs that and goes on with the nickname
    // from the PPD, so the job still succeeds.
    job.deviceId = "";
    run = RunFilter(job);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.err.find("cups api can't find 1284 information.\n"), std::string::npos);
}

TEST_F(JobTest, StandardInputIsStagedWithTheEndOfJobRule)
{
    // None of these inputs has a PJL header, so what comes out is the staged text itself. Only the
    // end of job mark and its newline may be added to it.
    const std::string plain = "%!PS-Adobe-3.0\n%%Pages: 1\n%%Page: 1 1\nshowpage\n%%EOF\n";
    const std::string marked = "%!PS-Adobe-3.0\nshowpage\n%%EOF\n\x1b%-12345x@PJL EOJ\n";
    // A mark is appended unless the text already has one or is too short. "short" and its newline
    // are 6 bytes, below the limit of 10, and pass unchanged, as does empty input; no case counts
    // as an error.
    struct Case {
        std::string input, output;
    } cases[] = {
        {plain, plain + kEndOfJob + "\n"},
        {marked, marked},        // already ends the job (any letter case)
        {"short\n", "short\n"},  // fewer than 10 characters of text
        {"", ""},
    };
    for (const Case& c : cases) {
        FilterJob job = Job(kGeneral, "", "");
        // Drops the file name and leaves six arguments, which makes the filter read its standard
        // input.
        job.args.pop_back();
        job.input = c.input;
        FilterRun run = RunFilter(job);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, c.output) << c.input;
    }
}

TEST_F(JobTest, BlockModeEditsTheHeaderOfARealJob)
{
    std::string ps = Chain(kGeneral, pdf3, 3, {"Duplex=DuplexNoTumble"});
    FilterRun run = RunFilter(Job(kGeneral, ps, "Duplex=DuplexNoTumble", 3));
    ASSERT_EQ(run.status, 0) << run.err;
    // The header as the printer gets it. CUPS writes a second USERNAME line behind JOB NAME, and
    // that one passes as it is: only the first is edited. The copy count 3 lands in COPIES, and
    // the duplex lines follow BITSPERPIXEL.
    std::vector<std::string> expected = {
        "@PJL",
        "@PJL SET USERNAME=\"alice\"",
        "@PJL SET JOBOWNER=\"wq" + HostName() + "\"",
        "@PJL SET TIMEPRINT=OFF",
        "@PJL SET QTY=1",
        "@PJL SET COPIES=3",
        "@PJL SET BITSPERPIXEL=1",
        "@PJL SET DUPLEX=ENABLE",
        "@PJL SET BINDING=LONGEDGE",
        "@PJL SET RENDERMODE=GRAYSCALE",
        "@PJL JOB NAME = \"My Title\" DISPLAY = \"1 alice My Title\"",
        "@PJL SET USERNAME = \"alice\"",
        "@PJL ENTER LANGUAGE = POSTSCRIPT ",
    };
    EXPECT_EQ(HeaderLines(run.out), expected);
    EXPECT_EQ(Body(run.out), Body(ReadFile(ps))) << "the document itself passes unchanged";
}

TEST_F(JobTest, LineModeAppendsBehindTheJobNameAndPatchesThePageSize)
{
    // Both series use line mode but differ in the RENDERMODE that comes with their documents,
    // which the filter has to leave alone.
    for (const std::string& model : {kElm, kFennel}) {
        std::string ps = Chain(model, pdf3, 1, {"PageSize=Letter"});
        FilterRun run = RunFilter(Job(model, ps, "PageSize=Letter"));
        ASSERT_EQ(run.status, 0) << run.err;
        // USERNAME and QTY keep their empty values, in contrast to block mode. The filter adds
        // just JOBOWNER and JOBID, directly behind JOB NAME and in front of the second USERNAME
        // line from CUPS.
        std::vector<std::string> expected = {
            "@PJL",
            "@PJL SET USERNAME = \"\"",
            "@PJL SET TIMEPRINT=OFF",
            "@PJL SET QTY=",
            "@PJL SET BITSPERPIXEL=1",
            "@PJL SET RENDERMODE=" + std::string(model == kFennel ? "COLOR" : "GRAYSCALE"),
            "@PJL JOB NAME = \"My Title\" DISPLAY = \"1 alice My Title\"",
            "@PJL SET JOBOWNER=\"" + HostName() + "\"",
            "@PJL SET JOBID=42",
            "@PJL SET USERNAME = \"alice\"",
            "@PJL ENTER LANGUAGE = POSTSCRIPT ",
        };
        EXPECT_EQ(HeaderLines(run.out), expected) << model;
        // The pages carry the job's paper (Letter, 612 x 792) from the PPD.
        EXPECT_EQ(CountOf(run.out, "<</Type/Page/MediaBox [0 0 612 792]\n"), 3) << model;
        // Rewriting the page size goes through the document line by line, so this makes sure that
        // no page start is lost or doubled on the way.
        EXPECT_EQ(CountOf(ReadFile(ps), "%%Page:"), CountOf(run.out, "%%Page:"));
        EXPECT_NE(run.err.find("gstopcl::Printer_cancle_query_tread Failed, err = "), std::string::npos);
    }
}

TEST_F(JobTest, CollatedCopiesAreReplayedFromTheLanguageSwitch)
{
    std::string ps = Chain(kElm, pdf3, 3, {"Collate=True"});
    // Makes sure that the document really contains a copy count; otherwise the later check that it
    // was dropped would pass without proving anything.
    ASSERT_NE(ReadFile(ps).find("%RBIBeginNonPPDFeature: *NumCopies"), std::string::npos);
    FilterRun run = RunFilter(Job(kElm, ps, "Collate=True", 3));
    ASSERT_EQ(run.status, 0) << run.err;

    // Without the closing mark, all text behind the language switch must be three equal parts. The
    // length has to divide by 3, and the first third repeated three times has to give the whole
    // again, so a byte lost in just one copy is noticed.
    std::string firstPass = run.out.substr(0, run.out.size() - kEndOfJob.size());
    std::size_t enter = run.out.find("@PJL ENTER LANGUAGE");
    ASSERT_NE(enter, std::string::npos);
    std::size_t bodyStart = run.out.find('\n', enter) + 1;
    std::string rest = firstPass.substr(bodyStart);
    ASSERT_EQ(rest.size() % 3, 0u);
    std::string copy = rest.substr(0, rest.size() / 3);
    EXPECT_EQ(rest, copy + copy + copy) << "three identical copies";
    EXPECT_EQ(run.out.substr(run.out.size() - kEndOfJob.size()), kEndOfJob);
    EXPECT_EQ(CountOf(run.out, kEndOfJob), 1) << "the job's own end lines are left out";
    EXPECT_EQ(CountOf(run.out, "%%Page: 1 1"), 3);
    EXPECT_EQ(CountOf(run.out, "NumCopies 3"), 0) << "the document's copy count is dropped";
    // The line is part of the header, so replaying the PostScript must not repeat it with each
    // copy.
    EXPECT_EQ(CountOf(run.out, "@PJL SET JOBID=42\n"), 1);
    EXPECT_NE(run.err.find("off "), std::string::npos);
}

TEST_F(JobTest, CustomPageSizeOutsideTheLimitsIsRefused)
{
    // One case on each side of the limits: a width of 150 is too small, a height of 1100 too
    // large, and 300 x 500 lies within. The sizes are in points, as CUPS takes them in a Custom
    // option without a unit.
    struct Case {
        int w, h;
        bool accepted;
    } cases[] = {{150, 400, false}, {300, 500, true}, {300, 1100, false}};
    for (const Case& c : cases) {
        // A minimal document made by hand, so its MediaBox agrees with the size in the options and
        // the CUPS chain cannot turn the size down first.
        std::string doc = "%!PS-Adobe-3.0\n%%Page: 1 1\n<</Type/Page/MediaBox [0 0 " + std::to_string(c.w) + " " +
                          std::to_string(c.h) + "]\n>>\nshowpage\n%%EOF\n";
        std::string file = dir->file("custom.ps");
        WriteFile(file, doc);
        std::string options = "PageSize=Custom." + std::to_string(c.w) + "x" + std::to_string(c.h);
        FilterRun run = RunFilter(Job(kElm, file, options));
        EXPECT_EQ(run.status, c.accepted ? 0 : 1) << c.w << "x" << c.h;
        if (!c.accepted) {
            EXPECT_TRUE(run.out.empty());
            EXPECT_NE(run.err.find("ERROR:The current custom pager cannot be printed,please use the correct paper"),
                      std::string::npos);
        }
    }
}

TEST_F(JobTest, SigtermEndsTheJobAtTheNextPageBoundary)
{
    // Many full pages, so the job outlasts the pipe to the test.
    std::string pdfBig = MakePdf(*dir, "big", 120, 595, 842, 70);
    for (const std::string& model : {kGeneral, kElm}) {
        std::string ps = Chain(model, pdfBig, 1, {});
        // The same job without a signal serves as the reference. The cancelled output is measured
        // against it below.
        FilterRun whole = RunFilter(Job(model, ps, ""));
        ASSERT_EQ(whole.status, 0);
        std::size_t firstPage = whole.out.find("%%Page: 1 1");
        // The filter may run ahead of the reader by as much as the pipe holds. A job that fits in
        // there could be finished before the signal arrives, and the test would show nothing.
        ASSERT_GT(whole.out.size(), firstPage + 200000) << "the job must outlast the pipe";

        FilterJob job = Job(model, ps, "");
        // The signal comes 20000 bytes behind the first page start, so it falls among the pages
        // and not in the header or setup.
        job.termAfter = firstPage + 20000;
        FilterRun run = RunFilter(job);
        // A cancelled job is no failure, hence status 0.
        EXPECT_EQ(run.status, 0) << model;
        EXPECT_NE(run.err.find("cancel_job =1"), std::string::npos);
        ASSERT_GT(run.out.size(), kTrailer.size());
        // Everything before the trailer has to equal the start of the full job, and the full job
        // has to go on with "%%Page:" at that offset. Together the two checks prove that whole
        // pages were sent and nothing was cut within one.
        std::size_t cut = run.out.size() - kTrailer.size();
        EXPECT_EQ(run.out.substr(cut), kTrailer) << model;
        EXPECT_EQ(run.out.substr(0, cut), whole.out.substr(0, cut)) << model;
        EXPECT_EQ(whole.out.compare(cut, 7, "%%Page:"), 0) << model << ": cut at a page start";
        // What was read before the signal cannot be taken back, so the cut lies behind that point.
        // The upper limit below leaves at least 100000 bytes unsent, which tells an early end from
        // a job that simply ran through.
        EXPECT_GE(cut, job.termAfter);
        EXPECT_LT(cut, whole.out.size() - 100000) << model << ": the job ended early";
    }
}

TEST_F(JobTest, CancelEndsTheJobWhenThePrinterStopsReading)
{
    // The first page alone is many pipes long: no page boundary comes while
    // the printer does not read.
    std::string doc = "\x1b%-12345X@PJL JOB NAME = \"t\"\n@PJL ENTER LANGUAGE = POSTSCRIPT \n"
                      "%!PS-Adobe-3.0\n%%EndComments\n%%BeginSetup\n%%EndSetup\n%%Page: 1 1\n";
    // 20000 lines of 57 bytes make well over 1 MB for page 1, many times the usual 64 KB of a
    // pipe, so the filter is certain to be stuck in a write when the reader stops.
    for (int k = 0; k < 20000; ++k)
        doc += "% filler line of page text, long enough to fill the pipe\n";
    doc += "showpage\n%%Page: 2 2\nshowpage\n%%EOF\n";
    std::string file = dir->file("stall.ps");
    WriteFile(file, doc);
    // Each way of sending a job has its own writing loop, so each has to give up by itself: block
    // mode, line mode, replayed copies and the plain copy of the Alder route. An empty series
    // means the delivered build.
    struct Case {
        const char* what;
        std::string model, options, series;
        int copies;
    } cases[] = {
        {"block mode", kGeneral, "", "", 1},
        {"line mode", kElm, "", "", 1},
        {"line mode, collated copies", kElm, "Collate=True", "", 2},
        {"Alder, copied as it is", kGeneral, "", "alder", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FilterJob job = Job(c.model, file, c.options, c.copies);
        if (!c.series.empty())
            job = SeriesJob(job, c.series.c_str());
        // Shortens the wait of a cancelled job for its printer to 20 ms. The same number has to
        // appear in the message checked below.
        job.env["MARVEK_CANCEL_WAIT_MS"] = "20";
        // The test reads 1000 bytes and then nothing more, like a printer that has stopped.
        job.stallAfter = 1000;
        FilterRun run = RunFilter(job);
        // The filter has to end while the test still does not read. Ending only after reading
        // resumes would mean that it hung on the full pipe.
        EXPECT_TRUE(run.endedWhileStalled) << run.err;
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.err.find("cancel_job =1"), std::string::npos);
        EXPECT_NE(run.err.find("DEBUG: The printer took nothing for 20 ms after the job was cancelled"),
                  std::string::npos)
            << run.err;
        // CUPS takes stderr lines starting with "ERROR:" as messages for the user. A cancelled job
        // must not produce one, so the stall is reported at DEBUG level.
        EXPECT_EQ(run.err.find("ERROR:"), std::string::npos) << run.err;
        // The time is printed for information only; a limit would make the test depend on the load
        // of the machine.
        std::cout << "[ figure   ] " << c.what << ": ended " << run.stalledEndMs
                  << " ms after SIGTERM with the printer not reading (cancel wait 20 ms)\n";
    }
}

TEST_F(JobTest, HostileUserAndTitleAddNoPjlLine)
{
    // User and title contain what could end a value or start a new command: quotes, CR, LF, a UEL
    // and complete PJL commands. The slash in the title also sends it through the shortening to
    // the last path part.
    const std::string user = "eve\"\r\n@PJL SET USERNAME=\"root";
    const std::string title = "dir/t\"\n@PJL RESET\r\x1b%-12345X@PJL JOB";
    const std::string pin = "LockedPinPrint=True PinNum1=1 PinNum2=2 PinNum3=3 PinNum4=4";
    for (const char* series : {"", "birch", "cedar"}) {
        for (const std::string& model : {kGeneral, kElm}) {
            // The test build lists only the Hazel P3010 under the special series, so other models
            // are run with the delivered build alone.
            if (*series && model != kGeneral)
                continue;
            // Both jobs read the same document and differ only in user and title on the command
            // line. A difference in the counts below can therefore come only from the lines that
            // the filter writes from these two.
            std::string ps = Chain(model, pdf3, 1, {});
            FilterJob cleanJob = Job(model, ps, pin);
            FilterJob hostileJob = Job(model, ps, pin, 1, user, title);
            if (*series) {
                cleanJob = SeriesJob(cleanJob, series);
                hostileJob = SeriesJob(hostileJob, series);
            }
            FilterRun clean = RunFilter(cleanJob);
            FilterRun run = RunFilter(hostileJob);
            ASSERT_EQ(run.status, 0);
            std::string what = model + " " + series;
            // Comparing counts with the clean job avoids spelling out the header for each series:
            // equal numbers of lines, PJL commands, UELs and CRs mean that the values stayed
            // inside their own lines.
            EXPECT_EQ(Lines(run.out).size(), Lines(clean.out).size()) << what;
            EXPECT_EQ(CountOf(run.out, "\n@PJL"), CountOf(clean.out, "\n@PJL")) << what;
            EXPECT_EQ(CountOf(run.out, kUEL), CountOf(clean.out, kUEL)) << what;
            EXPECT_EQ(CountOf(run.out, "\r"), CountOf(clean.out, "\r")) << what;
            EXPECT_EQ(run.out.find("\n@PJL RESET"), std::string::npos) << what;
            // Confirms that the PIN lines were written, since they too contain the user name.
            // Without them this path would go untested.
            EXPECT_NE(run.out.find("@PJL SET PINJOBNAME=\""), std::string::npos) << what;
        }
    }
    // Block mode puts the user name into the USERNAME line, quotes made harmless.
    FilterRun run = RunFilter(Job(kGeneral, Chain(kGeneral, pdf3, 1, {}), "", 1, user, title));
    // The name traced through the cleaning: both quotes become apostrophes, and CR and LF become
    // one blank each, so the second command ends up as harmless text within the first value.
    EXPECT_NE(run.out.find("@PJL SET USERNAME=\"eve'  @PJL SET USERNAME='root\"\n"), std::string::npos);
}

TEST_F(JobTest, PinDigitsReachTheHeaderOnly)
{
    // Four different digits, so a swapped order would be seen in the password 7391.
    const std::string options = "LockedPinPrint=True PinNum1=7 PinNum2=3 PinNum3=9 PinNum4=1";
    for (const std::string& model : {kGeneral, kElm}) {
        FilterRun run = RunFilter(Job(model, Chain(model, pdf3, 1, {}), options));
        ASSERT_EQ(run.status, 0);
        EXPECT_NE(run.out.find("@PJL SET JOBPASSWORD=\"7391\"\n"), std::string::npos) << model;
        EXPECT_EQ(run.err.find("7391"), std::string::npos) << model;
        // The log might show the digits one by one, as part of the options, where the search for
        // the whole PIN above would not find them.
        for (const char* digit : {"PinNum1=7", "PinNum2=3", "PinNum3=9", "PinNum4=1"})
            EXPECT_EQ(run.err.find(digit), std::string::npos) << model;
        EXPECT_NE(run.err.find("PinNum1=*"), std::string::npos) << "the argument log stays, masked";
    }
    // PIN from the PPD defaults: the default lookups are logged without digits.
    std::string ppd = PpdVariant(*dir, kGeneral,
                                 {{"*DefaultLockedPinPrint: False", "*DefaultLockedPinPrint: True"},
                                  {"*DefaultPinNum1: 0", "*DefaultPinNum1: 5"},
                                  {"*DefaultPinNum2: 0", "*DefaultPinNum2: 8"},
                                  {"*DefaultPinNum3: 0", "*DefaultPinNum3: 6"},
                                  {"*DefaultPinNum4: 0", "*DefaultPinNum4: 2"}});
    // The options are empty, so locked printing and all four digits come from the changed PPD
    // defaults. That is a different path through the filter, with log lines of its own.
    FilterJob job = Job(kGeneral, Chain(kGeneral, pdf3, 1, {}), "");
    job.env["PPD"] = ppd;
    FilterRun run = RunFilter(job);
    EXPECT_NE(run.out.find("@PJL SET JOBPASSWORD=\"5862\"\n"), std::string::npos);
    EXPECT_EQ(run.err.find("5862"), std::string::npos);
    EXPECT_EQ(run.err.find("defchoices :5"), std::string::npos);
}

TEST_F(JobTest, PinThatIsNotFourDigitsRefusesTheJob)
{
    // A digit in quotes and an empty last digit. Either way the job is refused and not printed
    // unlocked, which would leave a confidential page in the tray.
    for (const char* options : {"LockedPinPrint=True PinNum1='7' PinNum2=3 PinNum3=9 PinNum4=1",
                                "LockedPinPrint=True PinNum1=7 PinNum2=3 PinNum3=9 PinNum4="}) {
        for (const std::string& model : {kGeneral, kElm}) {
            FilterRun run = RunFilter(Job(model, Chain(model, pdf3, 1, {}), options));
            EXPECT_EQ(run.status, 1) << model << " " << options;
            EXPECT_TRUE(run.out.empty()) << model << " " << options;
            // The newline in front makes sure that the message starts a line, where CUPS looks for
            // the "ERROR:" prefix.
            EXPECT_NE(run.err.find("\nERROR: The PIN of a locked job must be four digits"), std::string::npos)
                << model << " " << options;
        }
    }
}

TEST_F(JobTest, CupsJobNameLineIsCleanedLikeTheFilterLines)
{
    // CUPS puts the user into the DISPLAY value of its JOB NAME line as given.
    std::string ps = CupsChainPS(*dir, PpdPath(kGeneral), pdf3, "Untitled", "bob\"x", 1, {});
    // Without the raw quote in the input the checks below would pass even if the filter cleaned
    // nothing.
    ASSERT_NE(ReadFile(ps).find("bob\"x"), std::string::npos) << "the chain has the raw name";
    for (const std::string& model : {kGeneral, kElm}) {
        FilterRun run = RunFilter(Job(model, ps, "", 1, "bob\"x", "Untitled"));
        ASSERT_EQ(run.status, 0) << model;
        std::string display;
        for (const std::string& line : HeaderLines(run.out)) {
            EXPECT_EQ(line.find("bob\"x"), std::string::npos) << model << ": " << line;
            if (line.find("DISPLAY") != std::string::npos)
                display = line;
        }
        EXPECT_NE(display.find("bob'x"), std::string::npos) << model << ": " << display;
        // An even number of quotes means that each value on the line is closed again.
        EXPECT_EQ(CountOf(display, "\"") % 2, 0) << model << ": " << display;
    }
}

// ---- the special series, through a build whose lists name the Hazel P3010 ----

TEST_F(JobTest, BirchAndDamsonGetTheirBlockModeLines)
{
    // B4 is chosen because its PJL name differs from the option: the PAPER line has to say JISB4.
    std::string ps = Chain(kGeneral, pdf3, 2, {"PageSize=B4"});
    const std::string options = "PageSize=B4 Collate=True LockedPinPrint=True PinNum1=4 PinNum2=4 PinNum3=0 PinNum4=1";
    // Lists just the lines between USERNAME and TIMEPRINT, the part where the two series differ.
    // Birch has its paper mismatch, margin and EP lines, while Damson has JOBIDVALUE and another
    // form of the password line. The PIN digits 4, 4, 0 and 1 give 4401 in both.
    struct Case {
        const char* series;
        std::vector<std::string> afterUser;
    } cases[] = {
        {"birch",
         {"@PJL SET PAPERMISMATCH=ENABLE", "@PJL SET NOMARGINPRINT=DISABLE",
          "@PJL EP=TWFydmVrIEJpcmNoIEVQIDAwMDE=", "@PJL SET JOBID=42", "@PJL SET JOBNAME=\"My Title\"",
          "@PJL SET PAPER=JISB4", "@PJL SET JOBOWNER=\"wq" + HostName() + "\"", "@PJL SET PINJOBNAME=\"alice\"",
          "@PJL SET JOBPASSWORD=\"4401\""}},
        {"damson",
         {"@PJL SET JOBIDVALUE=42", "@PJL SET JOBID=42", "@PJL SET JOBNAME=\"My Title\"", "@PJL SET PAPER=JISB4",
          "@PJL SET JOBOWNER=\"wq" + HostName() + "\"", "@PJL SET PINJOBNAME=\"alice\"", "@PJL JOB PASSWORD=\"4401\""}},
    };
    for (const Case& c : cases) {
        FilterRun run = RunFilter(SeriesJob(Job(kGeneral, ps, options, 2), c.series));
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<std::string> expected = {"@PJL", "@PJL SET USERNAME=\"alice\""};
        expected.insert(expected.end(), c.afterUser.begin(), c.afterUser.end());
        // Birch/Damson collation: the printer gets the count as QTY.
        for (const char* line : {"@PJL SET TIMEPRINT=OFF", "@PJL SET QTY=2", "@PJL SET COPIES=1",
                                 "@PJL SET BITSPERPIXEL=1", "@PJL SET RENDERMODE=GRAYSCALE"})
            expected.push_back(line);
        std::vector<std::string> header = HeaderLines(run.out);
        // Cut to the expected length, because the header goes on with the lines from CUPS, which
        // other tests check.
        header.resize(std::min(header.size(), expected.size()));
        EXPECT_EQ(header, expected) << c.series;
        EXPECT_NE(run.err.find("Birchtest isBirchPrinter"), std::string::npos);
        // No DEVICE_URI and no CUPS server in the test: no keep-alive thread.
        EXPECT_NE(run.err.find("argv error\n"), std::string::npos);
        EXPECT_NE(run.err.find("End::g_bDammyEnd = 1"), std::string::npos);
    }
}

TEST_F(JobTest, BirchBorderlessJobGetsItsPaperLine)
{
    std::string ps = Chain(kGeneral, pdf3, 2, {"PageSize=A4_MAX", "Collate=True"});
    // The document has to carry its own copy count for this job to mean anything; collation must
    // not leave two counts in effect.
    ASSERT_NE(ReadFile(ps).find("%RBIBeginNonPPDFeature: *NumCopies"), std::string::npos);
    FilterRun run = RunFilter(SeriesJob(Job(kGeneral, ps, "PageSize=A4_MAX Collate=True", 2), "birch"));
    ASSERT_EQ(run.status, 0) << run.err;
    // The borderless size A4_MAX is sent as SRA4, and the line has to follow RENDERMODE directly.
    // The test searches for both lines as one string to pin that order.
    EXPECT_NE(run.out.find("@PJL SET RENDERMODE=GRAYSCALE\n@PJL SET PAPER=SRA4\n"), std::string::npos);
    EXPECT_NE(run.out.find("@PJL SET QTY=2\n@PJL SET COPIES=1\n"), std::string::npos);
}

TEST_F(JobTest, CedarWritesLineModeWithItsOwnLines)
{
    std::string ps = Chain(kGeneral, pdf3, 1, {"PageSize=EnvDL"});
    // The title is a full path, so the run also shows that only "report.pdf" gets into the JOB
    // NAME line.
    FilterRun run =
        RunFilter(SeriesJob(Job(kGeneral, ps, "PageSize=EnvDL", 1, "alice", "/home/alice/report.pdf"), "cedar"));
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> header = HeaderLines(run.out);
    // The order is part of the check: owner, name, job ID and paper, directly behind the JOB NAME
    // line from CUPS. The option EnvDL turns into the paper name DL.
    std::vector<std::string> afterJobName = {
        "@PJL SET JOBOWNER=\"wq" + HostName() + "\"",
        "@PJL SET JOB NAME=\"report.pdf\"",
        "@PJL SET JOBID=42",
        "@PJL SET PAPER=DL",
    };
    // rfind with position 0 tests for a prefix, so the filter's own "@PJL SET JOB NAME" lines do
    // not match, only the line from CUPS.
    auto at = std::find_if(header.begin(), header.end(),
                           [](const std::string& l) { return l.rfind("@PJL JOB NAME", 0) == 0; });
    ASSERT_NE(at, header.end());
    EXPECT_EQ(std::vector<std::string>(at + 1, at + 1 + afterJobName.size()), afterJobName);

    // A Cedar PIN job: the PIN lines (Cedar password form) replace the owner line.
    run = RunFilter(SeriesJob(
        Job(kGeneral, ps, "PageSize=EnvDL LockedPinPrint=True PinNum1=2 PinNum2=0 PinNum3=2 PinNum4=6"), "cedar"));
    // The string starts with the closing quote and newline of the CUPS line, which proves that no
    // owner line stands between it and the name. The owner comes later, together with the PIN
    // lines, and the password has no quotes.
    EXPECT_NE(run.out.find("\"\n@PJL SET JOB NAME=\"My Title\"\n@PJL SET JOBID=42\n@PJL SET PAPER=DL\n"
                           "@PJL SET JOBOWNER=\"wq" +
                           HostName() +
                           "\"\n@PJL SET PINJOBNAME=\"alice\"\n"
                           "@PJL SET JOB PASSWORD=2026\n"),
              std::string::npos);
    EXPECT_EQ(run.err.find("2026"), std::string::npos);
}

TEST_F(JobTest, CedarCollatedCopiesCarryItsLinesOnce)
{
    std::string ps = Chain(kGeneral, pdf3, 2, {"Collate=True", "PageSize=A4"});
    FilterRun run = RunFilter(SeriesJob(Job(kGeneral, ps, "Collate=True PageSize=A4", 2), "cedar"));
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> header = HeaderLines(run.out);
    auto at = std::find_if(header.begin(), header.end(),
                           [](const std::string& l) { return l.rfind("@PJL JOB NAME", 0) == 0; });
    ASSERT_NE(at, header.end());
    std::vector<std::string> afterJobName = {
        "@PJL SET JOBOWNER=\"wq" + HostName() + "\"",
        "@PJL SET JOB NAME=\"My Title\"",
        "@PJL SET JOBID=42",
        "@PJL SET PAPER=A4",
    };
    // The same four lines in the same order as without collation, so making copies must not move
    // or drop them.
    EXPECT_EQ(std::vector<std::string>(at + 1, at + 1 + afterJobName.size()), afterJobName);
    // The page appears twice and the filter's name line once: the replay starts behind the header.
    EXPECT_EQ(CountOf(run.out, "%%Page: 1 1"), 2);
    EXPECT_EQ(CountOf(run.out, "@PJL SET JOB NAME="), 1);
    EXPECT_EQ(run.out.substr(run.out.size() - kEndOfJob.size()), kEndOfJob);
}

TEST_F(JobTest, AlderRouteCopiesPostScriptAsItIs)
{
    std::string ps = Chain(kGeneral, pdf3, 1, {});
    // The Duplex option is there to show that it has no effect on this route: no PJL line is added
    // for it.
    FilterRun run = RunFilter(SeriesJob(Job(kGeneral, ps, "Duplex=DuplexNoTumble"), "alder"));
    EXPECT_EQ(run.status, 0) << run.err;
    // Compared byte for byte with the input. The log must not mention pdftops either, as a
    // document that is already PostScript needs no conversion.
    EXPECT_EQ(run.out, ReadFile(ps));
    EXPECT_EQ(run.err.find("pdftops"), std::string::npos);
}

TEST_F(JobTest, DeliveredBuildTakesNoSpecialRoute)
{
    // The same printer that the test build routes as Birch goes the general way.
    std::string ps = Chain(kGeneral, pdf3, 1, {});
    // Job without SeriesJob, so the delivered program runs and no series variable is set.
    // PAPERMISMATCH in the output and "Birchtest" in the log would be traces of the Birch route.
    FilterRun run = RunFilter(Job(kGeneral, ps, ""));
    EXPECT_EQ(run.out.find("PAPERMISMATCH"), std::string::npos);
    EXPECT_EQ(run.err.find("Birchtest"), std::string::npos);
}

}  // namespace
