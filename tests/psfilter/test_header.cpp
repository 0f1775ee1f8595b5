// The PJL header writer in both modes, on small documents whose header shows
// each edit.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "ps_state_fixture.h"
#include "pstoMarvek.h"

namespace {

// The UEL sequence that opens a PJL job. The hex escape ends at the percent sign, which is no hex
// digit, so the string starts with one ESC byte.
const std::string kUEL = "\x1b%-12345X";
// An EOT byte in front of the UEL. Tests with collated copies expect exactly one of these at the
// very end of the output.
const std::string kEOJ = "\x04\x1b%-12345X";
// Built from pointer and length, so the comparison covers the full given length even if the text
// held a NUL byte.
const std::string kTrailer(PS_PAGEEND_TRAILER, PS_PAGEEND_TRAILER_LEN);

// The machine's own name, which the writer puts into its JOBOWNER lines. Should gethostname fail,
// the buffer stays the empty string it was set to, so the helper still returns a valid value.
std::string Host()
{
    char host[256] = "";
    gethostname(host, sizeof host);
    return host;
}

// A job as CUPS renders it with our PPDs.
std::string Header(const std::string& user = "@PJL SET USERNAME = \"\"\n", const std::string& qty = "@PJL SET QTY=\n")
{
    // The order USERNAME, TIMEPRINT, QTY, BITSPERPIXEL matters, because block mode looks for its
    // keys in that sequence. The defaults have blanks around the USERNAME '=' and nothing behind
    // "QTY=". An empty argument drops that line altogether.
    return kUEL + "@PJL\n" + user + "@PJL SET TIMEPRINT=OFF\n" + qty +
           "@PJL SET BITSPERPIXEL=1\n@PJL SET RENDERMODE=GRAYSCALE\n"
           "@PJL JOB NAME = \"x\"\n@PJL ENTER LANGUAGE = POSTSCRIPT\n";
}

// Two pages and no end of job. Tests that need one append kEnd, so a comparison shows separately
// whether the document or its ending was touched.
const std::string kBody = "%!PS-Adobe-3.0\n%%EndSetup\n%%Page: 1 1\n<</Type/Page/MediaBox [0 0 595 842]\n"
                          "showpage\n%%Page: 2 2\nshowpage\n%%Trailer\n%%EOF\n";
// End lines as a job may carry them: an EOJ command between two marks. Plain line mode passes them
// on, while collated copies leave them out and close the job with a single kEOJ.
const std::string kEnd = kEOJ + "@PJL EOJ\n" + kEOJ;

// Runs the writer inside the test process. A test sets the series and job flags directly, Run
// stores the document and calls the writer on it, and the result is read back from the stream in
// psWriteSettings.out. No series flag means block mode; isElm, isFennel or isCedar give line mode.
class Writer : public FilterState {
protected:
    // The copy count is text, as on the filter's command line, and its default of 2 is where
    // COPIES=2 in the expected headers comes from. Run does not empty the output first, so a test
    // calling it repeatedly has to do that itself, or the results pile up.
    std::string Run(const std::string& doc, const std::string& options, const std::string& copies = "2")
    {
        std::string file = Doc("job.ps", doc);
        Args args(options, file, copies);
        WritePSdataToStdout(args, file.c_str());
        return Output();
    }
};

// Compares the whole output, not just the edited lines, so a stray byte anywhere in header or body
// fails the case.
TEST_F(Writer, BlockModeHeaderEdits)
{
    // In block mode the owner is the host name with "wq" in front. The line is hung behind the
    // USERNAME line, which is why the case without USERNAME expects no owner.
    const std::string owner = "@PJL SET JOBOWNER=\"wq" + Host() + "\"\n";
    // The empty "QTY=" is completed to QTY=1 and a COPIES line with the real count follows. The
    // expected header is split behind BITSPERPIXEL because the duplex lines go in exactly there,
    // between tail and rest.
    const std::string tail = "@PJL SET TIMEPRINT=OFF\n@PJL SET QTY=1\n@PJL SET COPIES=2\n@PJL SET BITSPERPIXEL=1\n";
    const std::string rest = "@PJL SET RENDERMODE=GRAYSCALE\n@PJL JOB NAME = \"x\"\n@PJL ENTER LANGUAGE = POSTSCRIPT\n";
    // Two cases worth tracing: PrintTimeH=1 with PrintTimeM=5 gives 1 * 60 + 5 = 65 for
    // PRINTDELAY, placed behind TIMEPRINT. In the out-of-order case QTY and BITSPERPIXEL stand
    // before USERNAME, so they are already passed when USERNAME is found; QTY stays empty, and
    // Duplex=None adds no line because its anchor is gone.
    struct Case {
        const char* what;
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
         kUEL + "@PJL\n@PJL SET QTY=\n@PJL SET BITSPERPIXEL=1\n@PJL SET USERNAME = \"\"\n@PJL SET TIMEPRINT=OFF\n" +
             kBody,
         "Duplex=None",
         kUEL + "@PJL\n@PJL SET QTY=\n@PJL SET BITSPERPIXEL=1\n@PJL SET USERNAME=\"alice\"\n" + owner +
             "@PJL SET TIMEPRINT=OFF\n" + kBody},
    };
    for (const Case& c : cases) {
        // Both steps are needed: ftruncate empties the file but leaves the position where the last
        // run ended, and without rewind the next run would write behind a gap of zero bytes.
        ASSERT_EQ(ftruncate(fileno(psWriteSettings.out), 0), 0);
        rewind(psWriteSettings.out);
        EXPECT_EQ(Run(c.doc, c.options), c.expected) << c.what;
    }
}

// The Birch additions in one job: its own lines behind USERNAME, the prepared paper line behind
// the owner, and the borderless paper line behind RENDERMODE.
TEST_F(Writer, BlockModeSeriesLines)
{
    const std::string owner = "@PJL SET JOBOWNER=\"wq" + Host() + "\"\n";
    isBirch = true;
    // With this collation the printer is to make the sets itself, so the count moves: QTY=2 and
    // COPIES=1, where the other block mode tests expect QTY=1 and COPIES=2.
    isBirchcollate = IsBorderlessPrint = true;
    // Filled by hand because the test calls only the writer. The line shows up unchanged behind
    // the owner line, independent of the SRA4 line that PageSize=A4_MAX brings.
    snprintf(pageSizePJL, sizeof pageSizePJL, "@PJL SET PAPER=A4\n");
    // The document's own request for 2 copies. It is absent from the expected output, so the count
    // reaches the printer through the PJL header alone.
    std::string numCopies = "%RBIBeginNonPPDFeature: *NumCopies 2\n2 /NumCopies\n%RBIEndNonPPDFeature\n";
    std::string out = Run(Header() + numCopies + kBody, "PageSize=A4_MAX Collate=True", "2");
    EXPECT_EQ(out, kUEL +
                       "@PJL\n@PJL SET USERNAME=\"alice\"\n@PJL SET PAPERMISMATCH=ENABLE\n"
                       "@PJL SET NOMARGINPRINT=DISABLE\n@PJL EP=" +
                       std::string(ps_birch_ep_text) + "\n@PJL SET JOBID=42\n@PJL SET JOBNAME=\"My Title\"\n" + owner +
                       "@PJL SET PAPER=A4\n@PJL SET TIMEPRINT=OFF\n@PJL SET QTY=2\n@PJL SET COPIES=1\n"
                       "@PJL SET BITSPERPIXEL=1\n@PJL SET RENDERMODE=GRAYSCALE\n@PJL SET PAPER=SRA4\n"
                       "@PJL JOB NAME = \"x\"\n@PJL ENTER LANGUAGE = POSTSCRIPT\n" +
                       kBody);
}

TEST_F(Writer, BlockModeEditsOnlyTheFirstBlock)
{
    // 9000 blanks push a second empty "QTY=" far behind the header. It must come out as it went
    // in, so exactly one COPIES line may appear, and the padding and body must be found as one
    // unbroken piece.
    std::string pad(9000, ' ');
    pad += "\n@PJL SET QTY=\n";
    std::string out = Run(Header() + pad + kBody, "");
    EXPECT_EQ(pstest::CountOf(out, "@PJL SET COPIES="), 1);
    EXPECT_NE(out.find(pad + kBody), std::string::npos);
}

// Line mode leaves USERNAME and QTY as they are, even with a copy count of 2, and only adds lines
// between JOB NAME and ENTER LANGUAGE. Without collation the job's own end lines are kept too.
TEST_F(Writer, LineModeAppendsBehindTheJobName)
{
    // Unlike block mode, the plain owner line has no "wq". A PIN job gets a second JOBOWNER line
    // that has it, followed by the PIN lines.
    const std::string owner = "@PJL SET JOBOWNER=\"" + Host() + "\"\n";
    const std::string before = kUEL + "@PJL\n@PJL SET USERNAME = \"\"\n@PJL SET TIMEPRINT=OFF\n@PJL SET QTY=\n"
                                      "@PJL SET BITSPERPIXEL=1\n@PJL SET RENDERMODE=GRAYSCALE\n@PJL JOB NAME = \"x\"\n";
    const std::string after = "@PJL ENTER LANGUAGE = POSTSCRIPT\n" + kBody + kEnd;
    struct Case {
        const char* what;
        bool a5;
        std::string options, appended;
    } cases[] = {
        {"plain", false, "", owner + "@PJL SET JOBID=42\n"},
        {"A5 long edge", true, "", owner + "@PJL SET JOBID=42\n@PJL SET PAPER=A5L\n"},
        {"PIN job", false, "LockedPinPrint=True PinNum1=1 PinNum2=2 PinNum3=3 PinNum4=4",
         owner + "@PJL SET JOBID=42\n@PJL SET JOBOWNER=\"wq" + Host() +
             "\"\n@PJL SET PINJOBNAME=\"alice\"\n@PJL SET JOBPASSWORD=\"1234\"\n"},
    };
    for (const Case& c : cases) {
        // isElm selects line mode. isA5Page is set from the table in each round, so the A5 case
        // cannot leak its PAPER line into the PIN case after it.
        isElm = true;
        isA5Page = c.a5;
        ASSERT_EQ(ftruncate(fileno(psWriteSettings.out), 0), 0);
        rewind(psWriteSettings.out);
        EXPECT_EQ(Run(Header() + kBody + kEnd, c.options), before + c.appended + after) << c.what;
    }
}

// Three collated copies from one pass over the document: the header goes out once, the PostScript
// three times, and one end mark closes the job.
TEST_F(Writer, CollatedCopiesReplayThePostScript)
{
    isFennel = true;
    iscollate = true;
    copies = 3;
    // The NumCopies section has to vanish from the output. Left in, each of the three replayed
    // bodies would itself ask for 3 copies.
    std::string doc =
        Header() + "%RBIBeginNonPPDFeature: *NumCopies 3\n3 /NumCopies\n%RBIEndNonPPDFeature\n" + kBody + kEnd;
    std::string out = Run(doc, "Collate=True LockedPinPrint=True PinNum1=1 PinNum2=2 PinNum3=3 PinNum4=4", "3");
    std::string head = kUEL +
                       "@PJL\n@PJL SET USERNAME = \"\"\n@PJL SET TIMEPRINT=OFF\n@PJL SET QTY=\n"
                       "@PJL SET BITSPERPIXEL=1\n@PJL SET RENDERMODE=GRAYSCALE\n@PJL JOB NAME = \"x\"\n"
                       "@PJL SET JOBOWNER=\"" +
                       Host() + "\"\n@PJL SET JOBID=42\n@PJL ENTER LANGUAGE = POSTSCRIPT\n";
    // No PIN lines for Fennel here; the copy count and the job's end go.
    EXPECT_EQ(out, head + kBody + kBody + kBody + kEOJ);
}

// The fallback when the PostScript cannot be kept for replay: the source is read again for each
// copy, so here the header is repeated as well, and the output is three full passes and one end
// mark.
TEST_F(Writer, CollatedCopiesWithoutReplayFileAreWrittenInFull)
{
    isElm = true;
    iscollate = true;
    copies = 3;
    std::string doc = Header() + kBody + kEnd;
    std::string file = Doc("job.ps", doc);
    // The writer keeps its replay data in a file named like the job plus "_m". A directory of that
    // name cannot be opened for writing, not even by root, which a test based on file permissions
    // could not promise.
    ASSERT_EQ(mkdir((file + "_m").c_str(), 0700), 0);  // the replay file cannot be made
    Args args("Collate=True", file, "3");
    WritePSdataToStdout(args, file.c_str());
    std::string pass = kUEL +
                       "@PJL\n@PJL SET USERNAME = \"\"\n@PJL SET TIMEPRINT=OFF\n@PJL SET QTY=\n"
                       "@PJL SET BITSPERPIXEL=1\n@PJL SET RENDERMODE=GRAYSCALE\n@PJL JOB NAME = \"x\"\n"
                       "@PJL SET JOBOWNER=\"" +
                       Host() + "\"\n@PJL SET JOBID=42\n@PJL ENTER LANGUAGE = POSTSCRIPT\n" + kBody;
    EXPECT_EQ(Output(), pass + pass + pass + kEOJ);
}

// Cedar in line mode with a PIN, collation and a blank last sheet at once. Its password line has
// no quotes, its job name key is "JOB NAME", and the owner carries "wq". Header lines appear once,
// and the sheet is part of both copies.
TEST_F(Writer, CedarCollatedFirstPassAndBlankSheet)
{
    isCedar = true;
    iscollate = true;
    copies = 2;
    addemptypage = true;
    flagpinprint = true;
    std::string out =
        Run(Header() + kBody + kEnd, "Collate=True LockedPinPrint=True PinNum1=1 PinNum2=2 PinNum3=3 PinNum4=4", "2");
    std::string sheet = "gsave\n  <</insertSheet true >> setpagedevice\n  showpage\ngrestore\n";
    // This is kBody with the sheet put between %%Trailer and %%EOF. It is written out so that the
    // insertion point is visible; an insertion behind %%EOF would fail the comparison.
    std::string body = "%!PS-Adobe-3.0\n%%EndSetup\n%%Page: 1 1\n<</Type/Page/MediaBox [0 0 595 842]\n"
                       "showpage\n%%Page: 2 2\nshowpage\n%%Trailer\n" +
                       sheet + "%%EOF\n";
    std::string head = kUEL +
                       "@PJL\n@PJL SET USERNAME = \"\"\n@PJL SET TIMEPRINT=OFF\n@PJL SET QTY=\n"
                       "@PJL SET BITSPERPIXEL=1\n@PJL SET RENDERMODE=GRAYSCALE\n@PJL JOB NAME = \"x\"\n"
                       "@PJL SET JOBOWNER=\"wq" +
                       Host() +
                       "\"\n@PJL SET PINJOBNAME=\"alice\"\n@PJL SET JOB PASSWORD=1234\n"
                       "@PJL SET JOB NAME=\"My Title\"\n@PJL SET JOBID=42\n@PJL ENTER LANGUAGE = POSTSCRIPT\n";
    EXPECT_EQ(out, head + body + body + kEOJ);
}

// The job is cancelled before the writer starts, yet page 1 still goes out. The cut comes at the
// start of page 2, and the trailer takes the place of the remaining pages and of kEnd.
TEST_F(Writer, CancelledJobEndsAtAPageStartOutsideTheSetup)
{
    std::string pad(9000, '%');
    pad += "\n";
    // Page 2 starts in the second block in block mode.
    std::string doc =
        Header() + "%!PS\n%%EndSetup\n%%Page: 1 1\n" + pad + "%%Page: 2 2\nshowpage\n%%Page: 3 3\n" + kEnd;
    // Round 0 is block mode, round 1 line mode. The same document and the same checks serve both,
    // so the two modes have to cut at the same place.
    for (int mode = 0; mode < 2; ++mode) {
        isElm = mode == 1;
        job_canceled = 1;
        ASSERT_EQ(ftruncate(fileno(psWriteSettings.out), 0), 0);
        rewind(psWriteSettings.out);
        std::string out = Run(doc, "");
        // Needed before the subtraction below: the sizes are unsigned, and an output shorter than
        // the trailer would wrap to a huge offset.
        ASSERT_GE(out.size(), kTrailer.size());
        EXPECT_EQ(out.substr(out.size() - kTrailer.size()), kTrailer) << mode;
        std::string kept = out.substr(0, out.size() - kTrailer.size());
        // What is kept ends with the padding of page 1 including its newline, so the cut lies
        // exactly in front of "%%Page: 2 2", neither inside page 1 nor behind the page 2 line.
        EXPECT_EQ(kept.substr(kept.size() - pad.size()), pad) << mode << ": cut in front of page 2";
        EXPECT_EQ(pstest::CountOf(kept, "%%Page:"), 1) << mode;
    }
}

// With a document that cannot be opened nothing is sent at all, not even an end of job mark.
TEST_F(Writer, MissingDocumentWritesNothing)
{
    Args args("", dir.file("missing.ps"));
    WritePSdataToStdout(args, dir.file("missing.ps").c_str());
    EXPECT_EQ(Output(), "");
}

TEST_F(Writer, JobNameAndDuplexLookups)
{
    // The job name is the part of the title behind the last slash: "/home/alice/report.pdf" gives
    // report.pdf. If nothing is left, as with "" and "dir/", the job ID 42 is used, so the value
    // is never empty in these cases.
    struct Case {
        const char* title;
        bool cedar;
        const char* line;
    } cases[] = {
        {"/home/alice/report.pdf", false, "@PJL SET JOBNAME=\"report.pdf\"\n"},
        {"report", true, "@PJL SET JOB NAME=\"report\"\n"},
        {"", false, "@PJL SET JOBNAME=\"42\"\n"},
        {"dir/", false, "@PJL SET JOBNAME=\"42\"\n"},
    };
    for (const Case& c : cases) {
        isCedar = c.cedar;
        Args args("", "", "1", "alice", c.title);
        char out[1024];
        GetjobnamePJL(args, out, sizeof out);
        EXPECT_STREQ(out, c.line) << c.title;
    }
    // The value tells three situations apart: 0 to 2 are the known settings, 3 is a Duplex option
    // with an unknown value, and -1 means the options do not name Duplex.
    struct DuplexCase {
        const char* options;
        int value;
    } duplex[] = {
        {"Duplex=None", 0},  {"Duplex=DuplexNoTumble", 1}, {"Duplex=DuplexTumble", 2},
        {"Duplex=Other", 3}, {"Collate=True", -1},         {"", -1},
    };
    for (const DuplexCase& d : duplex) {
        PS_OPTION_RECORD record;
        EXPECT_EQ(isDuplexPrint(d.options, &record), d.value) << d.options;
    }
}

}  // namespace

namespace {

// ---- the document body is the user's, the header the filter's ----

TEST_F(Writer, EditsStayInThePjlHeader)
{
    // Body strings that look like the header keys; a header without
    // USERNAME and with a JOB NAME line the body repeats.
    const std::string header = kUEL + "@PJL\n@PJL SET TIMEPRINT=OFF\n@PJL JOB NAME = \"x\"\n"
                                      "@PJL ENTER LANGUAGE = POSTSCRIPT\n";
    // Each header key that the writer searches for occurs here as printable text. A search running
    // past ENTER LANGUAGE, or starting in a job without a header, would hit these strings and
    // alter the user's page.
    const std::string body = "%!PS-Adobe-3.0\n%%EndSetup\n%%Page: 1 1\n(@PJL JOB NAME is a nice text) show\n"
                             "(@PJL SET USERNAME = \"mallory\") show\n(@PJL SET QTY=9) show\n"
                             "(@PJL SET BITSPERPIXEL) show\nshowpage\n%%EOF\n";
    // PIN and duplex options make the writer look for several insertion points. The PIN 9876
    // occurs nowhere in the body, so finding it there proves a misplaced line.
    const std::string pin = "LockedPinPrint=True PinNum1=9 PinNum2=8 PinNum3=7 PinNum4=6 Duplex=None";
    struct Case {
        const char* what;
        bool lineMode, collate;
        std::string doc;
    } cases[] = {
        {"block mode", false, false, header + body},
        {"block mode, no header", false, false, body},
        {"line mode", true, false, header + body + kEnd},
        {"line mode, no header", true, false, body},
        {"collated line mode", true, true, header + body + kEnd},
    };
    for (const Case& c : cases) {
        isElm = c.lineMode;
        iscollate = c.collate;
        copies = c.collate ? 2 : 0;
        ClearOutput();
        std::string out = Run(c.doc, pin, c.collate ? "2" : "1");
        // The body must come out as one unbroken piece. The two searches below start at that
        // place, so filter lines behind the body are caught as well.
        std::size_t at = out.find(body);
        ASSERT_NE(at, std::string::npos) << c.what << ": body changed\n" << out;
        EXPECT_EQ(out.find("9876", at), std::string::npos) << c.what << ": PIN in the body";
        EXPECT_EQ(out.find("@PJL SET JOB", at), std::string::npos) << c.what;
        // The condition becomes 1 or 0. A password line is expected only in uncollated line mode
        // with a header: block mode lacks the USERNAME line it would follow, a bare body has no
        // header to add to, and the collated Elm job gets no PIN lines.
        EXPECT_EQ(pstest::CountOf(out, "@PJL SET JOBPASSWORD=\"9876\"\n"), c.lineMode && !c.collate && c.doc != body)
            << c.what;
        if (c.collate) {
            EXPECT_EQ(pstest::CountOf(out, body), 2) << c.what;
        }
    }
    iscollate = false;
    copies = 0;
}

TEST_F(Writer, CollatedCopiesKeepEveryLine)
{
    // No PJL header, no newline at the end: with and without the end of job
    // the staging appends to such a job.
    const std::string doc = "%!PS-Adobe-3.0\n%%EndSetup\n%%Page: 1 1\n(page) show\nshowpage";
    for (const std::string& tail : {std::string(), kEOJ + "\n"}) {
        // Both ways of making copies, from the replay file and by reading the source again, have
        // to give the same bytes.
        for (bool withReplay : {true, false}) {
            isFennel = true;
            iscollate = true;
            copies = 3;
            ClearOutput();
            // Separate names keep the directory that blocks the replay file of b.ps out of the way
            // of a.ps.
            std::string file = Doc(withReplay ? "a.ps" : "b.ps", doc + tail);
            if (!withReplay)
                mkdir((file + "_m").c_str(), 0700);
            Args args("Collate=True", file, "3");
            WritePSdataToStdout(args, file.c_str());
            // The added newline separates the copies; without it "showpage" would run into the
            // "%!PS" of the next one. When the input has an end mark directly behind showpage, the
            // mark is removed from that line and the text before it survives.
            std::string copy = doc + "\n";
            EXPECT_EQ(Output(), copy + copy + copy + kEOJ) << withReplay << " " << tail.size();
        }
    }
    // A copy count of 0 prints the job once, with or without the replay file.
    copies = 0;
    ClearOutput();
    std::string file = Doc("b.ps", doc);
    Args args("Collate=True", file, "0");
    WritePSdataToStdout(args, file.c_str());
    EXPECT_EQ(Output(), doc + "\n" + kEOJ);
    iscollate = false;
}

TEST_F(Writer, HeaderLinesPassedOnAreCleaned)
{
    // The rules by example: a quote inside a value becomes an apostrophe, an open value is closed,
    // and control characters become blanks. A UEL at the start of a line and the line's own CR LF
    // stay. The NUL case needs its explicit length of 17 (14 characters, the NUL, x and newline),
    // since a plain literal would stop at the NUL.
    struct Case {
        std::string in, out;
    } lines[] = {
        {"@PJL JOB NAME = \"T\" DISPLAY = \"5 bob\"x Untitled\"\n",
         "@PJL JOB NAME = \"T\" DISPLAY = \"5 bob'x Untitled\"\n"},
        {kUEL + "@PJL SET USERNAME = \"a\rb\"\r\n", kUEL + "@PJL SET USERNAME = \"a b\"\r\n"},
        {"@PJL SET X = \"open\n", "@PJL SET X = \"open\"\n"},
        {"@PJL COMMENT a\"b\n", "@PJL COMMENT a'b\n"},
        {"@PJL JOB NAME = \"a" + kUEL + "@PJL RESET\"\n", "@PJL JOB NAME = \"a %-12345X@PJL RESET\"\n"},
        {std::string("@PJL SET QTY=1\0x\n", 17), "@PJL SET QTY=1 x\n"},
        {"@PJL SET QTY=\n", "@PJL SET QTY=\n"},
        {"@PJL", "@PJL"},
    };
    for (const Case& c : lines)
        EXPECT_EQ(CleanPjlLine(c.in), c.out) << c.in;

    // CUPS's own JOB NAME line, with a quote in the user name, in both modes.
    const std::string display = "@PJL JOB NAME = \"Untitled\" DISPLAY = \"5 bob\"x Untitled\"\n";
    const std::string doc =
        kUEL + "@PJL\n@PJL SET USERNAME = \"\"\n" + display + "@PJL ENTER LANGUAGE = POSTSCRIPT\n" + kBody + kEnd;
    // The two modes take different paths through the header, so the cleaning has to be shown for
    // each.
    for (bool lineMode : {false, true}) {
        isElm = lineMode;
        ClearOutput();
        std::string out = Run(doc, "");
        EXPECT_NE(out.find("@PJL JOB NAME = \"Untitled\" DISPLAY = \"5 bob'x Untitled\"\n"), std::string::npos)
            << lineMode << "\n"
            << out;
        EXPECT_EQ(out.find("bob\"x"), std::string::npos) << lineMode;
    }
}

// ---- a printer that stops taking the job fails it ----

TEST_F(Writer, FailedWriteStopsTheJob)
{
    // 200 short pages give the writer many further chances to write after the first failure.
    std::string big = Header();
    for (int p = 1; p <= 200; ++p)
        big += "%%Page: " + std::to_string(p) + " " + std::to_string(p) + "\n(some text on the page) show\nshowpage\n";
    big += kEnd;
    // The disk is full: the first write fails and nothing more is tried.
    FILE* full = fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    FILE* saved = psWriteSettings.out;
    psWriteSettings.out = full;
    // Round 0 is block mode, round 1 line mode, and round 2 line mode with three collated copies,
    // where a replay file is involved.
    for (int mode = 0; mode < 3; ++mode) {
        isElm = mode > 0;
        iscollate = mode == 2;
        copies = mode == 2 ? 3 : 0;
        // The error is sticky, as the PsWrite check below shows, so it has to be cleared before
        // the next round can start afresh.
        PsResetOutput();
        std::string file = Doc("job" + std::to_string(mode) + ".ps", big);
        Args args("", file, "3");
        WritePSdataToStdout(args, file.c_str());
        EXPECT_EQ(PsOutputError(), ENOSPC) << mode;
        EXPECT_FALSE(PsWrite("x")) << "the output stays failed";
        struct stat st;
        // stat has to fail, meaning that no "_m" file is left behind although the job broke off
        // early.
        EXPECT_NE(stat((file + "_m").c_str(), &st), 0) << "replay file removed";
    }
    // The stream is put back before the failed one is closed, so the settings never point to a
    // closed FILE.
    psWriteSettings.out = saved;
    fclose(full);
    iscollate = false;

    // Nobody reads: once the job is cancelled its writes give up after the
    // cancel wait, in line mode and block mode alike. No page boundary comes
    // before more than the pipe holds, so the job is still writing when the
    // cancellation comes.
    std::string stalled = Header() + "%!PS\n" + std::string(200000, '%') + "\n" + big;
    for (bool line : {false, true}) {
        SCOPED_TRACE(line ? "line mode" : "block mode");
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);  // a blocking pipe: the writer does not block on it
        FILE* pipeOut = fdopen(fds[1], "w");
        psWriteSettings.out = pipeOut;
        int savedWait = psWriteSettings.cancelWaitMs;
        // A short wait keeps the test quick; the old value is restored at the end of the round.
        psWriteSettings.cancelWaitMs = 10;
        PsResetOutput();
        isElm = line;
        std::string file = Doc("stalled.ps", stalled);
        Args args("", file, "1");
        std::thread canceller([fd = fds[0]] {
            // Cancelled once the pipe is about full (or before: the writer
            // stalls all the same before its first page boundary).
            int queued = 0;
            // FIONREAD reports the bytes waiting in the pipe. 32768 is half of the usual 64 KB
            // Linux pipe, so the cancellation comes after real output and not at the start. The
            // loop also ends if the ioctl fails, so the thread cannot hang on that.
            while (ioctl(fd, FIONREAD, &queued) == 0 && queued < 32768)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            job_canceled = 1;
        });
        WritePSdataToStdout(args, file.c_str());
        // Joined before the checks, so the thread no longer uses the descriptor when it is closed
        // below.
        canceller.join();
        EXPECT_EQ(PsOutputError(), ECANCELED);
        psWriteSettings.cancelWaitMs = savedWait;
        psWriteSettings.out = saved;
        // fclose also closes fds[1], which the stream took over through fdopen. Only the read end
        // is left to close by hand.
        fclose(pipeOut);
        close(fds[0]);
        // Without this the line mode round would start as an already cancelled job.
        job_canceled = 0;
    }
}

}  // namespace

namespace {

// Found by the fuzzer: a key inside another line's value split that line,
// and a last header line without a newline ran into the appended lines.
TEST_F(Writer, HeaderEditsKeepEveryLineWhole)
{
    // "QTY=" appears first inside a quoted value and then as a real line. Only the second may be
    // completed; inserting the count at the first would break the comment into two lines.
    const std::string comment = "@PJL COMMENT = \"see @PJL SET QTY= here\"\n";
    std::string out = Run(kUEL + "@PJL\n" + comment + "@PJL SET QTY=\n@PJL ENTER LANGUAGE = POSTSCRIPT\n" + kBody, "");
    EXPECT_EQ(out, kUEL + "@PJL\n" + comment + "@PJL SET QTY=1\n@PJL SET COPIES=2\n@PJL ENTER LANGUAGE = POSTSCRIPT\n" +
                       kBody);

    isElm = true;
    iscollate = true;
    copies = 2;
    ClearOutput();
    // The header stops in the middle of its last line and there is no body. A newline has to be
    // added before the owner line, and replaying an empty document for 2 copies yields nothing but
    // the end mark.
    out = Run(kUEL + "@PJL\n@PJL JOB NAME = \"x\"", "Collate=True");
    EXPECT_EQ(out,
              kUEL + "@PJL\n@PJL JOB NAME = \"x\"\n@PJL SET JOBOWNER=\"" + Host() + "\"\n@PJL SET JOBID=42\n" + kEOJ);
    iscollate = false;
}

TEST_F(Writer, LongHeaderIsPassedOnCleanedInParts)
{
    std::string comments;
    // A line is 21 bytes, so the 5000 lines make 105000 bytes and the header has to be handled in
    // several parts.
    for (int i = 0; i < 5000; ++i)
        comments += "@PJL COMMENT = \"a\"b\"\n";  // 80 KB of header
    std::string out =
        Run(kUEL + "@PJL\n@PJL SET USERNAME = \"\"\n" + comments + "@PJL ENTER LANGUAGE = POSTSCRIPT\n" + kBody, "");
    EXPECT_NE(out.find("@PJL SET USERNAME=\"alice\"\n"), std::string::npos);
    // The count of 5000 covers lines lying across the border of two parts: cleaning half a line
    // would pair its quotes wrongly and change the text.
    EXPECT_EQ(pstest::CountOf(out, "@PJL COMMENT = \"a'b\"\n"), 5000);
    EXPECT_EQ(out.substr(out.size() - kBody.size()), kBody);
}

}  // namespace
