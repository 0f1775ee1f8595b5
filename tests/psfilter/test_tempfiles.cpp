// The filter's own temporary files: none outlives the job, and the replay
// file of collated copies is private to the filter's user.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ps_test_support.h"
#include "pstoMarvek.h"

using namespace pstest;

namespace {

const std::string kGeneral = "Marvek Hazel P3010";
const std::string kElm = "Marvek Elm P4020";

// Lists hidden files too, but does not descend into subdirectories. The order is unspecified, so
// callers compare with no name or a single one.
std::vector<std::string> Entries(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    return names;
}

// The CUPS chain runs once for the whole suite, and the tests share its output as strings they
// only read. Each test makes its own directories for whatever a filter run writes.
class TempFileTest : public ::testing::Test {
protected:
    static TempDir* dir;
    static std::string chain1, chain2;  // what CUPS hands the filter: 1 and 2 collated copies

    static void SetUpTestSuite()
    {
        dir = new TempDir;
        std::string pdf = MakePdf(*dir, "doc", 2);
        chain1 = ReadFile(CupsChainPS(*dir, PpdPath(kGeneral), pdf, "T", "alice", 1, {}));
        chain2 = ReadFile(CupsChainPS(*dir, PpdPath(kElm), pdf, "T", "alice", 2, {"Collate=True"}));
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }
};

TempDir* TempFileTest::dir;
std::string TempFileTest::chain1, TempFileTest::chain2;

TEST_F(TempFileTest, NothingIsLeftInTmpdirHoweverTheJobEnds)
{
    ASSERT_FALSE(chain1.empty());
    ASSERT_FALSE(chain2.empty());
    std::string unlisted = PpdVariant(
        *dir, kGeneral,
        {{"*ShortNickName: \"Marvek Hazel P3010 Series PS\"", "*ShortNickName: \"Marvek Hazel P3099 Series PS\""}});
    const std::string custom =
        "%!PS-Adobe-3.0\n%%Page: 1 1\n<</Type/Page/MediaBox [0 0 150 400]\n>>\nshowpage\n%%EOF\n";
    // One digit per option: 4, 4, 0 and 1 must come out joined as the password 4401.
    const std::string pin = "Collate=True LockedPinPrint=True PinNum1=4 PinNum2=4 PinNum3=0 PinNum4=1";
    // The cancelled cases expect less than half of this back, so the job must be too long to
    // finish before the cancel arrives.
    const std::string big = BigJob(150);
    // Refused ends with status 1. Printed and Cancelled both end with 0, so those two are told
    // apart by the output and the log.
    enum class End { Printed, Refused, Cancelled };
    struct Case {
        const char* what;
        // An empty ppd means the model's own PPD. An empty series runs the normal filter with the
        // model's device ID; a name runs the SeriesFilterPath program, with the series passed in
        // MARVEK_TEST_SERIES.
        std::string model, ppd, options, input, series, title;
        int copies;
        End end;
        const char* mustSee;  // in the output; proves the path was taken
    } cases[] = {
        {"block mode", kGeneral, "", "", chain1, "", "T", 1, End::Printed, "%%Page: 2 2"},
        {"line mode, collated replay", kElm, "", "Collate=True", chain2, "", "T", 2, End::Printed, "%%Page: 2 2"},
        {"collated replay with a PIN", kGeneral, "", pin, chain2, "cedar", "T", 2, End::Printed,
         "@PJL SET JOB PASSWORD=4401\n"},
        {"converted copy for a title with a slash", kGeneral, "", "", chain1, "birch", "a/T", 1, End::Printed,
         "%%Page: 2 2"},
        {"refused printer", kGeneral, unlisted, "", chain1, "", "T", 1, End::Refused, ""},
        {"refused custom size", kElm, "", "PageSize=Custom.150x400", custom, "", "T", 1, End::Refused, ""},
        {"cancelled in block mode", kGeneral, "", "", big, "", "T", 1, End::Cancelled, ""},
        {"cancelled collated replay", kElm, "", "Collate=True", big, "", "T", 2, End::Cancelled, ""},
    };
    for (const Case& c : cases) {
        // A new directory for each case: a file found at the end can only come from this run.
        TempDir tmp;
        FilterJob job;
        // No file argument: the filter stages its standard input.
        job.args = {"queue1", "42", "alice", c.title, std::to_string(c.copies), c.options};
        job.env["PPD"] = c.ppd.empty() ? PpdPath(c.model) : c.ppd;
        job.env["TMPDIR"] = tmp.path;
        if (c.series.empty()) {
            job.deviceId = DeviceId(c.model);
        } else {
            job.program = SeriesFilterPath();
            job.env["MARVEK_TEST_SERIES"] = c.series;
        }
        if (c.series == "birch")
            job.env["FINAL_CONTENT_TYPE"] = "application/pdf";
        // The device ID set above is taken away again, so that neither the PPD nor the ID names a
        // listed model. The refused custom size keeps its ID, since its ppd is empty.
        if (c.end == End::Refused && c.ppd == unlisted)
            job.deviceId.reset();
        job.input = c.input;
        if (c.end == End::Cancelled)
            job.termAfter = 30000;
        FilterRun run = RunFilter(job);

        switch (c.end) {
        case End::Printed:
            EXPECT_EQ(run.status, 0) << c.what << "\n" << run.err;
            EXPECT_NE(run.out.find(c.mustSee), std::string::npos) << c.what;
            break;
        case End::Refused:
            EXPECT_EQ(run.status, 1) << c.what;
            EXPECT_NE(run.err.find("ERROR:The current"), std::string::npos) << c.what;
            break;
        case End::Cancelled:
            EXPECT_EQ(run.status, 0) << c.what;
            EXPECT_NE(run.err.find("cancel_job =1"), std::string::npos) << c.what;
            EXPECT_LT(run.out.size(), big.size() / 2) << c.what << ": the job ended early";
            break;
        }
        if (c.copies == 2 && c.end == End::Printed) {
            EXPECT_EQ(CountOf(run.out, "%%Page: 1 1"), 2) << c.what << ": the second copy came from the replay";
        }
        // An empty directory proves something only if a temporary file was made, so the log must
        // show the copying. The unlisted printer is the exception and has to log "test argv"
        // instead.
        EXPECT_NE(run.err.find(c.end == End::Refused && c.ppd == unlisted ? "test argv" : "copying to temp print file"),
                  std::string::npos)
            << c.what;
        // Comparing the lists instead of their size makes a failure print the names left behind.
        EXPECT_EQ(Entries(tmp.path), std::vector<std::string>{}) << c.what;
    }
}

TEST_F(TempFileTest, TheFileCupsPassesIsKept)
{
    TempDir tmp, spool;
    std::string input = spool.file("d00042-001");
    WriteFile(input, chain2);
    FilterJob job;
    job.args = {"queue1", "42", "alice", "T", "2", "Collate=True", input};
    job.env["PPD"] = PpdPath(kElm);
    job.env["TMPDIR"] = tmp.path;
    job.deviceId = DeviceId(kElm);
    FilterRun run = RunFilter(job);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(CountOf(run.out, "%%Page: 1 1"), 2);
    EXPECT_EQ(ReadFile(input), chain2);
    EXPECT_EQ(Entries(spool.path), std::vector<std::string>{"d00042-001"}) << "the replay file beside it is gone";
    EXPECT_EQ(Entries(tmp.path), std::vector<std::string>{});
}

TEST_F(TempFileTest, PrinterThatStopsReadingFailsTheJobAndLeavesNothing)
{
    struct Case {
        const char* what;
        std::string model, options, input;
        int copies;
    } cases[] = {
        {"block mode", kGeneral, "", chain1, 1},
        {"line mode, collated replay", kElm, "Collate=True", chain2, 2},
    };
    for (const Case& c : cases) {
        TempDir tmp;
        FilterJob job;
        job.args = {"queue1", "42", "alice", "T", std::to_string(c.copies), c.options};
        job.env["PPD"] = PpdPath(c.model);
        job.env["TMPDIR"] = tmp.path;
        job.deviceId = DeviceId(c.model);
        job.input = c.input;
        // With no reader on the output, a write raises SIGPIPE, which by default kills the
        // process. The message expected below can appear only if the filter outlives that and sees
        // the write error.
        job.outputClosed = true;
        FilterRun run = RunFilter(job);
        EXPECT_EQ(run.status, 1) << c.what << "\n" << run.err;
        // The leading line break makes sure the message starts a line: CUPS recognises the ERROR:
        // prefix only there.
        EXPECT_NE(run.err.find("\nERROR: Unable to send the job to the printer: Broken pipe\n"), std::string::npos)
            << c.what;
        EXPECT_EQ(Entries(tmp.path), std::vector<std::string>{}) << c.what;
    }
}

TEST_F(TempFileTest, TmpdirThatTakesNoFileIsAnErrorSayingWhy)
{
    TempDir tmp;
    // Only a name: the directory is never created, so an attempt to make a file in it fails with
    // ENOENT, the reason quoted in the expected message.
    const std::string missing = tmp.file("missing");
    std::string pdf = MakePdf(tmp, "doc", 1);
    struct Case {
        const char* what;
        std::string series, input, file;  // input on standard input, or the file argument
    } cases[] = {
        {"staging standard input", "", chain1, ""},
        {"converting a PDF file", "cedar", "", pdf},
        {"converting a PDF file, Alder", "alder", "", pdf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FilterJob job;
        job.args = {"queue1", "42", "alice", "T", "1", ""};
        // An empty string would still count as a file argument, so nothing is added when the input
        // comes through standard input.
        if (!c.file.empty())
            job.args.push_back(c.file);
        job.input = c.input;
        job.env["PPD"] = PpdPath(kGeneral);
        job.env["TMPDIR"] = missing;
        job.env["FINAL_CONTENT_TYPE"] = "application/pdf";
        if (c.series.empty()) {
            job.deviceId = DeviceId(kGeneral);
        } else {
            job.program = SeriesFilterPath();
            job.env["MARVEK_TEST_SERIES"] = c.series;
        }
        FilterRun run = RunFilter(job);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_TRUE(run.out.empty());
        EXPECT_NE(run.err.find("\nERROR: Unable to create a temporary file in \"" + missing +
                               "\": No such file or directory\n"),
                  std::string::npos)
            << run.err;
    }
}

TEST(ReplayFile, IsCreatedOwnerOnlyAndNeverThroughAnExistingName)
{
    TempDir tmp;
    // With the mask open, the mode seen below is the one the function asked for. Under a mask of
    // 077 a request for 0666 would also show up as 0600. The old mask is restored before the first
    // ASSERT can leave the test, because it applies to the whole process.
    mode_t oldMask = umask(0);
    FILE* fresh = OpenReplayFile(tmp.file("job_m").c_str());
    umask(oldMask);
    ASSERT_NE(fresh, nullptr);
    struct stat st = {};
    ASSERT_EQ(fstat(fileno(fresh), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u) << "even with an open umask";
    // C demands a flush or a seek between writing and reading the same stream; && keeps the steps
    // in this order.
    EXPECT_EQ(fputs("PJL", fresh) >= 0 && fflush(fresh) == 0 && fseek(fresh, 0, SEEK_SET) == 0, true);
    char back[4] = "";
    EXPECT_EQ(fread(back, 1, 3, fresh), 3u) << "readable and writable";
    fclose(fresh);

    WriteFile(tmp.file("taken_m"), "someone else's");
    WriteFile(tmp.file("target"), "victim");
    ASSERT_EQ(symlink(tmp.file("target").c_str(), tmp.file("link_m").c_str()), 0);
    ASSERT_EQ(symlink(tmp.file("absent").c_str(), tmp.file("dangling_m").c_str()), 0);
    // Four kinds of taken name: the file just made, a foreign file, a link to a file and a link to
    // nothing. The last is the least obvious, as a plain create would follow the link and make its
    // target.
    for (const char* name : {"job_m", "taken_m", "link_m", "dangling_m"}) {
        FILE* fp = OpenReplayFile(tmp.file(name).c_str());
        EXPECT_EQ(fp, nullptr) << name;
        if (fp)
            fclose(fp);
    }
    // Returning null is not enough: the existing files must not have been truncated on the way.
    EXPECT_EQ(ReadFile(tmp.file("taken_m")), "someone else's");
    EXPECT_EQ(ReadFile(tmp.file("target")), "victim");
    EXPECT_FALSE(std::filesystem::exists(tmp.file("absent"))) << "a dangling link creates nothing";
}

}  // namespace
