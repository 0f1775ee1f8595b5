// Paper of a job: PPD size, custom limits, A5 long edge, the page patch, the
// PJL paper lines and the blank sheet of collated duplex copies.
#include "ps_state_fixture.h"

namespace {

using pstest::PpdVariant;

// Adds nothing to FilterState; it only gives these tests a suite name of their own, so helpers
// such as UsePpd, Doc and PdfContent come from the fixture.
class PageSize : public FilterState {};

// The return value tells whether a page size option was given, not whether its size is known:
// PageSize=Unknown returns 1 with 0 x 0, while options without a page size return 0.
TEST_F(PageSize, CheckmediasizeTakesThePpdSizeTruncated)
{
    // Both A4 entries are edited, so the fractional size is found whichever of the two is read.
    // The height carries the proof: 841.9 must come back as 841, where rounding would give 842.
    UsePpd(PpdVariant(dir, "Marvek Elm P4020",
                      {{"*PageSize A4/A4: \"<</PageSize[595 842]", "*PageSize A4/A4: \"<</PageSize[595.3 841.9]"},
                       {"*PaperDimension A4/A4: \"595 842\"", "*PaperDimension A4/A4: \"595.3 841.9\""}}));
    struct Case {
        const char* options;
        int result, w, h;
    } cases[] = {
        {"PageSize=A4", 1, 595, 841},
        {"PageSize=Letter Duplex=None", 1, 612, 792},
        {"PageSize=Custom.300x500", 1, 300, 500},
        {"PageSize=Unknown", 1, 0, 0},
        {"Duplex=None", 0, 0, 0},
    };
    // Only the A4 row depends on the edited PPD text. The custom row takes 300 x 500 straight from
    // the option's name, and the Letter row shows that a following option does not disturb the
    // value.
    for (const Case& c : cases) {
        // Reset for each row, so that a size left by the row before cannot pass for a result.
        int w = 0, h = 0;
        Args args(c.options);
        EXPECT_EQ(checkmediasize(args, "", &w, &h), c.result) << c.options;
        EXPECT_EQ(w, c.w) << c.options;
        EXPECT_EQ(h, c.h) << c.options;
    }
}

TEST_F(PageSize, CustomSizesAreCheckedAgainstTheLimits)
{
    // Takes the two corners of the box, so the size is their difference: 100 100 400 600 stands
    // for 300 x 500 and passes the PPD limits, although 1008 and 612 are limits of size and not of
    // position.
    auto box = [](int llx, int lly, int urx, int ury) {
        return "%!PS\n<</Type/Page/MediaBox [" + std::to_string(llx) + " " + std::to_string(lly) + " " +
               std::to_string(urx) + " " + std::to_string(ury) + "]\n";
    };
    // Turns the custom size keywords into PPD comments or removes them, so that the built-in
    // limits apply. The rows place the lowest allowed width between them: 200 is refused and 212
    // accepted, while the unedited PPD refuses 212 because its minimum is 216.
    std::string noLimits = PpdVariant(dir, "Marvek Hazel P3010",
                                      {{"*ParamCustomPageSize Width", "*% W"},
                                       {"*ParamCustomPageSize Height", "*% H"},
                                       {"*VariablePaperSize: True", ""},
                                       {"*CustomPageSize True", "*% C"}});
    std::string withLimits = pstest::PpdPath("Marvek Hazel P3010");  // 216..612 x 360..1008
    // A single size out of range is enough to refuse the job: a good 300 x 500 box does not make
    // up for a later pdfSetupPaper of height 2000. Without a readable PPD the answer is false even
    // for A4, which is otherwise not checked.
    struct Case {
        const char* what;
        std::string ppd, options, doc;
        bool ok;
    } cases[] = {
        {"not custom", withLimits, "PageSize=A4", box(0, 0, 10, 10), true},
        {"default limits, 200 wide", noLimits, "PageSize=Custom.200x500", box(0, 0, 200, 500), false},
        {"default limits, 300 wide", noLimits, "PageSize=Custom.300x500", box(0, 0, 300, 500), true},
        {"default limits, 212 wide", noLimits, "PageSize=Custom.212x500", box(0, 0, 212, 500), true},
        {"PPD limits, 212 wide", withLimits, "PageSize=Custom.212x500", box(0, 0, 212, 500), false},
        {"PPD limits, box offset", withLimits, "PageSize=Custom.300x500", box(100, 100, 400, 600), true},
        {"too tall", withLimits, "PageSize=Custom.300x1100", box(0, 0, 300, 1100), false},
        {"media option", withLimits, "media=Custom.100x100", box(0, 0, 100, 100), false},
        {"no size lines", withLimits, "PageSize=Custom.100x100", "%!PS\nshowpage\n", true},
        {"setup paper within", withLimits, "PageSize=Custom.300x500", "%!PS\n300 500 pdfSetupPaper\n", true},
        {"setup paper too small", withLimits, "PageSize=Custom.100x500", "%!PS\n100 500 pdfSetupPaper\n", false},
        {"box fine, setup paper not", withLimits, "PageSize=Custom.300x500",
         box(0, 0, 300, 500) + "300 2000 pdfSetupPaper\n", false},
        {"no PPD", dir.file("none.ppd"), "PageSize=A4", box(0, 0, 300, 500), false},
    };
    // The PPD is chosen again for each row because the rows switch between the edited, the
    // unedited and the absent one.
    for (const Case& c : cases) {
        UsePpd(c.ppd);
        std::string file = Doc("custom.ps", c.doc);
        EXPECT_EQ(isSupportCustomPageSize(c.options.c_str(), file.c_str()), c.ok) << c.what;
    }
}

TEST_F(PageSize, CustomPdfNeedsAReadableMediaBox)
{
    // Switches the filter to PDF input, which changes how the size is looked up. It has to come
    // before the calls below.
    PdfContent();
    // A PDF whose first MediaBox reads as text passes, whatever its size.
    std::string plain = Doc("plain.pdf", "%PDF-1.4\n3 0 obj <</Type/Page/MediaBox [0 0 100 100]>>\n");
    EXPECT_TRUE(isSupportCustomPageSize("PageSize=Custom.100x100", plain.c_str()));
    // Page objects inside a compressed object stream give 0 x 0: refused.
    std::string packed = Doc("packed.pdf", "%PDF-1.5\n1 0 obj <</Type/ObjStm/N 3/Filter/FlateDecode>>\n");
    EXPECT_FALSE(isSupportCustomPageSize("PageSize=Custom.100x100", packed.c_str()));
}

// The return value tells whether a PDF was read, not whether a box was found: the "no box" row
// still returns 1, but leaves the four values as they were.
TEST_F(PageSize, GetmediasizeReadsTheFirstMediaBoxOfAPdf)
{
    // Only the first box counts, so the 10 x 10 one of the first row is ignored. In the /Rotate
    // 270 row x and y change places in both corners, 10 20 300 400 becoming 20 10 400 300. The
    // /Rotate 90 row, where the entry stands before the closing brackets, keeps its order.
    struct Case {
        std::string doc;
        float box[4];
    } cases[] = {
        {"1 0 obj <</MediaBox [0 0 595.5 842]>>\n2 0 obj <</MediaBox [0 0 10 10]>>\n", {0, 0, 595.5f, 842}},
        {"1 0 obj <</MediaBox [ 10 20 300 400 ] /Rotate 90 >>\n", {10, 20, 300, 400}},
        {"1 0 obj <</MediaBox [10 20 300 400] >> /Rotate 270\n", {20, 10, 400, 300}},
        {"no box\n", {-1, -1, -1, -1}},
    };
    // Must run before PdfContent(), since it checks the result for input that is not marked as
    // PDF. The null pointers are accepted here because nothing is stored.
    EXPECT_EQ(Getmediasize(Doc("a.pdf", cases[0].doc).c_str(), nullptr, nullptr, nullptr, nullptr), 0)
        << "PostScript content is not read";
    PdfContent();
    for (const Case& c : cases) {
        // -1 is a value that no box in the table contains, so it shows whether the call wrote to
        // the output at all.
        float v[4] = {-1, -1, -1, -1};
        EXPECT_EQ(Getmediasize(Doc("a.pdf", c.doc).c_str(), &v[0], &v[1], &v[2], &v[3]), 1);
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(v[i], c.box[i]) << c.doc << " value " << i;
    }
    // PDF mode is still on here, so the 0 comes from the missing file alone.
    EXPECT_EQ(Getmediasize(dir.file("missing.pdf").c_str(), nullptr, nullptr, nullptr, nullptr), 0);
}

// The paper is settled first, by the page size option if there is one and otherwise by the
// document. Then the feed edge is settled, by the option before the PPD default. So an A5 option
// wins over an A4 box, and an A4 option over an A5 box.
TEST_F(PageSize, A5IsLongEdgeOnlyWhenTheFeedEdgeSaysSo)
{
    // The unedited PPD defaults to ShortEdge. With this variant a true result without a FeedEdge
    // option can come from the default, and a ShortEdge option can be seen to override it.
    std::string longEdgePpd =
        PpdVariant(dir, "Marvek Elm P4020", {{"*DefaultFeedEdge: ShortEdge", "*DefaultFeedEdge: LongEdge"}});
    // Renames the whole option, its opening, default, choices and closing alike, so that the PPD
    // stays well formed but has no FeedEdge. An A5 box then counts as long edge, as it does
    // without a PPD.
    std::string noFeedEdge = PpdVariant(dir, "Marvek Elm P4020",
                                        {{"*OpenUI *FeedEdge/", "*OpenUI *FeedEdgeX/"},
                                         {"*DefaultFeedEdge:", "*DefaultFeedEdgeX:"},
                                         {"*FeedEdge ShortEdge/", "*FeedEdgeX ShortEdge/"},
                                         {"*FeedEdge LongEdge/", "*FeedEdgeX LongEdge/"},
                                         {"*CloseUI: *FeedEdge", "*CloseUI: *FeedEdgeX"},
                                         {"AnySetup *FeedEdge", "AnySetup *FeedEdgeX"}});
    // The box is 421 x 594 and the pdfSetupPaper row uses 420 595. Both must count as A5, so the
    // comparison has to allow for a point of rounding; 500 595 must not match.
    std::string a5Box = "%!PS\n<</Type/Page/MediaBox [0 0 421 594]\n";
    std::string a4Box = "%!PS\n<</Type/Page/MediaBox [0 0 595 842]\n";
    // The "setup paper 420 595" row also has a line that defines pdfSetupPaper. That line carries
    // no size and must be passed over in favour of the call after it.
    struct Case {
        const char* what;
        std::string ppd, options, doc;
        bool a5;
    } cases[] = {
        {"A5 option, LongEdge", pstest::PpdPath("Marvek Elm P4020"), "PageSize=A5 FeedEdge=LongEdge", a4Box, true},
        {"A5 option, ShortEdge", longEdgePpd, "PageSize=A5 FeedEdge=ShortEdge", a5Box, false},
        {"A5 option, PPD default ShortEdge", pstest::PpdPath("Marvek Elm P4020"), "PageSize=A5", a5Box, false},
        {"A5 option, PPD default LongEdge", longEdgePpd, "PageSize=A5", a4Box, true},
        {"A4 option", longEdgePpd, "PageSize=A4", a5Box, false},
        {"box 421 x 594, PPD LongEdge", longEdgePpd, "", a5Box, true},
        {"box A4, PPD LongEdge", longEdgePpd, "", a4Box, false},
        {"setup paper 420 595", longEdgePpd, "", "%!PS\n/pdfSetupPaper {} def\n420 595 pdfSetupPaper\n", true},
        {"setup paper 500 595", longEdgePpd, "", "%!PS\n500 595 pdfSetupPaper\n", false},
        {"A5 box, PPD without FeedEdge", noFeedEdge, "", a5Box, true},
        {"A5 box, no PPD", dir.file("none.ppd"), "", a5Box, true},
    };
    for (const Case& c : cases) {
        UsePpd(c.ppd);
        std::string file = Doc("a5.ps", c.doc);
        EXPECT_EQ(isA5PageSize(c.options.c_str(), file.c_str()), c.a5) << c.what;
    }
    // The last row left the absent PPD selected, with which an A5 box gives true. The false
    // therefore comes from the file that cannot be read.
    EXPECT_FALSE(isA5PageSize("", dir.file("missing.ps").c_str()));
}

// The line is edited in place and the return value tells whether it changed. A width of 0 turns
// the size patch off, but the missing slash before DeferredMediaSelection is still added, and only
// on a line that calls setpagedevice.
TEST_F(PageSize, FixPrnPageSizePatchesSizeLinesAndDropsTheCopyCount)
{
    struct Case {
        const char* in;
        bool collate;
        int w, h;
        const char* out;
        int changed;
    } cases[] = {
        {"<</Type/Page/MediaBox [0 0 595 842]\n", false, 612, 792, "<</Type/Page/MediaBox [0 0 612 792]\n", 1},
        {"<</Type/Page/MediaBox [0 0 595 842]\n", false, 0, 792, "<</Type/Page/MediaBox [0 0 595 842]\n", 0},
        {"/pdfSetupPaper {pop pop} def\n", false, 612, 792, "/pdfSetupPaper {pop pop} def\n", 0},
        {"595 842 pdfSetupPaper\n", false, 612, 792, "612 792 pdfSetupPaper\n", 1},
        {"<<DeferredMediaSelection true>>setpagedevice\n", false, 0, 0,
         "<</DeferredMediaSelection true>>setpagedevice\n", 1},
        {"<<DeferredMediaSelection true>> def\n", false, 0, 0, "<<DeferredMediaSelection true>> def\n", 0},
        {"%RBIBeginNonPPDFeature: *NumCopies 3\n", true, 612, 792, "", 1},
        {"%RBIBeginNonPPDFeature: *NumCopies 3\n", false, 612, 792, "%RBIBeginNonPPDFeature: *NumCopies 3\n", 0},
        {"showpage\n", false, 612, 792, "showpage\n", 0},
    };
    for (const Case& c : cases) {
        // The collate flag is a global that FixPrnPageSize reads, not an argument. It decides
        // whether the NumCopies line is emptied or kept.
        iscollate = c.collate;
        unsigned char state = 0;
        // The call needs a writable copy with room to spare, because a patched line can grow, as
        // it does by one character when the slash is added.
        char line[8192];
        snprintf(line, sizeof line, "%s", c.in);
        EXPECT_EQ(FixPrnPageSize(line, c.w, c.h, &state), c.changed) << c.in;
        EXPECT_STREQ(line, c.out);
    }

    // The whole NumCopies section goes while collating.
    iscollate = true;
    // Declared outside the loop on purpose. The state has to last from the begin marker to the end
    // marker, since "3 /NumCopies" has nothing of its own to show that it belongs to the section.
    unsigned char state = 0;
    std::string kept;
    for (const char* in :
         {"a\n", "%RBIBeginNonPPDFeature: *NumCopies 3\n", "3 /NumCopies\n", "%RBIEndNonPPDFeature\n", "b\n"}) {
        char line[8192];
        // Dropped lines come back as empty strings, so adding up the results leaves just "a" and
        // "b". The 0 x 0 size keeps the page patch out of this check.
        snprintf(line, sizeof line, "%s", in);
        FixPrnPageSize(line, 0, 0, &state);
        kept += line;
    }
    EXPECT_EQ(kept, "a\nb\n");
}

// One PPD name can map to a different PJL name per series: 16K becomes ROC16K, K16S or 16K. A name
// without a mapping goes out unchanged, as Yougata4 does for birch, and a bracketed size after a
// media name is cut off, so EnvDL(110x220mm) gives DL.
TEST_F(PageSize, PjlPaperNamesPerSeries)
{
    // Custom sizes are sent in millimetres. 283 x 567 points times 25.4 / 72 give 99.84 and
    // 200.02, while 100x200mm is taken as it is. For cedar only the CUSTOM line is sent, without a
    // width or height.
    struct Case {
        const char* options;
        const char* series;  // "", "birch", "cedar", "damson"
        const char* pjl;
    } cases[] = {
        {"PageSize=A4", "", "@PJL SET PAPER=A4\n"},
        {"PageSize=B4", "", "@PJL SET PAPER=JISB4\n"},
        {"PageSize=isob5", "cedar", "@PJL SET PAPER=B5\n"},
        {"PageSize=11*17", "birch", "@PJL SET PAPER=LEDGER\n"},
        {"PageSize=11*17", "cedar", "@PJL SET PAPER=11X17\n"},
        {"PageSize=Com10Envelope", "", "@PJL SET PAPER=COM10\n"},
        {"PageSize=EnvMonarch", "", "@PJL SET PAPER=MONARCH\n"},
        {"PageSize=Yougata4", "damson", "@PJL SET PAPER=JYOU4\n"},
        {"PageSize=Yougata4", "birch", "@PJL SET PAPER=Yougata4\n"},
        {"PageSize=Nagagata3", "damson", "@PJL SET PAPER=JCHOU3\n"},
        {"PageSize=8K", "birch", "@PJL SET PAPER=ROC8K\n"},
        {"PageSize=16K", "birch", "@PJL SET PAPER=ROC16K\n"},
        {"PageSize=16K", "damson", "@PJL SET PAPER=K16S\n"},
        {"PageSize=16K", "cedar", "@PJL SET PAPER=16K\n"},
        {"PageSize=Big16K", "damson", "@PJL SET PAPER=K16\n"},
        {"PageSize=32K", "damson", "@PJL SET PAPER=K32S\n"},
        {"PageSize=Big32K", "damson", "@PJL SET PAPER=K32\n"},
        {"PageSize=Postcard", "cedar", "@PJL SET PAPER=JPOST\n"},
        {"PageSize=DoublePostcardRotated", "cedar", "@PJL SET PAPER=Postcard\n"},
        {"PageSize=DoublePostcardRotated", "damson", "@PJL SET PAPER=JPOSTD\n"},
        {"PageSize=Postcard", "birch", "@PJL SET PAPER=Postcard\n"},
        {"media=EnvDL(110x220mm) sides=one-sided", "", "@PJL SET PAPER=DL\n"},
        {"media=A5", "", "@PJL SET PAPER=A5\n"},
        {"PageSize=Custom.283x567", "cedar", "@PJL SET PAPER=CUSTOM\n"},
        {"PageSize=Custom.283x567", "birch",
         "@PJL SET PAPER=CUSTOM\n@PJL SET CUSTOMWIDTH=99.84\n@PJL SET CUSTOMHEIGHT=200.02\n"},
        {"media=Custom.100x200mm", "damson",
         "@PJL SET PAPER=CUSTOM\n@PJL SET CUSTOMWIDTH=100.00\n@PJL SET CUSTOMHEIGHT=200.00\n"},
    };
    for (const Case& c : cases) {
        // The series flags are globals, so all three are set in each row; otherwise the flag of an
        // earlier row would stay on. An empty series clears them all.
        isBirch = !strcmp(c.series, "birch");
        isCedar = !strcmp(c.series, "cedar");
        isDamson = !strcmp(c.series, "damson");
        char out[120] = "";
        Args args(c.options);
        EXPECT_EQ(GetmediasizePJL(args, "", out), 1);
        EXPECT_STREQ(out, c.pjl) << c.options << " " << c.series;
    }
}

// An "mm" ending keeps the numbers as they are; without it they are points and get converted.
TEST_F(PageSize, CustomSizeInMillimetres)
{
    float w = 0, h = 0;
    EXPECT_EQ(GetCustomSize("Media=Custom.100x200mm copies=1", "", &w, &h), 1);
    EXPECT_FLOAT_EQ(w, 100);
    EXPECT_FLOAT_EQ(h, 200);
    EXPECT_EQ(GetCustomSize("PageSize=Custom.283x567", "", &w, &h), 1);
    // The tolerance covers the shortened expected value: 283 * 25.4 / 72 is about 99.836, not
    // 99.8.
    EXPECT_NEAR(w, 99.8, 0.05);
    EXPECT_NEAR(h, 200.0, 0.05);
    PdfContent();
    std::string pdf = Doc("c.pdf", "<</MediaBox [0 0 144 288]>>\n");
    // A4 is not a custom size, so the box of the PDF is used instead: 144 points are 2 inches or
    // 50.8 mm, and 288 points are 101.6 mm.
    EXPECT_EQ(GetCustomSize("PageSize=A4", pdf.c_str(), &w, &h), 1);
    EXPECT_NEAR(w, 50.8, 0.01);
    EXPECT_NEAR(h, 101.6, 0.01);
}

// With an odd page count a duplex copy ends on the front of a sheet, so the next copy would start
// on its back: with three pages, page 1 of copy two would land behind page 3. A blank page
// prevents this. It is needed only for a collated PDF with several copies and more than one page.
TEST_F(PageSize, BlankSheetForOddCollatedDuplexPdfs)
{
    std::string one = pstest::MakePdf(dir, "one", 1);
    std::string three = pstest::MakePdf(dir, "three", 3);
    std::string four = pstest::MakePdf(dir, "four", 4);
    // Makes duplex the PPD default, so that the "simplex" and "noDuplex" rows prove that the
    // options win over the PPD, and the "Collate=True" row that the default counts when the
    // options are silent.
    std::string duplexDefault =
        PpdVariant(dir, "Marvek Hazel P3010", {{"*DefaultDuplex: None", "*DefaultDuplex: DuplexTumble"}});
    struct Case {
        const char* what;
        bool pdf, collate;
        int copies;
        std::string file, options, ppd;
        bool blank;
    } cases[] = {
        {"odd, long edge", true, true, 2, three, "Duplex=DuplexNoTumble", "", true},
        {"odd, short edge", true, true, 3, three, "Duplex=DuplexTumble", "", true},
        {"even page count", true, true, 2, four, "Duplex=DuplexNoTumble", "", false},
        {"one page", true, true, 2, one, "Duplex=DuplexNoTumble", "", false},
        {"one copy", true, true, 1, three, "Duplex=DuplexNoTumble", "", false},
        {"not collated", true, false, 2, three, "Duplex=DuplexNoTumble", "", false},
        {"PostScript", false, true, 2, three, "Duplex=DuplexNoTumble", "", false},
        {"simplex", true, true, 2, three, "Duplex=None", duplexDefault, false},
        {"noDuplex", true, true, 2, three, "noDuplex", duplexDefault, false},
        {"PPD default duplex", true, true, 2, three, "Collate=True", duplexDefault, true},
        {"PPD default simplex", true, true, 2, three, "Collate=True", "", false},
    };
    for (const Case& c : cases) {
        // The content type lives in the environment and outlasts a row, so it must be set or
        // cleared each time. Otherwise the PostScript row would still run as PDF.
        if (c.pdf)
            PdfContent();
        else
            unsetenv("FINAL_CONTENT_TYPE");
        // An empty PPD in the table stands for the unedited Hazel one, whose duplex default is
        // None.
        UsePpd(c.ppd.empty() ? pstest::PpdPath("Marvek Hazel P3010") : c.ppd);
        iscollate = c.collate;
        // The number of copies is set as a global and also passed in the arguments, so that the
        // two agree.
        copies = c.copies;
        Args args(c.options, c.file, std::to_string(c.copies));
        EXPECT_EQ(Isneedaddemptypage(c.file.c_str(), args), c.blank) << c.what;
    }
    EXPECT_EQ(GetPdfPageCount(three.c_str()), 3);
}

}  // namespace
