// Byte layouts of the GDI records, in the profile this binary is built for.
#include <gtest/gtest.h>

#include "stream_test_util.h"

namespace {

// The four bytes of jobID all differ, so a swapped or dropped byte shows up. DuplexMode 0x20 and
// saveMode 0x10 share one flag byte, 0x30, in the job records.
GDI_START_DOC_PARAM Doc()
{
    GDI_START_DOC_PARAM d{};
    d.jobID = 0x12345678;
    d.DuplexMode = 0x20;
    d.saveMode = 0x10;
    d.FineMode = 1;
    d.densityLevel = 3;
    return d;
}

class Records : public ::testing::Test {
protected:
    // The model name reaches the output: in the colour profile the job record's last payload byte
    // depends on it, and this name gives 0x01.
    void SetUp() override { ResetStreamState("Marvek Rowan Series"); }
};

}  // namespace

// The checksum is the negated byte sum, cut to 8 bits. For 0B 04 18 the sum is 0x27, so the
// checksum is 0xD9 and the whole record adds up to 0x100.
TEST_F(Records, ChecksumMakesRecordsSumToZero)
{
    struct Case {
        Bytes in;
        int expect;
    };
    const Case cases[] = {
        {B({0x0B, 0x04, 0x18}), 0xD9},
        {B({0x0B, 0x04, 0x32}), 0xBF},        // hostUseCmd
        {B({0x0B, 0x05, 0x31, 0x80}), 0x3F},  // queryStatusCmd
        {B({0x00}), 0x00},
        {B({0xFF, 0x01}), 0x00},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CalcChecksum(c.in.data(), int(c.in.size())), c.expect) << Hex(c.in);
    const unsigned char b[] = {1, 2, 3};
    // A zero or negative length counts as empty and gives 0, without reading the buffer's bytes
    // into the sum.
    EXPECT_EQ(CalcChecksum(b, 0), 0);
    EXPECT_EQ(CalcChecksum(b, -5), 0);
    EXPECT_EQ(CalcChecksum(b, 2), 0xFD);  // only the first len bytes count
}

// These arrays hold complete records with their checksums already in place, so a changed command
// byte needs a new last byte too. Code that sends them must use sizeof minus one.
TEST_F(Records, ConstantCommandsAndLiterals)
{
    struct Case {
        const unsigned char* p;
        std::size_t size;
        Bytes expect;
    };
    const Case cases[] = {
        {hostUseCmd, sizeof hostUseCmd, B({0x0B, 0x04, 0x32, 0xBF})},
        {formFeedCmd, sizeof formFeedCmd, B({0x0B, 0x04, 0x18, 0xD9})},
        {queryStatusCmd, sizeof queryStatusCmd, B({0x0B, 0x05, 0x31, 0x80, 0x3F})},
        {resetCmd, sizeof resetCmd, B({0x0B, 0x04, 0x17, 0xDA})},
        {machineDuplexCmd, sizeof machineDuplexCmd, B({0x0B, 0x04, 0x40, 0xB1})},
        {manualDuplexCmd_C, sizeof manualDuplexCmd_C, B({0x0B, 0x04, 0x30, 0xC1})},
        {manualDuplexCmd_Z, sizeof manualDuplexCmd_Z, B({0x0B, 0x04, 0x1B, 0xD6})},
        {abortCmd, sizeof abortCmd, B({0x0B, 0x04, 0x16, 0xDB})},
        {UEL_CMD, sizeof UEL_CMD, UEL},
        {UEL_CMD_C, sizeof UEL_CMD_C, UEL_C},
        {fwVer, sizeof fwVer, S("versions=3.1.2.1")},
        {PJLheader, sizeof PJLheader, S("\x1b%-12345X@PJL\r\n")},
        {pjlVersion, sizeof pjlVersion, S("@PJL LANGUAGEVERSION=1.0\r\n")},
        {pjlPreSendTime, sizeof pjlPreSendTime, S("@PJL JOBTIME=")},
        {pjlPreComputerName, sizeof pjlPreComputerName, S("@PJL JOBOWNER=")},
        {CRLF, sizeof CRLF, S("\r\n")},
        {pjlCmd, sizeof pjlCmd, S("@PJL ENTER LANGUAGE=PL\r\n")},
        {endOfJobCmd, sizeof endOfJobCmd, EOJ},
        {pjlJZJZ_Quince, sizeof pjlJZJZ_Quince, S("JZJZ")},
    };
    for (const Case& c : cases) {
        // Every byte but the terminating zero is sent.
        EXPECT_EQ(Bytes(c.p, c.p + c.size - 1), c.expect) << Hex(c.expect);
        EXPECT_EQ(c.p[c.size - 1], 0);
    }
    // 9 bytes for the opening escape, 6 and 10 for the two PJL lines, 9 for the closing escape and
    // 2 for the line end.
    EXPECT_EQ(EOJ.size(), 36u);
}

TEST_F(Records, JobRecordsCarryIdAndFlags)
{
    GDI_START_DOC_PARAM d = Doc();
    GDI_JOB_SPEC_C c;
    EXPECT_EQ(GetJobSpecCmd_C(&d, &c), 1);
    // Platform C has room for just the low byte of the job id, 0x78, and puts it before the flags.
    EXPECT_EQ(RecBytes(c), Rec(0x11, B({0x78, 0x30})));

    GDI_JOB_SPEC_Z z;
    EXPECT_EQ(GetJobSpecCmd_Z(&d, &z), 1);
    // Platform Z puts the flags first, then the full id in little-endian order. The colour profile
    // adds a model byte and ends in 0x3F in place of a checksum.
    if constexpr (kGdiColorProfile)
        EXPECT_EQ(RecBytes(z), Rec3F(0x11, B({0x30, 0x78, 0x56, 0x34, 0x12, 0x01})));
    else
        EXPECT_EQ(RecBytes(z), Rec(0x11, B({0x30, 0x78, 0x56, 0x34, 0x12})));

    // A pointer to member lets one loop set a different field of the parameters on each pass.
    struct Flag {
        int GDI_START_DOC_PARAM::*field;
        int bit;
    };
    const Flag flags[] = {
        {&GDI_START_DOC_PARAM::watermarkEnable, 0x80}, {&GDI_START_DOC_PARAM::bookletEnable, 0x08},
        {&GDI_START_DOC_PARAM::posterEnable, 0x04},    {&GDI_START_DOC_PARAM::nupEnable, 0x02},
        {&GDI_START_DOC_PARAM::overlapEnable, 0x01},
    };
    for (const Flag& f : flags) {
        // Starts from zeros, so param can hold nothing but the bit of the field under test.
        GDI_START_DOC_PARAM one{};
        one.*f.field = 7;  // any non-zero value sets the bit
        GetJobSpecCmd_C(&one, &c);
        EXPECT_EQ(c.param, f.bit);
    }
}

#ifdef GDI_COLOR_FILTER
// The whole model name has to match: "Marvek Tansy Series" gives 0x00, and the same text with " X"
// after it gives 0x01, so a prefix comparison would fail here.
TEST_F(Records, ColourJobRecordMarksTheOneModel)
{
    GDI_START_DOC_PARAM d = Doc();
    GDI_JOB_SPEC_Z z;
    std::snprintf(gPPDFile, sizeof gPPDFile, "Marvek Tansy Series");
    GetJobSpecCmd_Z(&d, &z);
    EXPECT_EQ(RecBytes(z), B({0x0B, 0x0A, 0x11, 0x30, 0x78, 0x56, 0x34, 0x12, 0x00, 0x3F}));
    std::snprintf(gPPDFile, sizeof gPPDFile, "Marvek Tansy Series X");
    GetJobSpecCmd_Z(&d, &z);
    EXPECT_EQ(RecBytes(z), B({0x0B, 0x0A, 0x11, 0x30, 0x78, 0x56, 0x34, 0x12, 0x01, 0x3F}));
}
#endif

// Three 5-byte records with a single payload byte. In the colour profile fine mode and density end
// in the fixed 0x3F, while toner save keeps a computed checksum.
TEST_F(Records, OneByteDocumentRecords)
{
    GDI_START_DOC_PARAM d = Doc();
    d.tonerSaveEnable = 0x101;  // low byte only
    GDI_TONER_SAVE t;
    GDI_FINEMODE f;
    GDI_DENSITY_PARAM den;
    GetTonerSaveCmd(&d, &t);
    GetFineModeCmd(&d, &f);
    GetDensityCmd(&d, &den);
    EXPECT_EQ(RecBytes(t), Rec(0x19, B({0x01})));
    if constexpr (kGdiColorProfile) {
        EXPECT_EQ(RecBytes(f), Rec3F(0x1F, B({0x01})));
        EXPECT_EQ(RecBytes(den), Rec3F(0x15, B({0x03})));
    } else {
        EXPECT_EQ(RecBytes(f), Rec(0x1F, B({0x01})));
        EXPECT_EQ(RecBytes(den), Rec(0x15, B({0x03})));
    }
}

// The year goes out in full and little-endian, 2024 being 0x07E8, and the month counts from 1, so
// tm_mon 6 is sent as 7. The command byte 0x1F is also that of the fine mode record; the length, 8
// against 5, tells them apart.
TEST_F(Records, DateRecord)
{
    struct tm t {};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 6;
    t.tm_mday = 3;
    GDI_SYSTEM_DATE rec;
    EXPECT_EQ(GetSysTimeCmdAt(&rec, &t), 1);
    EXPECT_EQ(RecBytes(rec), Rec(0x1F, B({0xE8, 0x07, 7, 3})));
    // A null record is refused with 0, where success returns 1.
    EXPECT_EQ(GetSysTimeCmd(nullptr), 0);
    // Today's date (taken twice around the call, in case midnight passes).
    auto today = [] {
        time_t now = time(nullptr);
        struct tm local {};
        localtime_r(&now, &local);
        GDI_SYSTEM_DATE r;
        GetSysTimeCmdAt(&r, &local);
        return RecBytes(r);
    };
    // If midnight passes during the test, the record still has to equal one of the two dates taken
    // around it.
    Bytes before = today();
    EXPECT_EQ(GetSysTimeCmd(&rec), 1);
    Bytes after = today();
    EXPECT_TRUE(RecBytes(rec) == before || RecBytes(rec) == after);
}

// Fixed tables of 36 and 40 bytes, length bytes 0x24 and 0x28. The Teak table differs between the
// profiles; the Spruce table is the same in both and differs in its last byte alone.
TEST_F(Records, TonerParameterRecords)
{
    GDI_START_DOC_PARAM d = Doc();
    GDI_TONER_PARAM_Teak teak;
    GDI_TONER_PARAM_Spruce spruce;
    EXPECT_EQ(GetTonerParamCmdForRowan(&d, &teak), 1);
    EXPECT_EQ(GetTonerParamCmdForSpruce(&d, &spruce), 1);
    const Bytes spruceBody =
        B({0x00, 0x17, 0x26, 0x00, 0x30, 0x40, 0x20, 0x17, 0x20, 0x20, 0x00, 0x00}) + Rep(17, 0x20) + B({0x08, 0x0A});
    if constexpr (kGdiColorProfile) {
        EXPECT_EQ(RecBytes(teak), B({0x0B, 0x24, 0x1E, 0x00}) + Rep(30, 0x20) + B({0x00, 0x3F}));
        EXPECT_EQ(RecBytes(spruce), B({0x0B, 0x28, 0x1E}) + spruceBody + Rep(5, 0) + B({0x3F}));
    } else {
        const Bytes teakBody = B({0x00, 0x1E, 0x24, 0x26, 0x2F, 0x50, 0x06, 0x20, 0x20, 0x20, 0x28, 0x2C}) +
                               Rep(18, 0x20) + B({0x0A, 0x00});
        EXPECT_EQ(RecBytes(teak), Rec(0x1E, teakBody));
        // The checksum covers bytes 0 to 34; the zero tail does not change it.
        EXPECT_EQ(RecBytes(spruce), Rec(0x1E, spruceBody + Rep(5, 0)));
    }
}

TEST_F(Records, PlatformMTonerRecord)
{
    GDI_TONER_PARAM_PLATFORM_M m;
    // Filled with 0xAA first, so that a field the builder leaves unset shows up in the comparison.
    std::memset(&m, 0xAA, sizeof m);
    EXPECT_EQ(GetTonerParamCmdForPlatformM(&m, 88, 17, 0, 0, 0x5A5A), 1);
    // The length counts the header: 16 bytes plus 36 values of 2 bytes make 88.
    Bytes expect = HdrM(88, 17);
    for (int v : {0,   81,  115, 110, 150, 122, 100, 150, 200, 100, 81,  100, 100, 100, 100, 100, 100, 100,
                  100, 100, 100, 100, 100, 100, 120, 135, 150, 180, 200, 120, 150, 190, 350, 400, 100, 100})
        expect = expect + BE16b(v);
    EXPECT_EQ(RecBytes(m), expect);
}

// On platform C the flag byte joins colour mode 2, feed edge 0x40 and margin unit 0x01 into 0x43;
// on platform Z it is 0 whatever those fields hold. The other fields are the same on both.
TEST_F(Records, PageDescription)
{
    GDI_START_PAGE_PARAM p{};
    p.paperSize = 0x101;  // low 8 bits
    p.mediaType = 2;
    p.resolutionX = 60;
    p.resolutionY = 120;
    p.tray = 1;
    p.colorMode = 2;
    p.feedEdge = 0x40;
    p.marginUnit = 0x01;
    p.copies = 0x0102;
    p.marginX = 94;
    p.marginY = 240;
    p.pageNum = 0x1234;
    GDI_PAGE_SPEC rec;
    // Copies, margins and page number are 16-bit little-endian, so 0x0102 copies go out as 02 01.
    const Bytes tail = LE16b(0x0102) + LE16b(94) + LE16b(240) + LE16b(0x1234);
    auto expect = [&](int flags) {
        Bytes payload = B({0x01, 2, 60, 120, 1, flags}) + tail;
        return kGdiColorProfile ? Rec3F(0x12, payload) : Rec(0x12, payload);
    };
    GetPageSpecCmd(&p, &rec, GDI_PLATFORM_C);
    EXPECT_EQ(RecBytes(rec), expect(0x43));
    // The record is reused, so the 0x43 left by platform C must be overwritten with 0.
    GetPageSpecCmd(&p, &rec, GDI_PLATFORM_Z);
    EXPECT_EQ(RecBytes(rec), expect(0x00));
}

// The paper size that means "custom" depends on the platform: 255 on C and 0 on Z, each being an
// ordinary size on the other. Platform M gets no sizes even for 0.
TEST_F(Records, CustomPaperSizesOnlyForCustomPages)
{
    GDI_START_PAGE_PARAM p{};
    p.userPhyPgW = 2500;
    p.userPhyPgH = 3333;
    p.userPrntAreaW = 2528;
    p.userPrntAreaH = 3336;
    const Bytes sizes = LE16b(2500) + LE16b(3333) + LE16b(2528) + LE16b(3336);
    struct Case {
        int platform;
        uint16_t paperSize;
        bool carriesSizes;
    };
    const Case cases[] = {
        {GDI_PLATFORM_C, 255, true}, {GDI_PLATFORM_C, 0, false},   {GDI_PLATFORM_C, 1, false},
        {GDI_PLATFORM_Z, 0, true},   {GDI_PLATFORM_Z, 255, false}, {GDI_PLATFORM_M, 0, false},
    };
    for (const Case& c : cases) {
        p.paperSize = c.paperSize;
        // Not initialised, so for an ordinary size the builder itself has to write the eight zero
        // bytes.
        GDI_CUSTOM_PAPER rec;
        EXPECT_EQ(GetCustomPaperCmd(&p, &rec, c.platform), 1);
        const Bytes payload = c.carriesSizes ? sizes : Rep(8, 0);
        EXPECT_EQ(RecBytes(rec), kGdiColorProfile ? Rec3F(0x13, payload) : Rec(0x13, payload))
            << c.platform << " " << c.paperSize;
    }
}

// The second payload byte joins colour depth 1, data packing 4 and compression 0x20 into 0x25. The
// colour profile sends zeros for the raster width, raster height and byte count, whatever the
// parameters say.
TEST_F(Records, RasterImageRecord)
{
    GDI_SEND_PAGE_PARAM s{};
    s.colorPlane = 3;
    s.colorDepth = 1;
    s.dataPacking = 4;
    s.compression = 0x20;
    s.whlImgW = 4800;
    s.whlImgH = 6780;
    s.rasImgW = 4800;
    s.rasImgH = 0x10300;  // low 16 bits only
    s.cmpImgBytes = 0x01020304;
    GDI_RASTER_IMAGE rec;
    EXPECT_EQ(GetRasterImageCmd(&s, &rec), 1);
    if constexpr (kGdiColorProfile)
        EXPECT_EQ(RecBytes(rec), Rec3F(0x0C, B({3, 0x25}) + LE16b(4800) + LE16b(6780) + Rep(8, 0)));
    else
        EXPECT_EQ(RecBytes(rec), Rec(0x0C, B({3, 0x25}) + LE16b(4800) + LE16b(6780) + LE16b(4800) + LE16b(0x0300) +
                                               LE32b(0x01020304)));
}

// The count is coverage / 1000, scaled and cut to 16 bits. The cases fit these factors: a quarter
// at 1200 dpi; 0.7 for densities 0 and 1, 1.2 for 3 and 4, otherwise 1; 2 for widths up to 124 mm,
// 1.5 from 126 to 174, otherwise 1. So 5000000 at 600 dpi, density 0 and 100 mm gives 5000 x 0.7 x
// 2 = 7000.
TEST_F(Records, PlatformCDotCount)
{
    struct Case {
        uint64_t coverage;
        int resolution, density, widthMm;
        int expect;
    };
    const Case cases[] = {
        {5000000, 1200, 2, 210, 1250},  {5000000, 600, 0, 100, 7000},
        {5000000, 600, 1, 125, 3500},  // 125 mm is neither narrow nor medium
        {5000000, 600, 3, 126, 9000},  // 1.2 x 1.5
        {5000000, 600, 4, 174, 9000},   {5000000, 600, 5, 175, 5000},
        {5000000, 600, -1, 124, 10000}, {1000000, 600, 2, 210, 1000},
        {999, 600, 2, 210, 0},       // truncated
        {65536000, 600, 2, 210, 0},  // wraps to its low 16 bits
        {65537000, 600, 2, 210, 1},
    };
    for (const Case& c : cases) {
        gImageCoverage = c.coverage;
        GDI_END_PAGE_PARAM e{};
        e.resolutionE = c.resolution;
        e.densityE = c.density;
        e.paperWidthE = c.widthMm;
        GDI_COVERAGE_C rec;
        EXPECT_EQ(GetCoverageCmd_C(&e, &rec), 1);
        EXPECT_EQ(RecBytes(rec), Rec(0x1E, LE16b(uint32_t(c.expect)))) << c.coverage << " " << c.density;
        // The builder also stores the count in the caller's parameters, after the cut to 16 bits.
        EXPECT_EQ(e.dotCnt, c.expect);
    }
}

// Coverage / 1000 is cut to 16 bits and sent in groups of 6 bits, lowest first. 64000 gives 64,
// which is 0, 1, 0; 262143000 gives 0x3FFFF, cut to 0xFFFF, which is 0x3F, 0x3F, 0x0F. No scaling
// by density or width applies here.
TEST_F(Records, PlatformZDotCount)
{
    struct Case {
        uint64_t coverage;
        Bytes groups;
    };
    const Case cases[] = {
        {262143000, B({0x3F, 0x3F, 0x0F})}, {0, B({0, 0, 0})}, {64000, B({0, 1, 0})}, {4096999, B({0, 0, 1})},
        {65536000, B({0, 0, 0})},  // 16-bit cut first
    };
    for (const Case& c : cases) {
        gImageCoverage = c.coverage;
        GDI_COVERAGE_Z rec;
        EXPECT_EQ(GetCoverageCmd_Z(&rec), 1);
        EXPECT_EQ(RecBytes(rec), kGdiColorProfile ? Rec3F(0x19, c.groups) : Rec(0x19, c.groups)) << c.coverage;
    }
}

// The value goes out as two bytes, low one first, with a computed checksum in both profiles.
TEST_F(Records, ImageDataChecksumRecord)
{
    gImageChecksum = 0x9E;
    GDI_IMAGE_DATA_CHECKSUM rec;
    EXPECT_EQ(GetImageDataChenksumCmd(&rec), 1);
    EXPECT_EQ(RecBytes(rec), Rec(0x1A, B({0x9E, 0x00})));
}

// Platform M records are big-endian and carry no checksum. The distinct byte values 1 to 14 show
// the order and width of the header fields: 4, 4, 4 and 2 bytes, then the 2-byte mark.
TEST_F(Records, LongRecordBuilders)
{
    GDI_JOB_SPEC_M h;
    SetCmdType(&h, 0x01020304, 0x05060708, 0x090A0B0C, 0x0D0E, 0x5A5A);
    EXPECT_EQ(RecBytes(h), B({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0x5A, 0x5A}));

    GDI_SET_PARAM p;
    SetCmdParam(&p, 0xFF00, 1, 0x11223344);
    // The leading 0x0C is the record's full length of 12 bytes, itself included.
    EXPECT_EQ(RecBytes(p), B({0, 0, 0, 0x0C, 0xFF, 0x00, 0x01, 0x00, 0x11, 0x22, 0x33, 0x44}));

    JBIG_BIH bih{};
    bih.ParamDl = 0;
    bih.ParamD = 0;
    bih.ParamP = 1;
    // The parameter field is wider than the 4 bytes on the wire; the upper half must be dropped
    // without disturbing the neighbouring fields.
    bih.ParamImgWidth = 0x100000000ULL + 9472;  // cut to 32 bits
    bih.ParamImgHeight = 6784;
    bih.ParamL0 = 256;
    bih.ParamOrder = 0x03;
    bih.ParamOption = 0x5C;
    GDI_SET_JBIG_PARAM j;
    // 36 is the 16-byte header plus the 20-byte image header that follows it.
    SetJBIGCmdAndParam(&j, bih, 36, 4, 0x5A5A);
    EXPECT_EQ(RecBytes(j),
              HdrM(36, 4) + B({0, 0, 1, 0}) + BE32b(9472) + BE32b(6784) + BE32b(256) + B({0, 0, 0x03, 0x5C}));
}

// Models the last band of a 6780-row page: index 26 gives a start row of 26 x 256 = 6656 and
// leaves 124 rows. Unlike the platform M records, the numbers are little-endian, and the data size
// 0x1234 appears twice.
TEST_F(Records, BandHeader)
{
    JBIG_BIH bih{};
    bih.ParamP = 1;
    bih.ParamImgWidth = 4736;
    bih.ParamImgHeight = 124;
    bih.ParamL0 = 124;
    bih.ParamOrder = 0x03;
    bih.ParamOption = 0x58;
    GDI_BAND_HEADER h;
    EXPECT_EQ(GetBandHeaderCmd(&h, &bih, 0x1234, 26), 1);
    const Bytes body = B({0, 0, 1, 0}) + LE32b(4736) + LE32b(124) + LE32b(124) + B({0, 0, 0x03, 0x58}) + LE32b(0x1234) +
                       LE32b(0x1234) + LE32b(0) + LE32b(6656) + LE32b(3) + LE32b(0);
    EXPECT_EQ(RecBytes(h), Rec(0x1A, body));  // computed in both profiles
}
