// Document conversion: the options pdftops receives, the renderer choice, the
// pattern fix, and whole Alder, Birch and Cedar jobs through the real pdftops,
// qpdf and Ghostscript.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common.h"
#include "common_convert.h"
#include "ps_state_fixture.h"
#include "ps_test_support.h"

using namespace pstest;

extern char** environ;

namespace {

// The same model that the series test build lists, so MARVEK_TEST_SERIES decides which route its
// PPD takes.
const std::string kModel = "Marvek Hazel P3010";
// The cancel test compares this ending byte for byte. Its page count is constant text and does not
// follow the cut: that test reads 30000 bytes, more than eight pages, before the signal and still
// expects 4. The last line is Ctrl-D and the PJL exit sequence.
const std::string kTrailer = "%%Trailer\nend\n%%Pages: 4\n%%BoundingBox: 0 0 595 842\n%%EOF\n\x04\x1b%-12345X\n";

// A key matches only a complete option name, in either letter case, and every occurrence goes.
// "number-up" must leave "number-up-layout=lrtb" alone, "Collate" must leave "noCollate", and
// "page-set" must leave "my-page-set=odd". One separator goes with the option, so no blank is left
// at the start, in the middle or at the end.
TEST(Removestr, TakesWholeOptionsOnly)
{
    struct Case {
        const char *options, *key, *after;
    } cases[] = {
        {"page-set=odd number-up=2 Collate=True", "page-set", "number-up=2 Collate=True"},
        {"Duplex=None page-set=odd", "page-set", "Duplex=None"},
        {"number-up-layout=lrtb number-up=2", "number-up", "number-up-layout=lrtb"},
        {"number-up-layout=lrtb", "number-up", "number-up-layout=lrtb"},
        {"noCollate Duplex=None", "Collate", "noCollate Duplex=None"},
        {"collate=true Duplex=None", "Collate", "Duplex=None"},
        {"Collate", "Collate", ""},
        {"A=1 page-set=odd B=2 page-set=even", "page-set", "A=1 B=2"},
        {"my-page-set=odd", "page-set", "my-page-set=odd"},
    };
    for (const Case& c : cases) {
        // removestr edits its argument in place, so each case works on a writable copy of the
        // literal.
        char text[256];
        snprintf(text, sizeof text, "%s", c.options);
        removestr(text, c.key, ' ');
        EXPECT_STREQ(text, c.after) << c.options << " - " << c.key;
    }
}

// The last argument asks for a comparison that ignores case. An empty prefix or suffix never
// matches here, unlike the usual convention in which every text begins and ends with the empty
// one.
TEST(TextEnds, BeginAndEndWith)
{
    EXPECT_TRUE(isbeginwith("cupsjob", "CUPS", true));
    EXPECT_FALSE(isbeginwith("cupsjob", "CUPS", false));
    EXPECT_TRUE(isendwith("report.PDF", ".pdf", true));
    EXPECT_FALSE(isendwith("report.PDF", ".pdf", false));
    EXPECT_FALSE(isendwith("pdf", ".pdf", true)) << "shorter than the suffix";
    EXPECT_FALSE(isbeginwith("", "", true));
    EXPECT_FALSE(isendwith("a", "", true));
}

// Lets a test pose as different Linux systems: the filter code reads the release file named by
// MARVEK_OS_RELEASE. One test switches systems several times in the same process, so an answer
// remembered from an earlier call would break the later cases.
class Renderer : public FilterState {
protected:
    void OsRelease(const std::string& text)
    {
        std::string path = Doc("os-release", text);
        setenv("MARVEK_OS_RELEASE", path.c_str(), 1);
    }
    void TearDown() override
    {
        // The variable belongs to the whole process and would otherwise carry this fixture's
        // release file into later tests.
        unsetenv("MARVEK_OS_RELEASE");
        FilterState::TearDown();
    }
};

// Quotes are dropped and the two values joined with an underscore, whichever comes first in the
// file. The second case puts VERSION_ID ahead of ID, and the third adds ID_LIKE; neither may be
// taken for ID.
TEST_F(Renderer, OsInfoIsIdAndVersionOfTheReleaseFile)
{
    struct Case {
        const char *file, *info;
    } cases[] = {
        {"NAME=\"CentOS Linux\"\nID=\"centos\"\nVERSION_ID=\"7\"\n", "centos_7"},
        {"PRETTY_NAME=\"Debian GNU/Linux 12\"\nVERSION_ID=\"12\"\nID=debian\n", "debian_12"},
        {"ID=ubuntu\nVERSION_ID=\"22.04\"\nID_LIKE=debian\n", "ubuntu_22.04"},
    };
    for (const Case& c : cases) {
        OsRelease(c.file);
        char info[64] = "unchanged";
        get_os_info(info, sizeof info);
        EXPECT_STREQ(info, c.info) << c.file;
    }
    // With no release file the buffer is left untouched, so a caller has to give it a defined
    // value beforehand.
    setenv("MARVEK_OS_RELEASE", dir.file("absent").c_str(), 1);
    char info[64] = "unchanged";
    get_os_info(info, sizeof info);
    EXPECT_STREQ(info, "unchanged");
}

// Several rows differ from a neighbour in one thing only, which shows what tips the choice. On
// Fedora the document name "cupsjob" gives false and "scan" true; on Debian with the name "short",
// the title "/home/a/other" gives false and "other" true; with the title "other", "averylongname"
// gives false again.
TEST_F(Renderer, ChoiceFollowsTitleDocumentNameAndSystem)
{
    const char* centos = "ID=\"centos\"\nVERSION_ID=\"7\"\n";
    const char* debian = "ID=debian\nVERSION_ID=\"12\"\n";
    const char* fedora = "ID=fedora\nVERSION_ID=39\n";
    struct Case {
        const char *os, *title, *options;
        bool renderer;
    } cases[] = {
        {centos, "report.pdf", "", false},
        {debian, "report.PDF", "document-name-supplied=x", true},
        {debian, "notes", "", true},
        {debian, "my notes", "Duplex=None document-name-supplied=notes", true},
        {fedora, "other", "document-name-supplied=cupsjob", false},
        {fedora, "other", "document-name-supplied=scan", true},
        {debian, "/home/a/other", "document-name-supplied=short", false},
        {debian, "other", "document-name-supplied=short", true},
        {debian, "other", "document-name-supplied=averylongname", false},
    };
    for (const Case& c : cases) {
        OsRelease(c.os);
        Args a(c.options, "", "1", "alice", c.title);
        EXPECT_EQ(IsneedPdftopsrenderer(a), c.renderer) << c.title << " | " << c.options << " | " << c.os;
    }
}

// Only the dictionary following a line that is exactly "currentcolor" changes, and that line
// itself is dropped. Of the three "/PaintType 2" in the input, the one in /P1 comes too early and
// stays, the one after /Pat becomes 1, and the next stays because the change is made once.
// "currentcolor x" is not a bare line and is kept.
TEST_F(FilterState, ReplacSectionTurnsThePatternPaintType)
{
    // The explicit length keeps the leading zero byte, at which a plain literal would end. These
    // bytes must come through unchanged, so the copy cannot treat lines as zero-terminated text.
    std::string binary("\x00\x01\xff\n", 4);
    std::string src = Doc("in.ps", "%!PS\n/P1 << /PaintType 2 >> def\n" + binary +
                                       "currentcolor\n  /Pat\n<< /PaintType 2 /PatternType 1 >>\n"
                                       "<< /PaintType 2 >>\ncurrentcolor x\n");
    std::string dst = dir.file("out.ps");
    ASSERT_EQ(replac_section(src.c_str(), dst.c_str()), 0);
    EXPECT_EQ(ReadFile(dst), "%!PS\n/P1 << /PaintType 2 >> def\n" + binary +
                                 "  /Pat\n<< /PaintType 1 /PatternType 1 >>\n<< /PaintType 2 >>\ncurrentcolor x\n");
    EXPECT_EQ(replac_section(dir.file("absent").c_str(), dst.c_str()), -1);
}

// ---- whole jobs ----

// Without the line of the creation time, which differs between two runs.
std::string Timeless(const std::string& ps)
{
    std::string out;
    // Searching backwards from position 0 can match only at the start of the line, so this is a
    // prefix test.
    for (const std::string& line : Lines(ps))
        if (line.rfind("%%CreationDate", 0) != 0)
            out += line + "\n";
    return out;
}

// Ghostscript's bounding box of every page: {llx, lly, urx, ury}.
std::vector<std::vector<int>> PageBoxes(const TempDir& dir, const std::string& ps)
{
    std::string file = dir.file("boxes.ps");
    WriteFile(file, ps);
    // The bbox device reports on standard error, hence the request to capture both streams.
    std::string log =
        RunCaptured({"/usr/bin/gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=bbox", file}, {}, true).out;
    std::vector<std::vector<int>> boxes;
    for (const std::string& line : Lines(log)) {
        int a, b, c, d;
        // In the format "%%%%" stands for two percent signs. The %%HiResBoundingBox line that
        // Ghostscript prints for the same page does not match, so a page is counted once.
        if (sscanf(line.c_str(), "%%%%BoundingBox: %d %d %d %d", &a, &b, &c, &d) == 4)
            boxes.push_back({a, b, c, d});
    }
    return boxes;
}

// The order of the names is whatever the directory yields; sort them before comparing with a list
// of several.
std::vector<std::string> Entries(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    return names;
}

// The PDFs are made once for the suite because each takes a Ghostscript run, and tests only read
// them. Every test gets its own `tmp` as the filter's TMPDIR, so a staged file left behind shows
// up in the test that caused it.
class ConvertJob : public ::testing::Test {
protected:
    // A pointer, since the constructor of a static object would run before main, ahead of the
    // global environment that sets the scratch TMPDIR.
    static TempDir* dir;
    static std::string pdf1, pdf3, pdf7;

    static void SetUpTestSuite()
    {
        dir = new TempDir;
        pdf1 = MakePdf(*dir, "one", 1);
        pdf3 = MakePdf(*dir, "three", 3);
        pdf7 = MakePdf(*dir, "seven", 7);
    }
    static void TearDownTestSuite()
    {
        delete dir;
        dir = nullptr;
    }

    TempDir tmp;  // the job's TMPDIR

    // The test build naming the Hazel P3010 in `series`, on a PDF from standard input.
    FilterJob Job(const char* series, const std::string& input, const std::string& options, int copies = 1,
                  const std::string& title = "My Title")
    {
        FilterJob job;
        job.program = SeriesFilterPath();
        // CUPS's order: queue, job number, user, title, copies, options. Without a seventh
        // argument the filter reads the document from standard input; a test that wants a file
        // appends its path.
        job.args = {"queue1", "42", "alice", title, std::to_string(copies), options};
        job.input = input;
        job.env["PPD"] = PpdPath(kModel);
        job.env["TMPDIR"] = tmp.path;
        job.env["MARVEK_TEST_SERIES"] = series;
        return job;
    }
    // Comparing with an empty list, not just testing for emptiness, makes a failure print the
    // names of the leftovers.
    void ExpectTmpdirEmpty(const char* what) { EXPECT_EQ(Entries(tmp.path), std::vector<std::string>{}) << what; }
};

TempDir* ConvertJob::dir;
std::string ConvertJob::pdf1, ConvertJob::pdf3, ConvertJob::pdf7;

// The reference is pdftops run directly with one copy and "Duplex=None" alone, although the job
// asks for two copies and three more options. Equal output shows that the filter took all of these
// out before calling pdftops.
TEST_F(ConvertJob, AlderPrintsWhatPdftopsMakesWithTheReducedOptions)
{
    // page-set as the last option: left in, pdftops would print pages 1 and 3
    // only; OutputOrder left in would turn the page order round.
    FilterRun run =
        RunFilter(Job("alder", ReadFile(pdf3), "Duplex=None OutputOrder=Reverse number-up=2 page-set=odd", 2));
    ASSERT_EQ(run.status, 0) << run.err;
    std::string direct = RunCaptured({PS_PDFTOPS_PATH, "42", "alice", "My Title", "1", "Duplex=None", pdf3},
                                     {"PPD=" + PpdPath(kModel), "CUPS_SERVER=/nonexistent/psfilter-test.sock"})
                             .out;
    ASSERT_FALSE(direct.empty());
    EXPECT_EQ(Timeless(run.out), Timeless(direct));
    EXPECT_EQ(CountOf(run.out, "\n%%Page: "), 3) << "all pages, each once";
    // Ghostscript's own count, which does not rely on the %%Page comments.
    EXPECT_EQ(PageBoxes(*dir, run.out).size(), 3u);
    ExpectTmpdirEmpty("after success");
}

// On a long-edge duplex job the even pages are rotated by 180 degrees, whether the setting comes
// from the job or from the PPD default; the job's own setting wins over the default.
TEST_F(ConvertJob, AlderTurnsTheEvenPagesOfLongEdgeDuplexJobs)
{
    std::string defaultLongEdge =
        PpdVariant(*dir, kModel, {{"*DefaultDuplex: None", "*DefaultDuplex: DuplexNoTumble"}});
    // A wrong cross-reference offset: qpdf mends it and ends with its code 3,
    // "succeeded with warnings".
    std::string damaged = ReadFile(pdf3);
    std::size_t at = damaged.rfind("startxref\n");
    ASSERT_NE(at, std::string::npos);
    // "startxref\n" has 10 characters, so the digit lands in front of the offset: 1234 would
    // become 71234.
    damaged.insert(at + 10, "7");
    // An empty `pdf` stands for the damaged document and an empty `ppd` for the model's unedited
    // PPD.
    struct Case {
        const char* what;
        std::string pdf, options, ppd;
        std::vector<int> turned;  // page numbers
        int pages;
    } cases[] = {
        {"long edge, 7 pages", pdf7, "Duplex=DuplexNoTumble", "", {2, 4, 6}, 7},
        {"short edge", pdf7, "Duplex=DuplexTumble", "", {}, 7},
        {"one page", pdf1, "Duplex=DuplexNoTumble", "", {}, 1},
        {"long edge by the PPD default", pdf3, "", defaultLongEdge, {2}, 3},
        {"long edge, a damaged file", "", "Duplex=DuplexNoTumble", "", {2}, 3},
        {"the job says simplex over the PPD default", pdf3, "Duplex=None", defaultLongEdge, {}, 3},
        {"noDuplex over the PPD default", pdf3, "noDuplex", defaultLongEdge, {}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FilterJob job = Job("alder", c.pdf.empty() ? damaged : ReadFile(c.pdf), c.options);
        if (!c.ppd.empty())
            job.env["PPD"] = c.ppd;
        FilterRun run = RunFilter(job);
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<std::vector<int>> boxes = PageBoxes(*dir, run.out);
        ASSERT_EQ(static_cast<int>(boxes.size()), c.pages);
        for (int page = 1; page <= c.pages; ++page) {
            bool turned = std::find(c.turned.begin(), c.turned.end(), page) != c.turned.end();
            // The text stands at the top left of an upright page.
            const std::vector<int>& b = boxes[static_cast<std::size_t>(page - 1)];
            // The boxes are {llx, lly, urx, ury} on a 595 x 842 page, whose middle is near 297 and
            // 421. Text at {72, 750, 200, 770} lies in the top left quarter; turned, it becomes
            // {395, 72, 523, 92} in the bottom right. Checking both quarters also catches a box
            // that lies in neither.
            EXPECT_EQ(b[0] > 297 && b[3] < 421, turned) << "page " << page;
            EXPECT_EQ(b[0] < 297 && b[1] > 421, !turned) << "page " << page;
        }
        if (c.pages == 1) {
            EXPECT_NE(run.err.find("The page count is 1!"), std::string::npos);
        }
        ExpectTmpdirEmpty(c.what);
    }
}

// The input starts like a PDF, so it passes the check of the document type and fails only in the
// conversion. Such a job must end with a nonzero status and no output at all.
TEST_F(ConvertJob, FailedConversionIsAnErrorNotAnEmptyJob)
{
    FilterRun run = RunFilter(Job("alder", "%PDF-1.4\nthis is no PDF at all\n%%EOF\n", "Duplex=DuplexNoTumble"));
    EXPECT_NE(run.status, 0);
    EXPECT_TRUE(run.out.empty());
    // The leading newline requires the message to start a line of the log, as CUPS reads the
    // severity from the start of a line.
    EXPECT_NE(run.err.find("\nERROR: "), std::string::npos) << run.err;
    ExpectTmpdirEmpty("after failure");

    // The Cedar route converts too, and fails the same way.
    FilterJob cedar = Job("cedar", "%PDF-1.4\nthis is no PDF at all\n%%EOF\n", "");
    cedar.env["FINAL_CONTENT_TYPE"] = "application/pdf";
    run = RunFilter(cedar);
    EXPECT_NE(run.status, 0);
    EXPECT_TRUE(run.out.empty());
    EXPECT_NE(run.err.find("\nERROR: "), std::string::npos);
    ExpectTmpdirEmpty("after failure on the Cedar route");
}

// The refusal has to be the same whether or not the job is declared as PDF: the content decides,
// and nothing reaches the printer.
TEST_F(ConvertJob, NothingOrTextInsteadOfADocumentIsAnError)
{
    const std::string text = "Dear printer,\nplease print this plain text.\n";
    struct Case {
        const char* series;
        std::string input;
        bool declaredPdf;
        const char* error;
    } cases[] = {
        {"alder", "", true, "ERROR: The document is empty; nothing was printed.\n"},
        {"alder", "", false, "ERROR: The document is empty; nothing was printed.\n"},
        {"cedar", "", true, "ERROR: The document is empty; nothing was printed.\n"},
        {"cedar", "", false, "ERROR: The document is empty; nothing was printed.\n"},
        {"birch", "", true, "ERROR: The document is empty; nothing was printed.\n"},
        {"birch", "", false, "ERROR: The document is empty; nothing was printed.\n"},
        {"alder", text, true, "ERROR: The document is neither PDF nor PostScript; it was not printed.\n"},
        {"alder", text, false, "ERROR: The document is neither PDF nor PostScript; it was not printed.\n"},
        {"cedar", text, true, "ERROR: The document is neither PDF nor PostScript; it was not printed.\n"},
        {"birch", text, true, "ERROR: The document is neither PDF nor PostScript; it was not printed.\n"},
        // Behind the PJL header CUPS puts in front: still no PostScript.
        {"alder", "\x1b%-12345X@PJL\n@PJL ENTER LANGUAGE = POSTSCRIPT\n" + text, false,
         "ERROR: The document is neither PDF nor PostScript; it was not printed.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.series) + (c.input.empty() ? ", empty" : ", text") +
                     (c.declaredPdf ? ", declared PDF" : ""));
        // The file argument: an empty standard input would be staged all the same.
        std::string file = tmp.file("doc");
        WriteFile(file, c.input);
        FilterJob job = Job(c.series, "", "");
        job.args.push_back(file);
        if (c.declaredPdf)
            job.env["FINAL_CONTENT_TYPE"] = "application/pdf";
        FilterRun run = RunFilter(job);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_TRUE(run.out.empty());
        EXPECT_NE(run.err.find(std::string("\n") + c.error), std::string::npos) << run.err;
        // The document lies in the job's TMPDIR, so it has to go before the check that the filter
        // left nothing there.
        std::remove(file.c_str());
        ExpectTmpdirEmpty("after the refusal");
    }
}

// A page here is about 3440 bytes and the document about 688 kB. SIGTERM comes after 30000 bytes,
// inside the ninth page; the filter may still finish the page in hand, but has to stop well before
// half of the document.
TEST_F(ConvertJob, CancelWhileCopyingEndsAtAPageBoundary)
{
    std::string doc = "%!PS-Adobe-3.0\n%%EndComments\n%%BeginSetup\n%%EndSetup\n";
    for (int p = 1; p <= 200; ++p) {
        doc += "%%Page: " + std::to_string(p) + " " + std::to_string(p) + "\n";
        for (int k = 0; k < 60; ++k)
            doc += "% filler line of page text, long enough to fill the pipe\n";
        doc += "showpage\n";
    }
    doc += "%%EOF\n";
    FilterJob job = Job("alder", doc, "");
    job.termAfter = 30000;
    FilterRun run = RunFilter(job);
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_GT(run.out.size(), kTrailer.size());
    EXPECT_LT(run.out.size(), doc.size() / 2);
    // Everything ahead of the trailer must be an exact prefix of the document, which makes this
    // length also the position of the cut in `doc`.
    std::size_t cut = run.out.size() - kTrailer.size();
    EXPECT_EQ(run.out.substr(cut), kTrailer);
    EXPECT_EQ(run.out.substr(0, cut), doc.substr(0, cut)) << "the job up to the cut is unchanged";
    EXPECT_EQ(doc.substr(cut, 8), "%%Page: ") << "cut right before a page";
    ExpectTmpdirEmpty("after cancel");
}

TEST_F(ConvertJob, CedarAndBirchPrintTheConvertedDocument)
{
    for (const char* series : {"cedar", "birch"}) {
        SCOPED_TRACE(series);
        FilterJob job = Job(series, ReadFile(pdf3), "", 1, "/home/alice/report.pdf");
        job.env["FINAL_CONTENT_TYPE"] = "application/pdf";
        FilterRun run = RunFilter(job);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(CountOf(run.out, "\n%%Page: "), 3);
        // Ghostscript gets the stream from "%!PS" on, leaving out anything the route puts ahead of
        // the document. If there is no such mark, substr throws and the test fails.
        EXPECT_EQ(PageBoxes(*dir, run.out.substr(run.out.find("%!PS"))).size(), 3u);
        ExpectTmpdirEmpty(series);
    }
}

}  // namespace
