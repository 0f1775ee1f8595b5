// The program as CUPS runs it: the supported-device check over the side
// channel, and what it does with bad arguments and bad input.
#include <gtest/gtest.h>

#include <cstring>
#include <span>
#include <string>

#include "filter_harness.h"
#include "gdi_catalog.h"
#include "gdi_decode.h"

using namespace mono_test;

namespace {

// Runs the built filter as a separate process and judges it by exit status, messages and the
// printer stream, which is decoded back into pages. SetUp puts a PPD and a one-page raster into a
// temporary directory, and Run wraps them in a RunSpec for a normal job. A test then changes just
// the part it is about, such as the device answer, arguments, PPD or raster, and passes it to
// RunFilter. Where the job must be refused before its first page, the tests expect exit status 1
// and, in nearly every case, an empty output stream too.
class MonoProcess : public ::testing::Test {
protected:
    void SetUp() override
    {
        spec.platform = "PLATFORM_Z";
        WritePpd(dir.file("test.ppd"), spec);
        // The pixel size matches the page size: 100 pt at 600 dpi is 833.3, cut to 833. The page
        // is kept as a member so that a test can make a damaged copy of it.
        page = PatternPage(100, 100, 833, 833, 600, 5);
        WriteRaster(dir.file("one.ras"), {page});
    }
    // Gives the five arguments of a job whose raster does not come from a file argument. A test
    // that wants the file form appends the path as a sixth.
    RunSpec Run(const std::string& input, const std::string& options = "")
    {
        RunSpec r;
        r.args = {"12", "tester", "title", "1", options};
        r.input = input;
        r.ppd = dir.file("test.ppd");
        return r;
    }
    TempDir dir;
    PpdSpec spec;
    RasterPage page;
};

// A PPD naming a supported printer by its short nickname.
std::string SupportedPpd(TempDir& dir, const char* nickname)
{
    PpdSpec s;
    s.platform = "PLATFORM_M";
    s.shortNickName = nickname;
    // The file name is fixed, so a second call in the same test replaces the first PPD. Run the
    // filter before asking for the next one.
    WritePpd(dir.file("nick.ppd"), s);
    return dir.file("nick.ppd");
}

// Adds a CMD field that the list row does not have, as the filter must find the row's fields in a
// longer ID.
std::string DeviceId(const PrinterInfo& row)
{
    return std::string(row.mfg) + "CMD:GDI;" + row.mdl + row.cls + row.des;
}

// The PPD names row 0 and the device answers as row 3. The job prints all the same, so the answer
// has to match some row of the list, not the PPD's own model.
TEST_F(MonoProcess, SupportedDeviceAnswersOverTheSideChannel)
{
    RunSpec r = Run(dir.file("one.ras"));
    r.ppd = SupportedPpd(dir, printerInfoList[0].shortNickName);
    r.sideChannel = SideChannel::Answer;
    r.deviceId = DeviceId(printerInfoList[3]);  // another supported model than the PPD's
    RunResult res = RunFilter(r);
    EXPECT_EQ(res.deviceIdRequests, 1);
    EXPECT_EQ(res.exitStatus, 0) << res.err;
    EXPECT_NE(res.err.find("DEBUG: Sup dev."), std::string::npos);
    EXPECT_EQ(gdi_decode::decode(std::span<const uint8_t>(res.out)).pages.size(), 1u);
}

// The PPD's nickname is a supported one here, yet the job is refused: once the device has
// answered, its ID decides and the nickname is not used as a way out. No page is sent, which also
// brings up the message about missing pages.
TEST_F(MonoProcess, UnsupportedDeviceGetsNothing)
{
    RunSpec r = Run(dir.file("one.ras"));
    r.ppd = SupportedPpd(dir, printerInfoList[0].shortNickName);
    r.sideChannel = SideChannel::Answer;
    r.deviceId = "MFG:Marvek;CMD:GDI;MDL:Unknown 9000;CLS:PRINTER;DES:Marvek Unknown 9000;";
    RunResult res = RunFilter(r);
    EXPECT_EQ(res.deviceIdRequests, 1);
    EXPECT_EQ(res.exitStatus, 1);
    EXPECT_TRUE(res.out.empty());
    EXPECT_NE(res.err.find("DEBUG: Not sup dev."), std::string::npos);
    EXPECT_NE(res.err.find("ERROR: No pages found!"), std::string::npos);
}

// Without a device ID the PPD's short nickname is looked up instead, so the same time-out ends in
// a printed page for a listed name and in exit status 1 for an unknown one.
TEST_F(MonoProcess, WithoutAnAnswerTheShortNicknameDecides)
{
    struct Case {
        SideChannel sc;
        std::string nickname;
        int exitStatus;
        const char* errorLine;  // what libcups' status makes the filter say
    } cases[] = {
        // The backend hangs up without an answer, or there is no side channel
        // at all: libcups reports either as a time-out, which is no error for
        // the user (network backends never answer).
        {SideChannel::NoAnswer, printerInfoList[1].shortNickName, 0, "DEBUG: CUPS_SC_STATUS_TIMEOUT."},
        {SideChannel::NoAnswer, "Marvek Unknown 9000", 1, "DEBUG: CUPS_SC_STATUS_TIMEOUT."},
        {SideChannel::None, printerInfoList[2].shortNickName, 0, "DEBUG: CUPS_SC_STATUS_TIMEOUT."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nickname);
        RunSpec r = Run(dir.file("one.ras"));
        r.ppd = SupportedPpd(dir, c.nickname.c_str());
        r.sideChannel = c.sc;
        RunResult res = RunFilter(r);
        EXPECT_EQ(res.exitStatus, c.exitStatus) << res.err;
        // A request can be counted only where a side channel exists, even if nobody answers on it.
        EXPECT_EQ(res.deviceIdRequests, c.sc == SideChannel::NoAnswer ? 1 : 0);
        EXPECT_NE(res.err.find("DEBUG: Failed to get 1284 information."), std::string::npos);
        EXPECT_NE(res.err.find(c.errorLine), std::string::npos) << res.err;
        EXPECT_EQ(res.err.find("ERROR: CUPS_SC"), std::string::npos) << res.err;
        // Output and exit status must agree: a refused job leaves the stream empty and an accepted
        // one does not.
        EXPECT_EQ(res.out.empty(), c.exitStatus != 0);
    }
}

// Four arguments are too few and seven too many. The third case has a valid count of six, so it
// gets as far as opening the file and fails there.
TEST_F(MonoProcess, WrongArgumentsAndUnreadableInput)
{
    struct Case {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"12", "tester", "title", "1"}, "ERROR: job-id user title copies options [file]\n"},
        {{"12", "tester", "title", "1", "", dir.file("one.ras"), "extra"},
         "ERROR: job-id user title copies options [file]\n"},
        {{"12", "tester", "title", "1", "", dir.file("missing.ras")},
         "ERROR: Unable to open raster file - No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.size());
        RunSpec r = Run(dir.file("one.ras"));
        // The good raster stays set as input, so a failure cannot be put down to a lack of page
        // data.
        r.args = c.args;
        RunResult res = RunFilter(r);
        EXPECT_EQ(res.exitStatus, 1);
        EXPECT_TRUE(res.out.empty());
        EXPECT_NE(res.err.find(c.error), std::string::npos) << res.err;
    }
}

TEST_F(MonoProcess, RasterFileArgument)
{
    // No other input is given, so the decoded page must have come from the file named in the sixth
    // argument.
    RunSpec r = Run("");
    r.args.push_back(dir.file("one.ras"));
    RunResult res = RunFilter(r);
    EXPECT_EQ(res.exitStatus, 0) << res.err;
    EXPECT_EQ(gdi_decode::decode(std::span<const uint8_t>(res.out)).pages.size(), 1u);
}

// Having no PPD path has its own message. A path that leads nowhere and a file that is not a PPD
// share another, since both fail when the PPD is opened.
TEST_F(MonoProcess, MissingOrBrokenPpd)
{
    RunSpec noPpd = Run(dir.file("one.ras"));
    noPpd.ppd.clear();
    RunResult res = RunFilter(noPpd);
    EXPECT_EQ(res.exitStatus, 1);
    EXPECT_TRUE(res.out.empty());
    EXPECT_NE(res.err.find("ERROR: No PPD file"), std::string::npos) << res.err;

    RunSpec missing = Run(dir.file("one.ras"));
    missing.ppd = dir.file("nowhere.ppd");
    res = RunFilter(missing);
    EXPECT_EQ(res.exitStatus, 1);
    EXPECT_TRUE(res.out.empty());
    EXPECT_NE(res.err.find("ERROR: Unable to open PPD file"), std::string::npos) << res.err;

    std::FILE* f = std::fopen(dir.file("junk.ppd").c_str(), "w");
    std::fputs("this is no PPD\n", f);
    std::fclose(f);
    RunSpec junk = Run(dir.file("one.ras"));
    junk.ppd = dir.file("junk.ppd");
    res = RunFilter(junk);
    EXPECT_EQ(res.exitStatus, 1);
    EXPECT_NE(res.err.find("ERROR: Unable to open PPD file"), std::string::npos) << res.err;
}

// A raster stream without pages and no raster input at all must end the same way. Job start data
// must not go out before a page is known to exist.
TEST_F(MonoProcess, NoPages)
{
    WriteRaster(dir.file("empty.ras"), {});
    for (const std::string& input : {dir.file("empty.ras"), std::string()}) {
        RunResult res = RunFilter(Run(input));
        EXPECT_EQ(res.exitStatus, 1);
        EXPECT_TRUE(res.out.empty()) << "nothing is sent for a job without pages";
        EXPECT_NE(res.err.find("ERROR: No pages found!"), std::string::npos);
    }
}

TEST_F(MonoProcess, RasterEndingInsideAPage)
{
    RasterPage cut = page;
    // Keeps 200 lines of 833 one-byte pixels while the header still promises 833 lines.
    cut.gray.resize(200 * 833);
    WriteRaster(dir.file("cut.ras"), {cut});
    RunResult res = RunFilter(Run(dir.file("cut.ras")));
    // A shortened page is still printed and counts as success, with a warning in place of an
    // error.
    EXPECT_EQ(res.exitStatus, 0) << res.err;
    EXPECT_NE(res.err.find("WARNING: Page 1 is incomplete: the raster data ended after line 200 of 833"),
              std::string::npos)
        << res.err;
    EXPECT_EQ(res.err.find("ERROR"), std::string::npos) << res.err;
    gdi_decode::Result d = gdi_decode::decode(std::span<const uint8_t>(res.out));
    ASSERT_TRUE(d.ok) << d.error;
    ASSERT_EQ(d.pages.size(), 1u);
    unsigned w, h;
    EXPECT_EQ(d.pages[0].planes[gdi_decode::PLANE_K],
              ExpectedBitmap(cut, {864, 840, false, false, false, false, 2}, w, h))
        << "the lines read, white below";
}

// Covers a page too large, a page with no area and a raster line too long, each of which must be
// refused with the number of the page in the message.
TEST_F(MonoProcess, AbsurdPageSizes)
{
    struct Case {
        const char* name;
        unsigned pageW, pageH, width;
        bool afterGoodPage;
    } cases[] = {
        {"giant custom page", 100000, 100000, 833, false},
        {"page of zero points", 0, 0, 833, false},
        {"raster line of 1 MB", 100, 100, 1u << 20, false},
        {"giant page after a good one", 50000, 80000, 833, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RasterPage bad;
        // Four raster lines are enough, since the refusal rests on the sizes in the header. The
        // test files stay small even for a giant page.
        bad.header = GrayHeader(c.pageW, c.pageH, c.width, 4);
        bad.gray.assign(static_cast<size_t>(c.width) * 4, 0x80);
        std::vector<RasterPage> pages;
        if (c.afterGoodPage)
            pages.push_back(page);
        pages.push_back(bad);
        WriteRaster(dir.file("bad.ras"), pages);
        RunResult res = RunFilter(Run(dir.file("bad.ras")));
        EXPECT_NE(res.err.find(c.afterGoodPage ? "ERROR: Page 2 cannot be printed" : "ERROR: Page 1 cannot be printed"),
                  std::string::npos)
            << res.err;
        if (c.afterGoodPage) {
            // The page before is sent, but a job that lost a page did not print.
            EXPECT_EQ(res.exitStatus, 1);
            EXPECT_EQ(res.err.find("INFO: Ready to print."), std::string::npos) << res.err;
            // Decoding must succeed although the job failed, because a stream broken off after
            // page 1 would leave the printer waiting in the middle of a job.
            gdi_decode::Result d = gdi_decode::decode(std::span<const uint8_t>(res.out));
            EXPECT_TRUE(d.ok) << d.error << ": the job is ended properly";
            EXPECT_EQ(d.pages.size(), 1u);
        } else {
            EXPECT_EQ(res.exitStatus, 1);
            EXPECT_TRUE(res.out.empty());
            EXPECT_NE(res.err.find("ERROR: No pages found!"), std::string::npos);
        }
    }
}

}  // namespace
