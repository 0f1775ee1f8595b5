// In-process tests of the filter's decisions: options, page geometry, the
// parameter records, rotation, limits and the supported-device lists.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "filter_harness.h"
#include "gdi_catalog.h"
#include "rastertoMarvek.h"

namespace {

// Calls the filter's decision functions directly and compares their results with tables of literal
// values. The tests share funcs, which those functions read and write, so SetUp restores it before
// each test and the table-driven loops call it again for each case. The usual path is Header for a
// page header, Apply to turn option text into table values, ComputePageGeometry for the image
// size, then a Fill function for the record that describes the page. That order matters: the
// geometry call gets the option table and may change both it and the header. Platform numbers 1, 2
// and 3 are C, Z and M.
class FilterLogic : public ::testing::Test {
protected:
    // GoogleTest calls this once, before the first test of the suite, so the two initialisers are
    // not repeated per test.
    static void SetUpTestSuite()
    {
        InitCUPSIMAGEDLL();
        InitCUPSDLL();
    }
    // The size is that of the whole array, so each row is restored, including values that an
    // earlier case switched on. Loops call this by hand because GoogleTest runs it once per test,
    // not once per case.
    void SetUp() override { memcpy(funcs, gPrintFuncTemplate, sizeof funcs); }

    // Parses `opts` and applies them with the page header `h`.
    void Apply(const char* opts, cups_page_header2_t h)
    {
        cups_option_t* options = nullptr;
        int n = cupsParseOptions(opts, 0, &options);
        // The header was passed by value, so this call gets the address of a private copy and the
        // caller's header stays as it was.
        GetFunctionValue(funcs, n, options, &h);
        cupsFreeOptions(n, options);
    }

    // One row per option, indexed by constants such as DENSITY. Tests set rows directly when they
    // want a state without going through option text.
    PRINT_FUNC_INFO funcs[FUNC_NUM];
};

// Derives the pixel size from points with integer division, so fractions are dropped: 595 pt at
// 600 dpi is 595 * 600 / 72 = 4958, not 4958.33.
cups_page_header2_t Header(unsigned w, unsigned h, unsigned dpi = 600)
{
    return mono_test::GrayHeader(w, h, w * dpi / 72, h * dpi / 72, dpi);
}

// Checks two row names as well as the values, because an index that no longer matches its row
// would send an option to the wrong place. Density is the one row with a start value other than 0.
TEST_F(FilterLogic, OptionTableStartsFromTheTemplate)
{
    EXPECT_STREQ(funcs[REVERSE].name, "outputorder");
    EXPECT_STREQ(funcs[LONGEDGEFEED].name, "FeedLongEdge");
    EXPECT_EQ(funcs[DENSITY].value, 2);
    for (int i = 0; i < FUNC_NUM; i++) {
        if (i != DENSITY) {
            EXPECT_EQ(funcs[i].value, 0) << funcs[i].name;
        }
    }
}

// The header sets AUTODUPLEX first: 1 for duplex, 2 when tumble is set too. A Duplex option then
// overrides it in both directions, so Duplex=None turns a duplex header back to 0. Sides goes to a
// different row, AUTODUPLONGEDGE, and leaves AUTODUPLEX alone. Upper or lower case makes no
// difference in the option values.
TEST_F(FilterLogic, DuplexComesFromTheHeaderThenTheOptions)
{
    struct Case {
        bool duplex, tumble;
        const char* opts;
        int autoDuplex, sides;
    } cases[] = {
        {false, false, "", 0, 0},
        {true, false, "", 1, 0},
        {true, true, "", 2, 0},
        {false, false, "Duplex=DuplexNoTumble", 1, 0},
        {false, false, "Duplex=duplextumble", 2, 0},
        {true, false, "Duplex=None", 0, 0},
        {false, false, "Sides=two-sided-short-edge", 0, 2},
        {false, false, "sides=TWO-SIDED-LONG-EDGE", 0, 1},
    };
    for (const Case& c : cases) {
        // Without this reset the value left by one case would still be in the table when the next
        // case is applied.
        SetUp();
        cups_page_header2_t h = Header(595, 842);
        h.Duplex = c.duplex ? CUPS_TRUE : CUPS_FALSE;
        h.Tumble = c.tumble ? CUPS_TRUE : CUPS_FALSE;
        Apply(c.opts, h);
        EXPECT_EQ(funcs[AUTODUPLEX].value, c.autoDuplex) << c.opts;
        EXPECT_EQ(funcs[AUTODUPLONGEDGE].value, c.sides) << c.opts;
    }
}

// The Apply calls follow each other with no SetUp between them, as with the pages of one job.
// Switches such as ImageRotation latch once they are on, while InputSlot is set afresh by each
// call here.
TEST_F(FilterLogic, OptionValuesAndTheirPersistence)
{
    Apply("Density=4 InputSlot=ManualFeed ImageRotation=TRUE Collate=true outputorder=reverse "
          "NegativePrint=yes nofinemode",
          Header(595, 842));
    EXPECT_EQ(funcs[DENSITY].value, 4);
    EXPECT_EQ(funcs[INPUTSLOT].value, 1);
    EXPECT_EQ(funcs[IMAGEROTATION].value, 1);
    EXPECT_EQ(funcs[COLLATE].value, 1);
    EXPECT_EQ(funcs[REVERSE].value, 0) << "only \"true\" switches an option on";
    EXPECT_EQ(funcs[NEGATIVEPRINT].value, 0);
    EXPECT_EQ(funcs[FINEMODE].value, 0);

    // A later page saying "false" leaves a switched-on option on.
    Apply("ImageRotation=false InputSlot=AutoFeed outputorder=true", Header(595, 842));
    EXPECT_EQ(funcs[IMAGEROTATION].value, 1);
    EXPECT_EQ(funcs[INPUTSLOT].value, 2);
    EXPECT_EQ(funcs[REVERSE].value, 1);
    // An unknown slot name falls back to 0 and does not keep the 2 from the call before.
    Apply("InputSlot=Tray9", Header(595, 842));
    EXPECT_EQ(funcs[INPUTSLOT].value, 0);
}

// The fields up to opts are input, the rest is what must come out. The last two are the page size
// in the header after the call, which differs from pageW and pageH when an oversized page is cut.
struct GeoCase {
    const char* what;
    const PAPER_SIZE_INFO* table;
    int platform;
    unsigned pageW, pageH, dpi;
    const char* opts;
    unsigned w, h;
    int paperSize, resX, resY, lef;
    unsigned outPageW, outPageH;
};

// Known papers take their pixel size and code from the platform's table, so A4 is code 1 on C and
// Z but 9 on M. Other sizes are computed: 300 x 400 pt at 600 dpi is 2500 x 3333.3 px, rounded up
// to a multiple of 32 in width and of 8 in height, giving 2528 x 3336. Their code is 255 on C and
// 0 on Z and M. At 1200 dpi the A4 image doubles on C, while Z keeps its 600 dpi size and
// resolution.
TEST_F(FilterLogic, PageGeometry)
{
    const GeoCase cases[] = {
        {"A4 on C", gPaperSizeArray_Willow, 1, 595, 842, 600, "", 4800, 6780, 1, 60, 60, 0, 595, 842},
        {"A4 on Z", gPaperSizeArray_Teak_Spruce, 2, 595, 842, 600, "", 4736, 6780, 1, 60, 60, 0, 595, 842},
        {"A4 on M", gPaperSizeArray_Umber_Vetch, 3, 595, 842, 600, "", 4736, 6784, 9, 600, 600, 0, 595, 842},
        {"A4 at 1200 dpi on C", gPaperSizeArray_Willow, 1, 595, 842, 1200, "", 9600, 13560, 1, 120, 120, 0, 595, 842},
        {"A4 at 1200 dpi on Z", gPaperSizeArray_Teak_Spruce, 2, 595, 842, 1200, "", 4736, 6780, 1, 60, 60, 0, 595, 842},
        {"B6 finds the first row", gPaperSizeArray_Willow, 1, 354, 499, 600, "", 2784, 3922, 31, 60, 60, 0, 354, 499},
        {"421 x 595 forces long-edge feed", gPaperSizeArray_Teak_Spruce, 2, 421, 595, 600, "", 3264, 4736, 11, 60, 60,
         1, 421, 595},
        {"custom on Z", gPaperSizeArray_Teak_Spruce, 2, 300, 400, 600, "", 2528, 3336, 0, 60, 60, 0, 300, 400},
        {"custom on C", gPaperSizeArray_Willow, 1, 300, 400, 600, "", 2528, 3336, 255, 60, 60, 0, 300, 400},
        {"custom without a table", nullptr, 2, 300, 400, 600, "", 2528, 3336, 0, 60, 60, 0, 300, 400},
        {"oversized page cut to the named paper", gPaperSizeArray_Umber_Vetch, 3, 842, 1191, 600, "PageSize=A4", 4736,
         6784, 9, 600, 600, 0, 595, 842},
        {"oversized page, unknown name", gPaperSizeArray_Umber_Vetch, 3, 842, 1191, 600, "PageSize=A3", 7040, 9928, 0,
         600, 600, 0, 842, 1191},
    };
    // With zero margins a custom size covers the full page, so the rounding can be checked on its
    // own.
    const float noMargins[4] = {0, 0, 0, 0};
    for (const GeoCase& c : cases) {
        // The 421 x 595 case makes the geometry call switch LONGEDGEFEED on, and this keeps it
        // from leaking into later cases.
        SetUp();
        cups_page_header2_t h = Header(c.pageW, c.pageH, c.dpi);
        cups_option_t* options = nullptr;
        int n = cupsParseOptions(c.opts, 0, &options);
        PAGE_GEOMETRY g;
        // The header goes in by address because the call can rewrite its page size. With
        // PageSize=A4 the 842 x 1191 page becomes 595 x 842 and is then handled as A4. A3 is not
        // found under that name, so the page stays as it is and gets a custom size of 7040 x 9928.
        ComputePageGeometry(&h, (c.table), c.platform, funcs, n, options, noMargins, &g);
        cupsFreeOptions(n, options);
        EXPECT_EQ(g.fwImgWPixel, c.w) << c.what;
        EXPECT_EQ(g.fwImgHPixel, c.h) << c.what;
        EXPECT_EQ(g.paperSize, c.paperSize) << c.what;
        EXPECT_EQ(g.resolutionX, c.resX) << c.what;
        EXPECT_EQ(g.resolutionY, c.resY) << c.what;
        EXPECT_EQ(funcs[LONGEDGEFEED].value, c.lef) << c.what;
        EXPECT_EQ(h.PageSize[0], c.outPageW) << c.what;
        EXPECT_EQ(h.PageSize[1], c.outPageH) << c.what;
    }
}

// The margins come off before the rounding, not after. Rounding first would give 2528 px for 300
// pt, and taking off 24 pt (200 px) would leave 2328 instead of the expected 2304. The null table
// sends the page down the custom path.
TEST_F(FilterLogic, CustomSizeTakesOffThePpdMargins)
{
    const float margins[4] = {12, 12, 12, 12};  // left bottom right top
    cups_page_header2_t h = Header(300, 400);
    PAGE_GEOMETRY g;
    ComputePageGeometry(&h, nullptr, 3, funcs, 0, nullptr, margins, &g);
    EXPECT_EQ(g.fwImgWPixel, 2304u);  // 276 pt = 2300 px, up to 32
    EXPECT_EQ(g.fwImgHPixel, 3136u);  // 376 pt = 3133.3 px, up to 8
    EXPECT_EQ(g.marginX, 0);
}

// When a page is fed long edge first, width and height change places in the record, both for the
// printable image and for the physical page. The physical width therefore comes from the 595 pt
// side and the height from the 420 pt side: 420 * 600 / 72 = 3500. The A5 code differs on each
// platform.
TEST_F(FilterLogic, StartPageParametersOfLongEdgeFedA5)
{
    struct Case {
        int platform;
        const PAPER_SIZE_INFO* table;
        int paperSize;
    } cases[] = {
        {1, gPaperSizeArray_Willow, 6}, {2, gPaperSizeArray_Teak_Spruce, 0x12}, {3, gPaperSizeArray_Umber_Vetch, 0x3D}};
    for (const Case& c : cases) {
        SetUp();
        // The feed option has to be in funcs before the geometry and the record are worked out,
        // since both calls are handed that table.
        Apply("FeedLongEdge=true", Header(420, 595));
        cups_page_header2_t h = Header(420, 595);
        PAGE_GEOMETRY g;
        const float m[4] = {0, 0, 0, 0};
        ComputePageGeometry(&h, (c.table), c.platform, funcs, 0, nullptr, m, &g);
        GDI_START_PAGE_PARAM p;
        FillStartPageParam(&p, &h, &g, funcs, c.platform, 3, 0);
        EXPECT_EQ(p.feedEdge, 0x40) << c.platform;
        EXPECT_EQ(p.paperSize, c.paperSize) << c.platform;
        EXPECT_EQ(p.userPrntAreaW, g.fwImgHPixel) << c.platform;
        EXPECT_EQ(p.userPrntAreaH, g.fwImgWPixel) << c.platform;
        EXPECT_EQ(p.userPhyPgW, 4958) << c.platform;  // 595 pt at 600 dpi
        EXPECT_EQ(p.userPhyPgH, 3500) << c.platform;
        EXPECT_EQ(p.pageNum, 3);
    }
}

// The tray depends on slot, media type and platform together. AutoFeed gives tray 2, but on Z
// media types 1 and 3 turn it into tray 1, while type 5 on Z and type 1 on M keep 2. Collate
// reduces four copies to 1 in the record. Toner saving forces density 0 even when the job asks for
// Density=4.
TEST_F(FilterLogic, StartPageTrayCopiesAndDensity)
{
    struct Case {
        int platform;
        unsigned mediaType;
        const char* opts;
        unsigned copies;
        int tray, copiesOut, density;
    } cases[] = {
        {2, 0, "InputSlot=ManualFeed", 3, 1, 3, 2},     {2, 5, "InputSlot=AutoFeed", 1, 2, 1, 2},
        {2, 1, "InputSlot=AutoFeed", 1, 1, 1, 2},       {3, 1, "InputSlot=AutoFeed", 1, 2, 1, 2},
        {2, 3, "InputSlot=AutoFeed", 1, 1, 1, 2},       {1, 0, "Collate=true Density=4", 4, 0, 1, 4},
        {1, 0, "TonerMode=true Density=4", 4, 0, 4, 0},
    };
    for (const Case& c : cases) {
        SetUp();
        cups_page_header2_t h = Header(595, 842);
        h.cupsMediaType = c.mediaType;
        h.NumCopies = c.copies;
        Apply(c.opts, h);
        // The geometry is written by hand so that these results do not depend on
        // ComputePageGeometry.
        PAGE_GEOMETRY g = {4736, 6780, 1, 0, 0, 60, 60};
        GDI_START_PAGE_PARAM p;
        FillStartPageParam(&p, &h, &g, funcs, c.platform, 1, 0);
        EXPECT_EQ(p.tray, c.tray) << c.opts << " media " << c.mediaType;
        EXPECT_EQ(p.copies, c.copiesOut) << c.opts;
        EXPECT_EQ(p.densityLevel, c.density) << c.opts;
        EXPECT_EQ(p.mediaType, c.mediaType);
        EXPECT_EQ(p.feedEdge, 0);
    }
}

// Automatic duplex and manual duplex both give mode 0x20, with one exception: on Z, manual duplex
// with supportManual set gives 0. The save mode follows the platform alone, 0x10 on C and Z and 0
// on M.
TEST_F(FilterLogic, DocumentDuplexAndSaveModes)
{
    struct Case {
        int platform, autoDuplex, manual, supportManual;
        int duplexMode, saveMode;
    } cases[] = {
        {1, 0, 0, 0, 0, 0x10},    {1, 1, 0, 0, 0x20, 0x10}, {1, 0, 1, 0, 0x20, 0x10},
        {3, 2, 0, 0, 0x20, 0},    {3, 0, 0, 0, 0, 0},       {2, 0, 0, 0, 0, 0x10},
        {2, 1, 0, 0, 0x20, 0x10}, {2, 0, 1, 1, 0, 0x10},    {2, 0, 1, 0, 0x20, 0x10},
    };
    for (const Case& c : cases) {
        SetUp();
        funcs[AUTODUPLEX].value = c.autoDuplex;
        funcs[MANUALDUPLEX].value = c.manual;
        funcs[FINEMODE].value = 1;
        GDI_START_DOC_PARAM d;
        FillStartDocParam(&d, "4711", "A title that is longer than thirty-two bytes", funcs, c.platform,
                          c.supportManual);
        EXPECT_EQ(d.DuplexMode, c.duplexMode) << c.platform << "/" << c.autoDuplex << c.manual;
        EXPECT_EQ(d.saveMode, c.saveMode) << c.platform;
        // The job id arrives as text and is stored as a number.
        EXPECT_EQ(d.jobID, 4711);
        EXPECT_EQ(d.FineMode, 1);
        EXPECT_EQ(d.densityLevel, 2);
        // The title is cut at 32 bytes and those bytes fill up with text, leaving no terminator
        // among them. That is why memcmp with a length is used here and not a string compare.
        EXPECT_EQ(0, memcmp(d.jobName, "A title that is longer than thir", 32));
    }
}

// The fifth argument of FillSendPageParam selects 2-bit output and the sixth is the platform. For
// 2-bit data the line width is doubled, 2 * 4736 = 9472.
TEST_F(FilterLogic, SendAndEndPageParameters)
{
    cups_page_header2_t h = Header(595, 842, 1200);
    // One byte is enough, because the test compares the buffer's address and not its contents.
    unsigned char bitmap[1];
    GDI_SEND_PAGE_PARAM s;
    FillSendPageParam(&s, &h, 9600, 13560, 0, 1, bitmap);
    EXPECT_EQ(s.whlImgW, 9600);
    EXPECT_EQ(s.rasImgW, 9600);
    EXPECT_EQ(s.rasImgH, 384u);
    EXPECT_EQ(s.compression, 0x20);
    EXPECT_EQ(s.sendImgBuf, bitmap);
    FillSendPageParam(&s, &h, 4736, 6784, 1, 3, bitmap);
    EXPECT_EQ(s.whlImgW, 9472) << "2-bit pages are twice as wide";
    EXPECT_EQ(s.rasImgW, 0);
    EXPECT_EQ(s.rasImgH, 0u);

    funcs[AUTODUPLEX].value = 2;
    funcs[DENSITY].value = 3;
    GDI_END_PAGE_PARAM e;
    FillEndPageParam(&e, &h, funcs, 7);
    EXPECT_EQ(e.page, 7);
    // The record holds a yes or no here: AUTODUPLEX is 2 for short edge, yet the flag is 1.
    EXPECT_EQ(e.bMachDup, 1);
    EXPECT_EQ(e.resolutionE, 1200);
    EXPECT_EQ(e.paperWidthE, 209);  // 595 pt = 209.9 mm
    EXPECT_EQ(e.densityE, 3);
}

// Long-edge duplex turns the even pages and short-edge duplex turns none. ImageRotation then
// inverts the decision for both sides, so 0/1 becomes 1/0 and 0/0 becomes 1/1. For manual duplex
// on Z the even page is turned when exactly one of long-edge feed and mDuplexType is set or when
// neither is, depending on the pair: neither or both turns it, one alone does not.
TEST_F(FilterLogic, Rotation)
{
    struct Case {
        int autoDuplex, manual, rotation, feedEdge, platform, mDuplexType;
        int odd, even;  // decision for page 3 and page 4
    } cases[] = {
        {1, 0, 0, 0, 1, 0, 0, 1},    {1, 0, 1, 0, 1, 0, 1, 0},     // long-edge duplex
        {2, 0, 0, 0, 2, 0, 0, 0},    {2, 0, 1, 0, 2, 0, 1, 1},     // short-edge duplex
        {0, 0, 0, 0, 2, 0, 0, 0},    {0, 0, 1, 0, 3, 0, 1, 1},     // simplex
        {0, 1, 0, 0, 2, 0, 0, 1},    {0, 1, 1, 0, 2, 0, 1, 0},     // manual, Z long edge
        {0, 1, 0, 0x40, 2, 0, 0, 0},                               // ... A5 fed long edge
        {0, 1, 0, 0x40, 2, 1, 0, 1}, {0, 1, 0, 0, 2, 1, 0, 0},     // manual, Z short edge
        {0, 1, 0, 0, 1, 0, 0, 0},    {0, 1, 0, 0x40, 3, 0, 0, 1},  // manual on C and M
    };
    for (const Case& c : cases) {
        SetUp();
        funcs[AUTODUPLEX].value = c.autoDuplex;
        funcs[MANUALDUPLEX].value = c.manual;
        funcs[IMAGEROTATION].value = c.rotation;
        // Pages 3 and 4 stand for any odd and even page. Both are asked with the same table, so a
        // difference comes from the page number.
        EXPECT_EQ(IsRotate180(3, funcs, c.feedEdge, c.platform, c.mDuplexType), c.odd)
            << c.autoDuplex << c.manual << c.rotation << " feed " << c.feedEdge << " p" << c.platform;
        EXPECT_EQ(IsRotate180(4, funcs, c.feedEdge, c.platform, c.mDuplexType), c.even)
            << c.autoDuplex << c.manual << c.rotation << " feed " << c.feedEdge << " p" << c.platform;
    }
}

// CheckPageLimits returns 1 for a page that can be handled and 0 for one that cannot, with the
// reason in why. Legal at 1200 dpi is the large but valid page that must still pass.
TEST_F(FilterLogic, LimitsAreCheckedBeforeAllocation)
{
    char why[160];
    cups_page_header2_t h = Header(612, 1008, 1200);
    PAGE_GEOMETRY legal1200 = {9856, 16328, 2, 0, 0, 120, 120};
    EXPECT_EQ(CheckPageLimits(&h, &legal1200, 0, why, sizeof why), 1);

    PAGE_GEOMETRY huge = {1000000, 8, 0, 0, 0, 60, 60};
    EXPECT_EQ(CheckPageLimits(&h, &huge, 0, why, sizeof why), 0);
    EXPECT_NE(strstr(why, "1000000"), nullptr) << why;
    PAGE_GEOMETRY empty = {0, 6780, 0, 0, 0, 60, 60};
    EXPECT_EQ(CheckPageLimits(&h, &empty, 0, why, sizeof why), 0);
    // The geometry is the one accepted above, so the refusal must come from the raster line length
    // of 1 GiB.
    h.cupsBytesPerLine = 1u << 30;
    EXPECT_EQ(CheckPageLimits(&h, &legal1200, 0, why, sizeof why), 0);

    // An absurd page size makes an absurd custom size, never a wrapped small one.
    cups_page_header2_t big = Header(612, 1008);
    // At 600 dpi this is about 17.9 billion pixels, more than 32 bits can hold. A wrapped result
    // could look like a normal page and pass the check.
    big.PageSize[0] = 0x7FFFFFFF;
    big.PageSize[1] = 0x7FFFFFFF;
    PAGE_GEOMETRY g;
    const float m[4] = {0, 0, 0, 0};
    ComputePageGeometry(&big, nullptr, 2, funcs, 0, nullptr, m, &g);
    EXPECT_EQ(CheckPageLimits(&big, &g, 0, why, sizeof why), 0);
    big.PageSize[0] = 10;  // smaller than its margins
    const float wide[4] = {20, 0, 20, 0};
    // 10 pt less 20 pt on either side is -30 pt. The width must stop at 0, which the limit check
    // refuses, and not turn into a huge unsigned number.
    ComputePageGeometry(&big, nullptr, 2, funcs, 0, nullptr, wide, &g);
    EXPECT_EQ(g.fwImgWPixel, 0u);
}

// An ID may hold fields the list does not have, such as CMD, but dropping DES makes the match
// fail. The short nickname is compared without regard to case.
TEST_F(FilterLogic, SupportedDevices)
{
    const PrinterInfo& row = printerInfoList[0];
    // No separators are added between the parts, so the row's fields have to bring their own keys
    // and semicolons.
    std::string id = std::string(row.mfg) + "CMD:GDI;" + row.mdl + row.cls + row.des;
    EXPECT_EQ(IsSupportedDeviceID(id.c_str()), 1);
    std::string noDes = std::string(row.mfg) + row.mdl + row.cls;
    EXPECT_EQ(IsSupportedDeviceID(noDes.c_str()), 0);
    EXPECT_EQ(IsSupportedDeviceID("MFG:Other;MDL:Printer;CLS:PRINTER;DES:Other Printer;"), 0);

    std::string upper = row.shortNickName;
    for (char& ch : upper)
        ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ(IsSupportedShortNickName(upper.c_str()), 1);
    EXPECT_EQ(IsSupportedShortNickName("NULL"), 0) << "the end row is no device";
    EXPECT_EQ(IsSupportedShortNickName("Some Other Printer"), 0);
}

// The text is matched in any case and yields both the paper table and the platform number. An
// unknown platform gives a null table and number 0.
TEST_F(FilterLogic, PlatformFromThePpdText)
{
    // Starts at a value that no platform has, so a call that failed to write it would show.
    int platform = -1;
    EXPECT_EQ(GetPaperSizeArrayByPlatformText("platform_z", &platform), gPaperSizeArray_Teak_Spruce);
    EXPECT_EQ(platform, 2);
    EXPECT_EQ(GetPaperSizeArrayByPlatformText("PLATFORM_C", &platform), gPaperSizeArray_Willow);
    EXPECT_EQ(platform, 1);
    EXPECT_EQ(GetPaperSizeArrayByPlatformText("Platform_M", &platform), gPaperSizeArray_Umber_Vetch);
    EXPECT_EQ(platform, 3);
    EXPECT_EQ(GetPaperSizeArrayByPlatformText("PLATFORM_Q", &platform), nullptr);
    EXPECT_EQ(platform, 0);
}

// checkOptionKey appends the PPD's defaults for options the job did not give. Choices are added as
// name=value. A Boolean is added as its bare name when the default is true, in either spelling,
// and is left out when false, which is why ImageRotation does not appear.
TEST_F(FilterLogic, PpdDefaultsOfPlatformZ)
{
    mono_test::TempDir dir;
    mono_test::PpdSpec spec;
    spec.extra = "*OpenUI *InputSlot/Source: PickOne\n*DefaultInputSlot: ManualFeed\n"
                 "*InputSlot Auto/Auto: \"\"\n*InputSlot ManualFeed/Manual: \"\"\n*CloseUI: *InputSlot\n"
                 "*OpenUI *TonerMode/Toner Save: Boolean\n*DefaultTonerMode: True\n"
                 "*TonerMode True/On: \"\"\n*TonerMode False/Off: \"\"\n*CloseUI: *TonerMode\n"
                 "*OpenUI *ImageRotation/Rotate: Boolean\n*DefaultImageRotation: False\n"
                 "*ImageRotation True/On: \"\"\n*ImageRotation False/Off: \"\"\n*CloseUI: *ImageRotation\n"
                 "*OpenUI *NegativePrint/Negative: Boolean\n*DefaultNegativePrint: true\n"
                 "*NegativePrint True/On: \"\"\n*NegativePrint False/Off: \"\"\n*CloseUI: *NegativePrint\n"
                 "*OpenUI *Density/Density: PickOne\n*DefaultDensity: 4\n"
                 "*Density 0/Light: \"\"\n*Density 2/Normal: \"\"\n*Density 4/Dark: \"\"\n*CloseUI: *Density\n";
    mono_test::WritePpd(dir.file("z.ppd"), spec);
    ppd_file_t* ppd = ppdOpenFile(dir.file("z.ppd").c_str());
    ASSERT_NE(ppd, nullptr);

    char parameters[kParametersSize] = "copies=2";
    // The first argument is the buffer that grows, the second the job's own option text.
    checkOptionKey(parameters, "copies=2", ppd);
    EXPECT_STREQ(parameters, "copies=2 InputSlot=ManualFeed TonerMode NegativePrint Density=4");

    // Options the job names, or names in their "no" form, keep the job's value.
    strcpy(parameters, "noTonerMode Density=0 InputSlot=Auto");
    checkOptionKey(parameters, "noTonerMode Density=0 InputSlot=Auto", ppd);
    EXPECT_STREQ(parameters, "noTonerMode Density=0 InputSlot=Auto NegativePrint");

    // The option string never grows beyond its buffer.
    std::string longOpts(kParametersSize - 10, 'x');
    snprintf(parameters, sizeof parameters, "%s", longOpts.c_str());
    checkOptionKey(parameters, longOpts.c_str(), ppd);
    // The long text leaves room for nine more characters, while the first default with its space
    // needs 21. The addition must be cut there, with the last byte kept for the terminator.
    EXPECT_EQ(strlen(parameters), kParametersSize - 1);
    ppdClose(ppd);
}

// A page exactly as large as the named paper is not oversized: 612 x 1008 returns 0. One point
// more on both sides returns 1 and the header is set back to the paper's own size.
TEST_F(FilterLogic, OversizedPagesOnlyAreCut)
{
    cups_option_t* options = nullptr;
    int n = cupsParseOptions("PageSize=Legal", 0, &options);
    cups_page_header2_t h = Header(612, 1008);
    EXPECT_EQ(isCutThePaper(&h, (gPaperSizeArray_Willow), n, options), 0);
    h.PageSize[0] = 613;
    h.PageSize[1] = 1009;
    EXPECT_EQ(isCutThePaper(&h, (gPaperSizeArray_Willow), n, options), 1);
    EXPECT_EQ(h.PageSize[0], 612u);
    EXPECT_EQ(h.PageSize[1], 1008u);
    cupsFreeOptions(n, options);
}

}  // namespace
