// The PJL header writer in both modes, on small documents whose header shows
// each edit.
#include <sys/stat.h>
#include <unistd.h>

#include "pstoMarvek.h"
#include "ps_state_fixture.h"

namespace {

const std::string kUEL = "\x1b%-12345X";
const std::string kEOJ = "\x04\x1b%-12345X";
const std::string kTrailer(PS_PAGEEND_TRAILER, PS_PAGEEND_TRAILER_LEN);

std::string Host()
{
    char host[256] = "";
    gethostname(host, sizeof host);
    return host;
}

// A job as CUPS renders it with our PPDs.
std::string Header(const std::string &user = "@PJL SET USERNAME = \"\"\n", const std::string &qty = "@PJL SET QTY=\n")
{
    return kUEL + "@PJL\n" + user + "@PJL SET TIMEPRINT=OFF\n" + qty +
           "@PJL SET BITSPERPIXEL=1\n@PJL SET RENDERMODE=GRAYSCALE\n"
           "@PJL JOB NAME = \"x\"\n@PJL ENTER LANGUAGE = POSTSCRIPT\n";
}

const std::string kBody = "%!PS-Adobe-3.0\n%%EndSetup\n%%Page: 1 1\n<</Type/Page/MediaBox [0 0 595 842]\n"
                          "showpage\n%%Page: 2 2\nshowpage\n%%Trailer\n%%EOF\n";
const std::string kEnd = kEOJ + "@PJL EOJ\n" + kEOJ;

class Writer : public FilterState {
protected:
    std::string Run(const std::string &doc, const std::string &options, const std::string &copies = "2")
    {
        std::string file = Doc("job.ps", doc);
        Args args(options, file, copies);
        WritePSdataToStdout(args, file.c_str());
        return Output();
    }
};

TEST_F(Writer, BlockModeHeaderEdits)
{
    const std::string owner = "@PJL SET JOBOWNER=\"wq" + Host() + "\"\n";
    const std::string tail = "@PJL SET TIMEPRINT=OFF\n@PJL SET QTY=1\n@PJL SET COPIES=2\n@PJL SET BITSPERPIXEL=1\n";
    const std::string rest = "@PJL SET RENDERMODE=GRAYSCALE\n@PJL JOB NAME = \"x\"\n@PJL ENTER LANGUAGE = POSTSCRIPT\n";
    struct Case {
        const char *what;
        std::string doc, options, expected;
    } cases[] = {
        {"blank before '='", Header() + kBody, "",
         kUEL + "@PJL\n@PJL SET USERNAME=\"alice\"\n" + owner + tail + rest + kBody},
        {"key directly followed by '=' keeps its last letter", Header("@PJL SET USERNAME=\"bob\"\n") + kBody, "",
         kUEL + "@PJL\n@PJL SET USERNAME=\"alice\"\n" + owner + tail + rest + kBody},
        {"two blanks keep one", Header("@PJL SET USERNAME  = \"bob\"\n") + kBody, "",
         kUEL + "@PJL\n@PJL SET USERNAME =\"alice\"\n" + owner + tail + rest + kBody},
        {"QTY with a value keeps it behind the count", Header("@PJL SET USERNAME = \"\"\n", "@PJL SET QTY=5\n") + kBody,
         "",
         kUEL + "@PJL\n@PJL SET USERNAME=\"alice\"\n" + owner +
             "@PJL SET TIMEPRINT=OFF\n@PJL SET QTY=1\n@PJL SET COPIES=25\n@PJL SET BITSPERPIXEL=1\n" + rest + kBody},
        {"no USERNAME line: no owner", Header("") + kBody, "", kUEL + "@PJL\n" + tail + rest + kBody},
        {"Duplex None", Header() + kBody, "Duplex=None",
         kUEL + "@PJL\n@PJL SET USERNAME=\"alice\"\n" + owner + tail + "@PJL SET DUPLEX=DISABLE\n" + rest + kBody},
        {"long edge", Header() + kBody, "Duplex=DuplexNoTumble",
         kUEL + "@PJL\n@PJL SET USERNAME=\"alice\"\n" + owner + tail +
             "@PJL SET DUPLEX=ENABLE\n@PJL SET BINDING=LONGEDGE\n" + rest + kBody},
        {"short edge", Header() + kBody, "Duplex=DuplexTumble",
         kUEL + "@PJL\n@PJL SET USERNAME=\"alice\"\n" + owner + tail +
             "@PJL SET DUPLEX=ENABLE\n@PJL SET BINDING=SHORTEDGE\n" + rest + kBody},
        {"delayed job", Header() + kBody, "TimePrint=True PrintTimeH=1 PrintTimeM=5",
         kUEL + "@PJL\n@PJL SET USERNAME=\"alice\"\n" + owner +
             "@PJL SET TIMEPRINT=OFF\n@PJL SET PRINTDELAY=65\n@PJL SET QTY=1\n@PJL SET COPIES=2\n"
             "@PJL SET BITSPERPIXEL=1\n" +
             rest + kBody},
        {"PIN job: PIN lines, no separate owner", Header() + kBody,
         "LockedPinPrint=True PinNum1=1 PinNum2=2 PinNum3=3 PinNum4=4",
         kUEL + "@PJL\n@PJL SET USERNAME=\"alice\"\n" + owner +
             "@PJL SET PINJOBNAME=\"alice\"\n@PJL SET JOBPASSWORD=\"1234\"\n" + tail + rest + kBody},
        {"keys out of order: what was passed is not edited", 
         kUEL + "@PJL\n@PJL SET QTY=\n@PJL SET BITSPERPIXEL=1\n@PJL SET USERNAME = \"\"\n@PJL SET TIMEPRINT=OFF\n" + kBody,
         "Duplex=None",
         kUEL + "@PJL\n@PJL SET QTY=\n@PJL SET BITSPERPIXEL=1\n@PJL SET USERNAME=\"alice\"\n" + owner +
             "@PJL SET TIMEPRINT=OFF\n" + kBody},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(ftruncate(fileno(psOut), 0), 0);
        rewind(psOut);
        EXPECT_EQ(Run(c.doc, c.options), c.expected) << c.what;
    }
}

TEST_F(Writer, BlockModeSeriesLines)
{
    const std::string owner = "@PJL SET JOBOWNER=\"wq" + Host() + "\"\n";
    isBirch = true;
    isBirchcollate = IsBorderlessPrint = true;
    snprintf(pageSizePJL, sizeof pageSizePJL, "@PJL SET PAPER=A4\n");
    std::string numCopies = "%RBIBeginNonPPDFeature: *NumCopies 2\n2 /NumCopies\n%RBIEndNonPPDFeature\n";
    std::string out = Run(Header() + numCopies + kBody, "PageSize=A4_MAX Collate=True", "2");
    EXPECT_EQ(out, kUEL + "@PJL\n@PJL SET USERNAME=\"alice\"\n@PJL SET PAPERMISMATCH=ENABLE\n"
                          "@PJL SET NOMARGINPRINT=DISABLE\n@PJL EP=" +
                       std::string(ps_birch_ep_text) +
                       "\n@PJL SET JOBID=42\n@PJL SET JOBNAME=\"My Title\"\n" + owner +
                       "@PJL SET PAPER=A4\n@PJL SET TIMEPRINT=OFF\n@PJL SET QTY=2\n@PJL SET COPIES=1\n"
                       "@PJL SET BITSPERPIXEL=1\n@PJL SET RENDERMODE=GRAYSCALE\n@PJL SET PAPER=SRA4\n"
                       "@PJL JOB NAME = \"x\"\n@PJL ENTER LANGUAGE = POSTSCRIPT\n" +
                       kBody);
}

TEST_F(Writer, BlockModeEditsOnlyTheFirstBlock)
{
    std::string pad(9000, ' ');
    pad += "\n@PJL SET QTY=\n";
    std::string out = Run(Header() + pad + kBody, "");
    EXPECT_EQ(pstest::CountOf(out, "@PJL SET COPIES="), 1);
    EXPECT_NE(out.find(pad + kBody), std::string::npos);
}

TEST_F(Writer, LineModeAppendsBehindTheJobName)
{
    const std::string owner = "@PJL SET JOBOWNER=\"" + Host() + "\"\n";
    const std::string before = kUEL + "@PJL\n@PJL SET USERNAME = \"\"\n@PJL SET TIMEPRINT=OFF\n@PJL SET QTY=\n"
                                      "@PJL SET BITSPERPIXEL=1\n@PJL SET RENDERMODE=GRAYSCALE\n@PJL JOB NAME = \"x\"\n";
    const std::string after = "@PJL ENTER LANGUAGE = POSTSCRIPT\n" + kBody + kEnd;
    struct Case {
        const char *what;
        bool a5;
        std::string options, appended;
    } cases[] = {
        {"plain", false, "", owner + "@PJL SET JOBID=42\n"},
        {"A5 long edge", true, "", owner + "@PJL SET JOBID=42\n@PJL SET PAPER=A5L\n"},
        {"PIN job", false, "LockedPinPrint=True PinNum1=1 PinNum2=2 PinNum3=3 PinNum4=4",
         owner + "@PJL SET JOBID=42\n@PJL SET JOBOWNER=\"wq" + Host() +
             "\"\n@PJL SET PINJOBNAME=\"alice\"\n@PJL SET JOBPASSWORD=\"1234\"\n"},
    };
    for (const Case &c : cases) {
        isElm = true;
        isA5Page = c.a5;
        ASSERT_EQ(ftruncate(fileno(psOut), 0), 0);
        rewind(psOut);
        EXPECT_EQ(Run(Header() + kBody + kEnd, c.options), before + c.appended + after) << c.what;
    }
}

TEST_F(Writer, CollatedCopiesReplayThePostScript)
{
    isFennel = true;
    iscollate = true;
    copies = 3;
    std::string doc = Header() + "%RBIBeginNonPPDFeature: *NumCopies 3\n3 /NumCopies\n%RBIEndNonPPDFeature\n" +
                      kBody + kEnd;
    std::string out = Run(doc, "Collate=True LockedPinPrint=True PinNum1=1 PinNum2=2 PinNum3=3 PinNum4=4", "3");
    std::string head = kUEL + "@PJL\n@PJL SET USERNAME = \"\"\n@PJL SET TIMEPRINT=OFF\n@PJL SET QTY=\n"
                              "@PJL SET BITSPERPIXEL=1\n@PJL SET RENDERMODE=GRAYSCALE\n@PJL JOB NAME = \"x\"\n"
                              "@PJL SET JOBOWNER=\"" +
                       Host() + "\"\n@PJL SET JOBID=42\n@PJL ENTER LANGUAGE = POSTSCRIPT\n";
    // No PIN lines for Fennel here; the copy count and the job's end go.
    EXPECT_EQ(out, head + kBody + kBody + kBody + kEOJ);
}

TEST_F(Writer, CollatedCopiesWithoutReplayFileAreWrittenInFull)
{
    isElm = true;
    iscollate = true;
    copies = 3;
    std::string doc = Header() + kBody + kEnd;
    std::string file = Doc("job.ps", doc);
    ASSERT_EQ(mkdir((file + "_m").c_str(), 0700), 0);  // the replay file cannot be made
    Args args("Collate=True", file, "3");
    WritePSdataToStdout(args, file.c_str());
    std::string pass = kUEL + "@PJL\n@PJL SET USERNAME = \"\"\n@PJL SET TIMEPRINT=OFF\n@PJL SET QTY=\n"
                              "@PJL SET BITSPERPIXEL=1\n@PJL SET RENDERMODE=GRAYSCALE\n@PJL JOB NAME = \"x\"\n"
                              "@PJL SET JOBOWNER=\"" +
                       Host() + "\"\n@PJL SET JOBID=42\n@PJL ENTER LANGUAGE = POSTSCRIPT\n" + kBody;
    EXPECT_EQ(Output(), pass + pass + pass + kEOJ);
}

TEST_F(Writer, CedarCollatedFirstPassAndBlankSheet)
{
    isCedar = true;
    iscollate = true;
    copies = 2;
    addemptypage = true;
    flagpinprint = true;
    std::string out = Run(Header() + kBody + kEnd,
                          "Collate=True LockedPinPrint=True PinNum1=1 PinNum2=2 PinNum3=3 PinNum4=4", "2");
    std::string sheet = "gsave\n  <</insertSheet true >> setpagedevice\n  showpage\ngrestore\n";
    std::string body = "%!PS-Adobe-3.0\n%%EndSetup\n%%Page: 1 1\n<</Type/Page/MediaBox [0 0 595 842]\n"
                       "showpage\n%%Page: 2 2\nshowpage\n%%Trailer\n" +
                       sheet + "%%EOF\n";
    std::string head = kUEL + "@PJL\n@PJL SET USERNAME = \"\"\n@PJL SET TIMEPRINT=OFF\n@PJL SET QTY=\n"
                              "@PJL SET BITSPERPIXEL=1\n@PJL SET RENDERMODE=GRAYSCALE\n@PJL JOB NAME = \"x\"\n"
                              "@PJL SET JOBOWNER=\"wq" +
                       Host() + "\"\n@PJL SET PINJOBNAME=\"alice\"\n@PJL SET JOB PASSWORD=1234\n"
                                "@PJL SET JOB NAME=\"My Title\"\n@PJL SET JOBID=42\n@PJL ENTER LANGUAGE = POSTSCRIPT\n";
    EXPECT_EQ(out, head + body + body + kEOJ);
}

TEST_F(Writer, CancelledJobEndsAtAPageStartOutsideTheSetup)
{
    std::string pad(9000, '%');
    pad += "\n";
    // Page 2 starts in the second block in block mode.
    std::string doc = Header() + "%!PS\n%%EndSetup\n%%Page: 1 1\n" + pad + "%%Page: 2 2\nshowpage\n%%Page: 3 3\n" + kEnd;
    for (int mode = 0; mode < 2; ++mode) {
        isElm = mode == 1;
        job_canceled = 1;
        ASSERT_EQ(ftruncate(fileno(psOut), 0), 0);
        rewind(psOut);
        std::string out = Run(doc, "");
        ASSERT_GE(out.size(), kTrailer.size());
        EXPECT_EQ(out.substr(out.size() - kTrailer.size()), kTrailer) << mode;
        std::string kept = out.substr(0, out.size() - kTrailer.size());
        EXPECT_EQ(kept.substr(kept.size() - pad.size()), pad) << mode << ": cut in front of page 2";
        EXPECT_EQ(pstest::CountOf(kept, "%%Page:"), 1) << mode;
    }
}

TEST_F(Writer, MissingDocumentWritesNothing)
{
    Args args("", dir.file("missing.ps"));
    WritePSdataToStdout(args, dir.file("missing.ps").c_str());
    EXPECT_EQ(Output(), "");
}

TEST_F(Writer, JobNameAndDuplexLookups)
{
    struct Case {
        const char *title;
        bool cedar;
        const char *line;
    } cases[] = {
        {"/home/alice/report.pdf", false, "@PJL SET JOBNAME=\"report.pdf\"\n"},
        {"report", true, "@PJL SET JOB NAME=\"report\"\n"},
        {"", false, "@PJL SET JOBNAME=\"42\"\n"},
        {"dir/", false, "@PJL SET JOBNAME=\"42\"\n"},
    };
    for (const Case &c : cases) {
        isCedar = c.cedar;
        Args args("", "", "1", "alice", c.title);
        char out[1024];
        GetjobnamePJL(args, out, sizeof out);
        EXPECT_STREQ(out, c.line) << c.title;
    }
    struct DuplexCase {
        const char *options;
        int value;
    } duplex[] = {
        {"Duplex=None", 0}, {"Duplex=DuplexNoTumble", 1}, {"Duplex=DuplexTumble", 2},
        {"Duplex=Other", 3}, {"Collate=True", -1}, {"", -1},
    };
    for (const DuplexCase &d : duplex) {
        PS_OPTION_RECORD record;
        EXPECT_EQ(isDuplexPrint(d.options, &record), d.value) << d.options;
    }
}

}  // namespace
