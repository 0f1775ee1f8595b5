// The job sequence and its sink: whole jobs byte for byte, recording into the
// spool files, failure messages, paper lookup.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "stream_test_util.h"

namespace {

// One step of an expected job: its bytes and, for a record, the message a
// failure of that step leaves (null for separators).
struct Step {
    Bytes bytes;
    const char* failMsg = nullptr;
};
using Steps = std::vector<Step>;

// Flattens steps into the byte stream a job should put on stdout. The messages are dropped here;
// EachFailingStepNamesItself walks the steps themselves to get at them.
Bytes Join(const Steps& steps)
{
    Bytes all;
    for (const Step& s : steps)
        all = all + s.bytes;
    return all;
}
// Takes the first list by value, so it can be extended in place and returned while the caller's
// list stays as it was.
Steps Cat(Steps a, const Steps& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Five bytes, and that length reappears in the expected records: as the data length in the raster
// record of platform C and as 16 + 5 in the data package header of platform M.
const Bytes kData = B({0xDE, 0xAD, 0xBE, 0xEF, 0x01});

// Stands in for the band coder so that whole jobs are known byte for byte.
long FakeCoder(void*, PGDI_SEND_PAGE_PARAM, JBIG_BIH*, std::vector<unsigned char>& out, int)
{
    // Appends to the output and reports the count, as a coder that produced these bytes would. The
    // checksum set next is what EndPageC expects back as 42 00 in its 0x1A record, so the two
    // values must change together.
    out.insert(out.end(), kData.begin(), kData.end());
    gImageChecksum = 0x42;
    return long(kData.size());
}

std::string HostName()
{
    char host[256] = "";
    gethostname(host, sizeof host);
    // A name that fills the buffer may come back without a terminator, so the last byte is forced
    // to zero before the string is built. The cut to 32 characters is the length expected in the
    // JOBOWNER line.
    host[255] = '\0';
    return std::string(host).substr(0, 32);
}

// Parameter blocks for a one-page job. The values are tied to the Start, Send and End step lists
// below, so a change here needs the matching bytes changed there. sendImgBuf points into the
// object's own bitmap, so a copied Job would still refer to the buffer of the one it was copied
// from.
struct Job {
    GDI_START_DOC_PARAM doc{};
    GDI_START_PAGE_PARAM page{};
    GDI_SEND_PAGE_PARAM send{};
    GDI_END_PAGE_PARAM end{};
    GDI_END_DOC_PARAM endDoc{};
    // 64 pixels at one bit are 8 bytes a row, times 16 rows, matching whlImgW and whlImgH.
    std::vector<unsigned char> bitmap = std::vector<unsigned char>(8 * 16, 0);

    explicit Job(int platform)
    {
        // Four different bytes make the byte order visible: platform Z expects 78 56 34 12 in its
        // job record, platform C just the low byte 78.
        doc.jobID = 0x12345678;
        doc.DuplexMode = 0x20;
        doc.saveMode = platform == GDI_PLATFORM_M ? 0 : 0x10;
        doc.FineMode = 1;
        doc.densityLevel = 2;
        page.paperSize = platform == GDI_PLATFORM_M ? 9 : 1;
        // The resolution goes out as given, so the page record of C and Z carries 60, 60 while
        // parameters 8 and 9 of platform M carry 600.
        page.resolutionX = page.resolutionY = platform == GDI_PLATFORM_M ? 600 : 60;
        page.copies = 1;
        page.pageNum = 1;
        page.userPhyPgW = 4960;
        page.userPhyPgH = 7016;
        page.userPrntAreaW = 4736;
        page.userPrntAreaH = 6784;
        page.densityLevel = 2;
        send.compression = 0x20;
        send.whlImgW = 64;
        send.whlImgH = 16;
        // Platform Z keeps zero raster sizes, which is why SendPageZ expects zeros where SendPageC
        // expects 64 and 768.
        if (platform == GDI_PLATFORM_C) {
            send.rasImgW = 64;
            send.rasImgH = 768;
        }
        send.sendImgBuf = bitmap.data();
        end.page = 1;
        end.resolutionE = 600;
        end.paperWidthE = 210;
        end.densityE = 2;
        endDoc.page = 1;
    }

    // The page loop's calls; stops at the first that fails.
    bool Run(int platform, uint64_t coverage = 5000000)
    {
        // An odd page number, which the sink uses to choose between the odd and the even spool
        // file.
        g_page = 1;
        if (!Prnt_StartDoc(&doc, platform) || !Prnt_StartPage(&page, platform))
            return false;
        // Has to be set before Prnt_SendPage, since platform Z sends its coverage record there,
        // whereas platform C sends it in Prnt_EndPage. The && chain below keeps later calls from
        // running after a failure, so the newest message is that of the failing step.
        gImageCoverage = coverage;
        return Prnt_SendPage(&send, platform) && Prnt_EndPage(&end, platform) && Prnt_EndDoc(&endDoc, platform);
    }
};

// --- The expected sequences, written from the record tables.

Bytes Short(int cmd, const Bytes& payload, bool fixedInColour)
{
    // In the colour build the records flagged here end up in the Rec3F form. Records that keep the
    // Rec form in both builds are written with Rec directly in the step lists.
    return kGdiColorProfile && fixedInColour ? Rec3F(cmd, payload) : Rec(cmd, payload);
}

// Document start on platform C. The literal four-byte commands here and below carry their own
// length in the second byte, and their last byte brings the sum to a multiple of 256: 0B + 04 + 16
// + DB = 100 hex. A new literal command of this kind must be balanced the same way.
Steps StartDocC()
{
    // The time record depends on the pinned test clock: E8 07 is 2024 with the low byte first,
    // followed by month 7 and day 3.
    return {
        {UEL_C, "Prnt_StartDoc() :: send UEL_CMD_C Fail 0 ==  \n"},
        {B({0x0B, 0x04, 0x16, 0xDB}), "Prnt_StartDoc() :: send abortCmd Fail 0 ==  \n"},
        {EOJ, "Prnt_StartDoc() :: send endOfJobCmd Fail 0 ==  \n"},
        {S("versions=3.1.2.1"), "Prnt_StartDoc() :: send fw Version Fail 0 ==  \n"},
        {SEP},
        {S("\x1b%-12345X@PJL\r\n"), "Prnt_StartDoc() :: send PJLheader Fail 0 ==  \n"},
        {S("@PJL ENTER LANGUAGE=PL\r\n"), "Prnt_StartDoc() :: send pjlCmd Fail 0 ==  \n"},
        {SEP},
        {Rec(0x11, B({0x78, 0x30})), "Prnt_StartDoc() :: send cmdJobSpec Fail 0 ==  \n"},
        {SEP},
        {Rec(0x19, B({0x00})), "Prnt_StartDoc() :: send cmdTonerSave Fail 0 ==  \n"},
        {SEP},
        {Short(0x15, B({0x02}), true), "Prnt_StartDoc() :: send cmdDensity Fail 0 ==  \n"},
        {Rec(0x1F, B({0xE8, 0x07, 7, 3})), "Prnt_StartDoc() :: send cmdSysTime Fail 0 ==  \n"},
    };
}

Bytes TeakRecord()
{
    // The colour form is spelled out instead of built. Its second byte, 24 hex, is the full length
    // of 36: three bytes of head, 32 of payload and the closing 3F.
    if (kGdiColorProfile)
        return B({0x0B, 0x24, 0x1E, 0x00}) + Rep(30, 0x20) + B({0x00, 0x3F});
    // The mono payload is also 32 bytes: 12 listed, 18 of filler and 2 at the end.
    return Rec(0x1E, B({0x00, 0x1E, 0x24, 0x26, 0x2F, 0x50, 0x06, 0x20, 0x20, 0x20, 0x28, 0x2C}) + Rep(18, 0x20) +
                         B({0x0A, 0x00}));
}

// Document start on platform Z. The flag says whether the model has the language version line and
// the Teak record; the colour build expects both whatever the flag says.
Steps StartDocZ(bool rowan)
{
    const bool version = rowan || kGdiColorProfile;
    Steps s = {{S("\x1b%-12345X@PJL\r\n"), "Prnt_StartDoc() :: send PJLheader Fail 0 ==  \n"}};
    if (version)
        s.push_back({S("@PJL LANGUAGEVERSION=1.0\r\n"), "Prnt_StartDoc() :: send pjlVersion Fail 0 ==  \n"});
    // The owner line goes out in up to three writes that share one message, so a failure in the
    // prefix, the name or the line end reads the same.
    const char* host = "Prnt_StartDoc() :: send pjlHostName Fail 0 ==  \n";
    s = Cat(s, Steps{
                   {S("@PJL JOBTIME="), "Prnt_StartDoc() :: send pjlSendTime Fail 0 ==  \n"},
                   {S("05:09:03:07:2024\r\n"), "Prnt_StartDoc() :: send pjlSendTime Fail 0 ==  \n"},
                   {S("@PJL JOBOWNER="), host},
               });
    // With an empty host name no step is added, and the line end follows the prefix directly.
    if (!HostName().empty())
        s.push_back({S(HostName()), host});
    // The job number follows the first byte, low byte first. The colour form has one more payload
    // byte, 01, at the end.
    const Bytes job = kGdiColorProfile ? Rec3F(0x11, B({0x30, 0x78, 0x56, 0x34, 0x12, 0x01}))
                                       : Rec(0x11, B({0x30, 0x78, 0x56, 0x34, 0x12}));
    s = Cat(s, Steps{
                   {S("\r\n"), host},
                   {S("@PJL ENTER LANGUAGE=PL\r\n"), "Prnt_StartDoc() :: send pjlPosCmd Fail 0 ==  \n"},
                   {SEP},
                   {Short(0x1F, B({0x01}), true), "Prnt_StartDoc() :: send cmdFineMode Fail 0 ==  \n"},
                   {SEP},
                   {job, "Prnt_StartDoc() :: send cmdJobSpec Fail 0 ==  \n"},
                   {SEP},
                   {Short(0x15, B({0x02}), true), "Prnt_StartDoc() :: send cmdDensity Fail 0 ==  \n"},
                   {SEP},
               });
    // Comes after the separator that closes the density record, so leaving the record out does not
    // take that separator away.
    if (version)
        s.push_back({TeakRecord(), "Prnt_StartDoc() :: send cmdTonerParamRowan Fail 0 ==  \n"});
    return s;
}

// Document start on platform M. Header lengths include the header's own 16 bytes, and each
// parameter adds 12: with three parameters, 16 + 3 * 12 = 52.
Steps StartDocM()
{
    // The table has 36 values of two bytes, high byte first, so the length is 16 + 72 = 88. Adding
    // or removing a value means changing this number too.
    Bytes toner = HdrM(88, 17);
    for (int v : {0,   81,  115, 110, 150, 122, 100, 150, 200, 100, 81,  100, 100, 100, 100, 100, 100, 100,
                  100, 100, 100, 100, 100, 100, 120, 135, 150, 180, 200, 120, 150, 190, 350, 400, 100, 100})
        toner = toner + BE16b(v);
    // Parameters 0, 1 and 2 are separate writes but share this text, so the message alone does not
    // tell which of them failed.
    const char* total = "Prnt_StartDoc() :: send TOTAL_PAGE_PARAM Fail 0 ==  \n";
    return {
        {UEL, "Prnt_StartDoc() :: send UEL_CMD Fail 0 ==  \n"},
        {S("JZJZ"), "Prnt_StartDoc() :: send pjlJZJZ_Quince Fail 0 ==  \n"},
        {toner, "Prnt_StartDoc() :: send TONER_PARAM Fail 0 ==  \n"},
        {HdrM(52, 0, 3), "Prnt_StartDoc() :: send START_DOC_CMD Fail 0 ==  \n"},
        {ParM(0, 0), total},
        {ParM(1, 0), total},
        {ParM(2, 1), total},
    };
}

Steps StartPageCZ(int platform)
{
    // Payload of 14 bytes: six single bytes, then four 16-bit values with the low byte first. The
    // physical page size set in Job does not show up in it.
    const Bytes pageSpec = Short(0x12, B({1, 0, 60, 60, 0, 0}) + LE16b(1) + LE16b(0) + LE16b(0) + LE16b(1), true);
    // All zero because Job uses a listed paper size on C and Z, even though it also fills in
    // userPhyPgW and userPhyPgH.
    const Bytes custom = Short(0x13, Rep(8, 0), true);
    Steps s;
    // The mono build puts a separator before, between and after the two page records; the colour
    // build sends them back to back.
    if (!kGdiColorProfile)
        s.push_back({SEP});
    s.push_back({pageSpec, "Prnt_StartPage() :: send cmdPageSpec Fail 0 ==  \n"});
    if (!kGdiColorProfile)
        s.push_back({SEP});
    s.push_back({custom, "Prnt_StartPage() :: send cmdCustomPaper Fail 0 ==  \n"});
    if (!kGdiColorProfile)
        s.push_back({SEP});
    // Platform C adds one more command, and the separator after it goes out in both builds.
    if (platform == GDI_PLATFORM_C) {
        s.push_back({B({0x0B, 0x04, 0x32, 0xBF}), "Prnt_StartPage() :: send hostUseCmd Fail 0 ==  \n"});
        s.push_back({SEP});
    }
    return s;
}

// Page start on platform M: 14 parameters, so the header announces 16 + 12 * 14 = 184 bytes. The
// order is part of the check and is not by number, as 22 goes between 9 and 12. Each parameter is
// a write of its own with its own message.
Steps StartPageM()
{
    return {
        {HdrM(16 + 12 * 14, 2, 14), "Prnt_StartPage() :: send START_PAGE_CMD Fail 0 ==  \n"},
        {ParM(3, 9), "Prnt_StartPage() :: send PAPER_SIZE_PARAM Fail 0 ==  \n"},
        {ParM(4, 1), "Prnt_StartPage() :: send COPIES_PARAM Fail 0 ==  \n"},
        {ParM(5, 0), "Prnt_StartPage() :: send INPUT_TRAY_PARAM Fail 0 ==  \n"},
        {ParM(6, 0), "Prnt_StartPage() :: send MEDIA_TYPE_PARAM Fail 0 ==  \n"},
        {ParM(7, 1), "Prnt_StartPage() :: send CHANNEL_NUM_PARAM Fail 0 ==  \n"},
        {ParM(8, 600), "Prnt_StartPage() :: send H_RESOLUTION_PARAM Fail 0 ==  \n"},
        {ParM(9, 600), "Prnt_StartPage() :: send V_RESOLUTION_PARAM Fail 0 ==  \n"},
        {ParM(22, 0), "Prnt_StartPage() :: send RET_PARAM Fail 0 ==  \n"},
        {ParM(12, 4736), "Prnt_StartPage() :: send IMG_WIDTH_PARAM Fail 0 ==  \n"},
        {ParM(13, 6784), "Prnt_StartPage() :: send IMG_HEIGHT_PARAM Fail 0 ==  \n"},
        {ParM(16, 1), "Prnt_StartPage() :: send VIDEO_DEPTH_PARAM Fail 0 ==  \n"},
        {ParM(17, 4736), "Prnt_StartPage() :: send VIDEO_WIDTH_PARAM Fail 0 ==  \n"},
        {ParM(18, 6784), "Prnt_StartPage() :: send VIDEO_HEIGHT_PARAM Fail 0 ==  \n"},
        {ParM(0xFF00, 2), "Prnt_StartPage() :: send DENSITY_PARAM Fail 0 ==  \n"},
    };
}

// Compared character by character, including the double space before the line end. These two texts
// have no result code, unlike the "Fail 0 ==" ones.
const char* kRasterFail = "Prnt_SendPage() :: send cmdRasterImage Fail .  \n";
const char* kDataFail = "Prnt_SendPage() :: Send compressed data and cmd fail.  \n";

Bytes RasterRecord(uint32_t rasW, uint32_t rasH, uint32_t n)
{
    // Eight zero bytes take the place of the raster width, raster height and data length (2 + 2 +
    // 4), so the payload is 14 bytes in either build.
    if (kGdiColorProfile)
        return Rec3F(0x0C, B({0, 0x20}) + LE16b(64) + LE16b(16) + Rep(8, 0));
    return Rec(0x0C, B({0, 0x20}) + LE16b(64) + LE16b(16) + LE16b(rasW) + LE16b(rasH) + LE32b(n));
}

// In the mono build the record states the coded length, 5, ahead of the data. The page therefore
// has to be coded before its raster record can go out.
Steps SendPageC()
{
    return {{RasterRecord(64, 768, 5), kRasterFail}, {kData, kDataFail}};
}

// Platform Z sends coverage ahead of the image, with a message that starts with Prnt_EndPage().
// Its raster record leaves the data length at zero although five bytes follow.
Steps SendPageZ()
{
    Steps s = {{Short(0x19, B({0x08, 0x0E, 0x01}), true), "Prnt_EndPage() :: send cmdCoverage Fail 0 ==  \n"}};
    if (!kGdiColorProfile)
        s.push_back({SEP});
    return Cat(s, Steps{{RasterRecord(0, 0, 0), kRasterFail}, {kData, kDataFail}});
}

// The first package is 36 bytes long, the 16 of the header plus 20 of image parameters. The data
// package counts its header as well, so five bytes of data give 21, and the end package is a bare
// header.
Steps SendPageM()
{
    return {
        {HdrM(36, 4) + B({0, 0, 1, 0}) + BE32b(64) + BE32b(16) + BE32b(256) + B({0, 0, 0x03, 0x5C}),
         "Prnt_SendPage() :: send JBIG_PARAM_CMD Fail 0 ==  \n"},
        {HdrM(16 + 5, 5), "Prnt_SendPage() :: send JBIG_DATA_CMD Fail 0 ==  \n"},
        {kData, kDataFail},
        {HdrM(16, 6), "Prnt_SendPage() :: send JBIG_END_CMD Fail 0 ==  \n"},
    };
}

// Depends on state left by earlier calls: the checksum 0x42 set by FakeCoder, and the coverage
// 5000000 set in Run, which is sent divided by 1000 as 5000.
Steps EndPageC()
{
    return {
        {UEL_C, "Prnt_EndPage() :: send UEL_CMD_C Fail 0 ==  \n"},
        {SEP},
        {Rec(0x1A, B({0x42, 0x00})), "Prnt_EndPage() :: send cmdImageDataChenksum Fail 0 ==  \n"},
        {SEP},
        {Rec(0x1E, LE16b(5000)), "Prnt_EndPage() :: send cmdCoverage Fail 0 ==  \n"},
        {SEP},
        {B({0x0B, 0x04, 0x18, 0xD9}), "Prnt_EndPage() :: send formFeedCmd Fail 0 ==  \n"},
    };
}

Steps EndDocC()
{
    return {
        {SEP},
        {B({0x0B, 0x05, 0x31, 0x80, 0x3F}), "Prnt_EndDoc() :: send queryStatusCmd Fail 0 ==  \n"},
        {SEP},
        {B({0x0B, 0x04, 0x17, 0xDA}), "Prnt_EndDoc() :: send resetCmd Fail 0 ==  \n"},
        {EOJ, "Prnt_EndDoc() :: send endOfJobCmd Fail 0 ==  \n"},
    };
}

// Builds the whole job in call order: document start, page start, page data, page end, document
// end. The flag matters to platform Z alone and defaults to the model the fixture sets.
Steps ExpectedJob(int platform, bool rowan = true)
{
    switch (platform) {
    case GDI_PLATFORM_C:
        return Cat(Cat(Cat(Cat(StartDocC(), StartPageCZ(platform)), SendPageC()), EndPageC()), EndDocC());
    case GDI_PLATFORM_Z:
        return Cat(Cat(Cat(StartDocZ(rowan), StartPageCZ(platform)), SendPageZ()),
                   Steps{{SEP},
                         {B({0x0B, 0x04, 0x18, 0xD9}), "Prnt_EndPage() :: send formFeedCmd Fail 0 ==  \n"},
                         {B({0x0B, 0x04, 0x17, 0xDA}), "Prnt_EndDoc() :: send resetCmd Fail 0 ==  \n"},
                         {EOJ, "Prnt_EndDoc() :: send endOfJobCmd Fail 0 ==  \n"}});
    default:
        return Cat(Cat(Cat(StartDocM(), StartPageM()), SendPageM()),
                   Steps{{HdrM(16, 3), "Prnt_EndPage() :: send END_PAGE_CMD Fail 0 ==  \n"},
                         {HdrM(16, 1), "Prnt_EndDoc() :: send END_DOC_CMD Fail 0 ==  \n"},
                         {UEL, "Prnt_EndDoc() :: send UEL_CMD_C Fail 0 ==  \n"}});
    }
}

// Gives each test a fresh stream state with a Rowan model and the fake coder. The code under test
// works on globals, so a test that resets them midway and then sends pages has to install
// FakeCoder again.
class Sequence : public ::testing::Test {
protected:
    void SetUp() override
    {
        ResetStreamState("Marvek Rowan Series");
        gPageCoder = FakeCoder;
    }
    void TearDown() override { ResetStreamState(); }
};

}  // namespace

TEST_F(Sequence, OnePageJobOfEveryPlatform)
{
    for (int platform : {GDI_PLATFORM_C, GDI_PLATFORM_Z, GDI_PLATFORM_M}) {
        // A new start for each platform, so that a checksum, page number or message from the
        // previous job cannot affect this one.
        ResetStreamState("Marvek Rowan Series");
        gPageCoder = FakeCoder;
        Job job(platform);
        bool ok = false;
        Bytes out = CaptureStdout([&] { ok = job.Run(platform); });
        EXPECT_TRUE(ok);
        Bytes expect = Join(ExpectedJob(platform));
        // Compared as hex text, so a mismatch can be read in the test output.
        EXPECT_EQ(Hex(out), Hex(expect)) << "platform " << platform;
        EXPECT_STREQ(prntLastError, "");
    }
}

TEST_F(Sequence, PlatformZModelsWithoutTheirOwnRecords)
{
    struct Case {
        const char* model;
        Bytes extra;
    };
    // Payload of 36 bytes (12 + 17 + 7), expected after the common document start for the Sorrel
    // model but not for Juniper.
    const Bytes spruce = Short(0x1E,
                               B({0x00, 0x17, 0x26, 0x00, 0x30, 0x40, 0x20, 0x17, 0x20, 0x20, 0x00, 0x00}) +
                                   Rep(17, 0x20) + B({0x08, 0x0A, 0, 0, 0, 0, 0}),
                               true);
    const Case cases[] = {{"Marvek Juniper Series", {}}, {"Marvek Sorrel Series", spruce}};
    for (const Case& c : cases) {
        ResetStreamState(c.model);
        Job job(GDI_PLATFORM_Z);
        Bytes out = CaptureStdout([&] { Prnt_StartDoc(&job.doc, GDI_PLATFORM_Z); });
        // Without the Teak record the separator after the density still goes.
        EXPECT_EQ(Hex(out), Hex(Join(StartDocZ(false)) + c.extra)) << c.model;
    }
}

TEST_F(Sequence, CustomPageOnPlatformMListsSeventeenParameters)
{
    Job job(GDI_PLATFORM_M);
    // Paper size 0 selects the custom path. Parameters 26, 24 and 25 then follow parameter 3,
    // which raises the count from 14 to 17 and the length to 16 + 12 * 17 = 220.
    job.page.paperSize = 0;
    job.page.userPhyPgW = 2500;
    job.page.userPhyPgH = 3333;
    job.page.userPrntAreaW = 2528;
    job.page.userPrntAreaH = 3336;
    // Two bits per pixel double the image width in parameter 12 (2 * 2528 = 5056) and set the
    // depth to 2, while the video width in parameter 17 stays at 2528 pixels.
    job.page.iIs2bit = 1;
    Bytes out = CaptureStdout([&] { Prnt_StartPage(&job.page, GDI_PLATFORM_M); });
    Bytes expect = HdrM(16 + 12 * 17, 2, 17) + ParM(3, 0) + ParM(26, 0) + ParM(24, 2500) + ParM(25, 3333) + ParM(4, 1) +
                   ParM(5, 0) + ParM(6, 0) + ParM(7, 1) + ParM(8, 600) + ParM(9, 600) + ParM(22, 0) +
                   ParM(12, 2 * 2528) + ParM(13, 3336) + ParM(16, 2) + ParM(17, 2528) + ParM(18, 3336) +
                   ParM(0xFF00, 2);
    EXPECT_EQ(Hex(out), Hex(expect));  // and no custom paper record
}

TEST_F(Sequence, PlatformMPackagesOf64KiB)
{
    struct Case {
        long n;
        std::vector<uint32_t> packages;
    };
    // The sizes sit on the edge of the limit: 65536 bytes still fit one package, one byte more
    // opens a second package holding 1 byte, and 131082 leaves 10 after two full ones.
    const Case cases[] = {
        {65536, {65536}},
        {65537, {65536, 1}},
        {2 * 65536 + 10, {65536, 65536, 10}},
    };
    for (const Case& c : cases) {
        Bytes data(std::size_t(c.n));
        // The values run 1, 8, 15 and so on, so a byte lost or sent twice where two packages meet
        // changes the comparison.
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = uint8_t(i * 7 + 1);
        Job job(GDI_PLATFORM_M);
        JBIG_BIH bih = GetPageJbigParam(&job.send, GDI_PLATFORM_M);
        int rc = 0;
        // The data is handed over ready made, so no coder runs. The image parameters still come
        // from the Job and match those in SendPageM.
        Bytes out =
            CaptureStdout([&] { rc = Prnt_SendCompressedPage(&job.send, &bih, data.data(), c.n, GDI_PLATFORM_M); });
        EXPECT_EQ(rc, 1);
        // The call also stores the coded length in the caller's block.
        EXPECT_EQ(job.send.cmpImgBytes, c.n);
        Bytes expect = HdrM(36, 4) + B({0, 0, 1, 0}) + BE32b(64) + BE32b(16) + BE32b(256) + B({0, 0, 0x03, 0x5C});
        std::size_t pos = 0;
        for (uint32_t len : c.packages) {
            // Each package counts its own header: 65537 bytes give lengths of 65552 and 17.
            expect = expect + HdrM(16 + len, 5) + Bytes(data.begin() + long(pos), data.begin() + long(pos + len));
            pos += len;
        }
        expect = expect + HdrM(16, 6);
        // A plain true or false check, so a failure prints two sizes and not more than a hundred
        // thousand bytes.
        EXPECT_TRUE(out == expect) << c.n << ": got " << out.size() << " bytes, expected " << expect.size();
    }
}

TEST_F(Sequence, MachineDuplex)
{
    struct Case {
        int page, bEndDoc;
        Bytes out;
    };
    const Bytes cmd = SEP + B({0x0B, 0x04, 0x40, 0xB1});
    // The command goes out for an odd page at document end and for an even page otherwise. The
    // other two combinations send nothing but still return 1, so the result does not tell whether
    // anything was written.
    const Case cases[] = {{3, 1, cmd}, {4, 1, {}}, {4, 0, cmd}, {3, 0, {}}};
    for (const Case& c : cases) {
        int rc = 0;
        Bytes out = CaptureStdout([&] { rc = SendMachineDuplexCmd(c.page, c.bEndDoc); });
        EXPECT_EQ(rc, 1);
        EXPECT_EQ(out, c.out) << c.page << " " << c.bEndDoc;
    }
    // Page end and document end of an automatic-duplex page on platform C.
    Job job(GDI_PLATFORM_C);
    // With page 1 in both blocks the command is expected twice, between the page end and the
    // document end sequences.
    job.end.bMachDup = 1;
    job.endDoc.bMachDup = 1;
    // No page is sent in this part, so the coverage and checksum that EndPageC relies on are set
    // by hand.
    gImageCoverage = 5000000;
    gImageChecksum = 0x42;
    Bytes out = CaptureStdout([&] {
        Prnt_EndPage(&job.end, GDI_PLATFORM_C);
        Prnt_EndDoc(&job.endDoc, GDI_PLATFORM_C);
    });
    EXPECT_EQ(Hex(out), Hex(Join(EndPageC()) + cmd + cmd + Join(EndDocC())));
}

TEST_F(Sequence, ManualDuplexPauseGoesToTheDeviceOnly)
{
    TempFile odd;
    // Page 1 with the odd file open means a recorded write would land in this file. Finding it
    // empty at the end shows that the pause command is not recorded.
    gManualDuplexOddFile = odd.fd;
    g_page = 1;
    struct Case {
        int platform;
        Bytes out;
    };
    const Case cases[] = {
        {GDI_PLATFORM_C, B({0x0B, 0x04, 0x30, 0xC1})},
        {GDI_PLATFORM_Z, B({0x0B, 0x04, 0x1B, 0xD6})},
        {GDI_PLATFORM_M, HdrM(16, 11)},
    };
    for (const Case& c : cases) {
        int rc = 0;
        Bytes out = CaptureStdout([&] { rc = SendManualDuplexCmd(c.platform); });
        EXPECT_EQ(rc, 1);
        EXPECT_EQ(out, c.out);
    }
    EXPECT_TRUE(odd.Read().empty());
}

TEST_F(Sequence, UnknownPlatformSendsNothing)
{
    Job job(GDI_PLATFORM_C);
    std::vector<int> results;
    Bytes out = CaptureStdout([&] {
        // The values just below and above the known platforms, and a negative one. All six calls
        // return 0 without output and without a message, so a caller cannot learn the reason from
        // prntLastError.
        for (int platform : {0, 4, -1}) {
            results.push_back(Prnt_StartDoc(&job.doc, platform));
            results.push_back(Prnt_StartPage(&job.page, platform));
            results.push_back(Prnt_SendPage(&job.send, platform));
            results.push_back(Prnt_EndPage(&job.end, platform));
            results.push_back(Prnt_EndDoc(&job.endDoc, platform));
            results.push_back(SendManualDuplexCmd(platform));
        }
    });
    EXPECT_TRUE(out.empty());
    for (int r : results)
        EXPECT_EQ(r, 0);
    EXPECT_STREQ(prntLastError, "");
}

// --- The sink and its recording.

TEST_F(Sequence, SinkRoutesByFlagAndPageParity)
{
    TempFile collate, odd, even;
    const Bytes rec = B({1, 2, 3}), dev = B({9});
    struct Case {
        int toDevice, page;
        bool collateOpen, oddOpen, evenOpen;
        Bytes out, collateBytes, oddBytes, evenBytes;
    };
    // One recorded write and one device-only write per row. Odd pages go to the odd file and even
    // pages to the even file; an open collate file takes the recorded write as well, as the last
    // row shows. The device-only bytes reach none of the files.
    const Case cases[] = {
        {1, 1, false, true, true, rec + dev, {}, rec, {}},
        {0, 2, false, true, true, {}, {}, {}, rec},
        {1, 3, true, false, false, rec + dev, rec, {}, {}},
        {0, 4, true, true, true, {}, rec, {}, rec},
    };
    for (const Case& c : cases) {
        ResetStreamState();
        // The files are shared by all rows. Truncating does not move the file position, so without
        // the seek the next write would leave a gap of zeros at the start.
        for (TempFile* f : {&collate, &odd, &even})
            ftruncate(f->fd, 0), lseek(f->fd, 0, SEEK_SET);
        gSendDataToDevice = c.toDevice;
        g_page = c.page;
        // Descriptor 0 stands for "no file" in these globals.
        gCollateFile = c.collateOpen ? collate.fd : 0;
        gManualDuplexOddFile = c.oddOpen ? odd.fd : 0;
        gManualDuplexEvenFile = c.evenOpen ? even.fd : 0;
        int r1 = 0, r2 = 0;
        Bytes out = CaptureStdout([&] {
            // The last argument marks the write as recorded (1) or for the device only (0).
            r1 = SendDataToFile(const_cast<uint8_t*>(rec.data()), 3, 1);
            r2 = SendDataToFile(const_cast<uint8_t*>(dev.data()), 1, 0);
        });
        EXPECT_EQ(r1, 1) << c.page;
        EXPECT_EQ(r2, c.toDevice) << c.page;  // a device-only write with no device goes nowhere
        EXPECT_EQ(out, c.out) << c.page;
        EXPECT_EQ(collate.Read(), c.collateBytes) << c.page;
        EXPECT_EQ(odd.Read(), c.oddBytes) << c.page;
        EXPECT_EQ(even.Read(), c.evenBytes) << c.page;
        EXPECT_EQ(g_ismiddlepage.load(), 1);
    }
}

TEST_F(Sequence, NothingToWriteToIsAFailure)
{
    // No spool file is open either, so the write has no destination at all and has to return 0
    // instead of passing as done.
    gSendDataToDevice = 0;
    uint8_t b[2] = {1, 2};
    Bytes out = CaptureStdout([&] { EXPECT_EQ(SendDataToFile(b, 2, 1), 0); });
    EXPECT_TRUE(out.empty());
}

TEST_F(Sequence, EvenPageByteCountsIncludeSeparators)
{
    TempFile even;
    gManualDuplexEvenFile = even.fd;
    gSendDataToDevice = 0;
    Job job(GDI_PLATFORM_C);
    // Even pages map to table entries by page / 2 - 1, so pages 2 and 4 fill entries 0 and 1, and
    // entry 2 must stay 0.
    for (int page : {2, 4}) {
        g_page = page;
        job.page.pageNum = uint16_t(page);
        CaptureStdout([&] {
            Prnt_StartPage(&job.page, GDI_PLATFORM_C);
            Prnt_SendPage(&job.send, GDI_PLATFORM_C);
            Prnt_EndPage(&job.end, GDI_PLATFORM_C);
        });
    }
    // Just the length is used, so it does not matter that these steps are written for page 1: the
    // page number changes a value in the record, not its size.
    const std::size_t perPage = Join(Cat(Cat(StartPageCZ(GDI_PLATFORM_C), SendPageC()), EndPageC())).size();
    EXPECT_EQ(gCacheSize[0], int64_t(perPage));
    EXPECT_EQ(gCacheSize[1], int64_t(perPage));
    EXPECT_EQ(gCacheSize[2], 0);
    EXPECT_EQ(even.Read().size(), 2 * perPage);
}

TEST_F(Sequence, EvenPageTableGrowsBeyond1024Pages)
{
    TempFile even;
    gManualDuplexEvenFile = even.fd;
    gSendDataToDevice = 0;
    uint8_t b[3] = {1, 2, 3};
    // These pages map to entries 1023, 1024 and 2499: the last one below 1024, the first one past
    // it, and a jump that skips many entries at once.
    for (int page : {2048, 2050, 5000}) {
        g_page = page;
        EXPECT_EQ(SendDataToFile(b, 3, 1), 1);
    }
    EXPECT_EQ(GetCacheSize(1023), 3);
    EXPECT_EQ(GetCacheSize(1024), 3);
    EXPECT_EQ(GetCacheSize(2499), 3);
    EXPECT_EQ(GetCacheSize(2500), 0);  // beyond the pages: nothing recorded
    EXPECT_EQ(GetCacheSize(-1), 0);
    EXPECT_GE(gCacheSize.size(), 2500u);
    EXPECT_EQ(even.Read().size(), 9u);
}

TEST_F(Sequence, SeparatorIsAlwaysRecorded)
{
    TempFile collate;
    gCollateFile = collate.fd;
    g_page = 1;
    // Insert00 has no flag for recording, so its two bytes are expected both on stdout and in the
    // open collate file.
    Bytes out = CaptureStdout([&] { EXPECT_EQ(Insert00(), 1); });
    EXPECT_EQ(out, SEP);
    EXPECT_EQ(collate.Read(), SEP);
}

// --- Failures.

TEST_F(Sequence, NullDataPointer)
{
    Bytes out = CaptureStdout([&] { EXPECT_EQ(SendDataToFile(nullptr, 4, 1), 0); });
    EXPECT_TRUE(out.empty());
    EXPECT_STREQ(prntLastError, "SendDataToFile() :: NULL == pData");

    Job job(GDI_PLATFORM_C);
    job.send.sendImgBuf = nullptr;
    // New messages are put in front of old ones, so the buffer is emptied first. Otherwise the
    // exact comparison below would also see the text of the first failure.
    prntLastError[0] = '\0';
    out = CaptureStdout([&] { EXPECT_EQ(Prnt_SendPage(&job.send, GDI_PLATFORM_C), 0); });
    EXPECT_TRUE(out.empty());
    EXPECT_STREQ(prntLastError, "Prnt_SendPage() :: NULL == sendImgBuf .  \n");
}

TEST_F(Sequence, FailedWritesStackMessagesNewestFirst)
{
    // Every write to this device fails for lack of space, which makes the first output of each
    // call fail.
    int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    Job job(GDI_PLATFORM_C);
    // Start at -1 so that a call that did not run cannot be taken for one that returned 0.
    int start = -1, page = -1, end = -1;
    CaptureStdout(
        [&] {
            start = Prnt_StartDoc(&job.doc, GDI_PLATFORM_C);
            page = Prnt_StartPage(&job.page, GDI_PLATFORM_C);
            end = Prnt_EndDoc(&job.endDoc, GDI_PLATFORM_C);
        },
        full);
    close(full);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(page, 0);
    EXPECT_EQ(end, 0);
    // Separators report themselves; the sequence reports its record.
    EXPECT_EQ(std::string(prntLastError),
              "Prnt_EndDoc() :: send queryStatusCmd Fail 0 ==  \n"
              "Insert00() :: Send 00 00 to file Fail0 ==  \n"
              "Prnt_StartPage() :: send cmdPageSpec Fail 0 ==  \n" +
                  std::string(kGdiColorProfile ? "" : "Insert00() :: Send 00 00 to file Fail0 ==  \n") +
                  "Prnt_StartDoc() :: send UEL_CMD_C Fail 0 ==  \n");
}

// A device write that fails is not hidden by a recording that succeeds.
TEST_F(Sequence, FailedDeviceWriteFailsEvenWhenTheSpoolTakesIt)
{
    int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    TempFile collate;
    gCollateFile = collate.fd;
    g_page = 1;
    uint8_t b[3] = {1, 2, 3};
    int rc = -1;
    CaptureStdout([&] { rc = SendDataToFile(b, 3, 1); }, full);
    close(full);
    EXPECT_EQ(rc, 0);
    // The recording goes ahead although the device write failed, so the spool can hold bytes the
    // device did not get.
    EXPECT_EQ(collate.Read(), B({1, 2, 3}));
}

TEST_F(Sequence, ComposedMessagesAreCutTo255)
{
    // One message is 46 characters long, so five take 230 and the sixth crosses the limit. The
    // rest of the loop checks that a full buffer stays at 255.
    for (int i = 0; i < 20; ++i)
        AddPrntLastError("Prnt_StartDoc() :: send UEL_CMD_C Fail 0 ==  \n");
    EXPECT_EQ(std::strlen(prntLastError), 255u);
    // A new message still goes in at the front when the buffer is full; what drops off is the
    // oldest text at the end.
    AddPrntLastError("X");
    EXPECT_EQ(prntLastError[0], 'X');
    EXPECT_EQ(std::strlen(prntLastError), 255u);
}

// Every record of every one-page job, made to fail in turn (the output stops
// in the middle of it): the job stops there and names that step first.
TEST_F(Sequence, EachFailingStepNamesItself)
{
    for (int platform : {GDI_PLATFORM_C, GDI_PLATFORM_Z, GDI_PLATFORM_M}) {
        const Steps steps = ExpectedJob(platform);
        std::size_t offset = 0;
        for (const Step& step : steps) {
            // The start of this step in the stream. The offset moves on before the check for
            // separators below, so their bytes count even though they are not made to fail.
            const std::size_t at = offset;
            offset += step.bytes.size();
            if (!step.failMsg)
                continue;
            ResetStreamState("Marvek Rowan Series");
            gPageCoder = FakeCoder;
            Job job(platform);
            bool ok = true;
            // Lets exactly one byte of the step through, so the write breaks off inside it. This
            // needs steps with a message to be at least two bytes long, since a single byte would
            // pass complete.
            Bytes out = CaptureStdoutLimited([&] { ok = job.Run(platform); }, at + 1);
            EXPECT_FALSE(ok);
            const std::string err = prntLastError;
            // Only the front is compared, as the buffer may hold other messages behind the newest
            // one.
            EXPECT_EQ(err.substr(0, std::strlen(step.failMsg)), step.failMsg)
                << "platform " << platform << " at " << at << ": " << err;
            // Nothing may follow the broken record, not even a closing command.
            EXPECT_EQ(out.size(), at + 1);
        }
    }
}

// --- Job time and paper.

TEST_F(Sequence, JobTimeIsMinuteFirst)
{
    struct tm t {};
    // The fields of struct tm count years from 1900 and months from 0, so 124 and 6 must print as
    // 2024 and 07.
    t.tm_year = 124;
    t.tm_mon = 6;
    t.tm_mday = 3;
    t.tm_hour = 9;
    t.tm_min = 5;
    // Exactly enough: 16 characters of time, the two of the line end and the terminating zero.
    unsigned char text[19];
    FormatSendTimePJL(text, &t);
    EXPECT_STREQ(reinterpret_cast<char*>(text), "05:09:03:07:2024\r\n");
    t.tm_year = 99;
    t.tm_mon = 11;
    t.tm_mday = 31;
    t.tm_hour = 23;
    t.tm_min = 59;
    FormatSendTimePJL(text, &t);
    EXPECT_STREQ(reinterpret_cast<char*>(text), "59:23:31:12:1999\r\n");
    GetSendTimePJL(text);  // the pinned clock
    EXPECT_STREQ(reinterpret_cast<char*>(text), "05:09:03:07:2024\r\n");
}

TEST_F(Sequence, PaperRowLookup)
{
    struct Case {
        unsigned w, h;
        const PAPER_SIZE_INFO* table;
        int row;
        int feed;
    };
    // Sizes match exactly and in the order width, height, so 595 by 421 finds nothing where 421 by
    // 595 does. A width of 421 gives the same row as 420 but sets the feed flag. Of equal rows the
    // first one wins, and -1 means no match. 612 by 964 is found in the colour table alone.
    const Case cases[] = {
        {421, 595, gPaperSizeArray_Willow, 0, 1},  // forced long-edge feed
        {421, 595, gPaperSizeArray_Umber_Vetch, 0, 1},
        {420, 595, gPaperSizeArray_Willow, 0, 0},
        {354, 499, gPaperSizeArray_Willow, 6, 0},  // first of the two B6 rows
        {354, 499, gPaperSizeArray_Teak_Spruce, 22, 0},
        {612, 1008, gPaperSizeArray_WillowMFP, 18, 0},
        {612, 964, gPaperSizeArray_Teak_Spruce_Color, 18, 0},
        {612, 964, gPaperSizeArray_Teak_Spruce, -1, 0},
        {300, 400, gPaperSizeArray_Willow, -1, 0},  // custom size
        {595, 421, gPaperSizeArray_Willow, -1, 0},
    };
    for (const Case& c : cases) {
        unsigned size[2] = {c.w, c.h};
        // Starts at 0, the value expected both for ordinary rows and when no row matches.
        int feed = 0;
        EXPECT_EQ(GetPaperArrayIndex(size, c.table, &feed), c.row) << c.w << "x" << c.h;
        EXPECT_EQ(feed, c.feed) << c.w << "x" << c.h;
    }
    // Ties the row number to its content, so reordering the table is noticed here.
    EXPECT_EQ(gPaperSizeArray_Willow[6].fwPaperNum, 31);
}

TEST_F(Sequence, TableAndPlatformFromTheModelName)
{
    struct Case {
        const char* model;
        int platform;
        const PAPER_SIZE_INFO* mono;
        const PAPER_SIZE_INFO* colour;
    };
    const Case cases[] = {
        {"Marvek Aster Series", 1, gPaperSizeArray_Willow, gPaperSizeArray_Willow},
        {"Marvek Clover Series", 1, gPaperSizeArray_WillowMFP, gPaperSizeArray_WillowMFP},
        {"Marvek Rowan Series", 2, gPaperSizeArray_Teak_Spruce, gPaperSizeArray_Teak_Spruce_Color},
        {"Marvek Tansy Series", 2, gPaperSizeArray_Teak_Spruce, gPaperSizeArray_Teak_Spruce_Color},
        {"Marvek Acacia Series", 3, gPaperSizeArray_Umber_Vetch, gPaperSizeArray_Umber_Vetch},
    };
    for (const Case& c : cases) {
        std::snprintf(gPPDFile, sizeof gPPDFile, "%s", c.model);
        // Set to a value the lookup is not expected to give, which shows that the call writes the
        // platform itself.
        int platform = -1;
        char unused[] = "Marvek Alder Series";  // ignored: the global name decides
        EXPECT_EQ(GetPaperSizeArray(unused, &platform), kGdiColorProfile ? c.colour : c.mono) << c.model;
        EXPECT_EQ(platform, c.platform) << c.model;
    }
    // Names only the mono filter lists, and unknown names.
    for (const char* model : {"Marvek Sorrel Series", "Marvek Laurel Series"}) {
        std::snprintf(gPPDFile, sizeof gPPDFile, "%s", model);
        int platform = -1;
        const PAPER_SIZE_INFO* table = GetPaperSizeArray(gPPDFile, &platform);
        // For these models the colour build acts as for an unknown name: no table and platform 0.
        // A caller has to check for null before using the table.
        EXPECT_EQ(table, kGdiColorProfile ? nullptr : gPaperSizeArray_Teak_Spruce) << model;
        EXPECT_EQ(platform, kGdiColorProfile ? 0 : 2) << model;
    }
    // The name must match in full: an empty string, different case or a trailing space are all
    // unknown.
    for (const char* model : {"", "marvek rowan series", "Marvek Rowan Series "}) {
        std::snprintf(gPPDFile, sizeof gPPDFile, "%s", model);
        int platform = -1;
        EXPECT_EQ(GetPaperSizeArray(gPPDFile, &platform), nullptr) << model;
        EXPECT_EQ(platform, 0) << model;
    }
}

#ifdef GDI_COLOR_FILTER
TEST_F(Sequence, DeviceCaptureCopiesDeviceChunksOwnerOnly)
{
    TempFile dir;  // a unique name; the capture goes next to it
    const std::string path = dir.path + ".capture";
    // A name in this global turns the capture on; clearing it at the end of the test keeps later
    // writes from being captured.
    std::snprintf(gDeviceCaptureFile, sizeof gDeviceCaptureFile, "%s", path.c_str());
    const Bytes a = B({1, 2, 3}), b = B({4, 5});
    Bytes out = CaptureStdout([&] {
        // The capture follows the device and not the recording flag: both the recorded and the
        // device-only write are expected in it, and the one made with the device off is not.
        SendDataToFile(const_cast<uint8_t*>(a.data()), 3, 1);
        SendDataToFile(const_cast<uint8_t*>(b.data()), 2, 0);
        gSendDataToDevice = 0;
        SendDataToFile(const_cast<uint8_t*>(a.data()), 3, 1);  // not to the device: not captured
    });
    EXPECT_EQ(out, a + b);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    {
        int fd = open(path.c_str(), O_RDONLY);
        // Larger than the five bytes expected, so surplus data in the file would show. A failed
        // read returns -1, which is raised to 0 before it becomes a size.
        Bytes captured(16);
        captured.resize(std::size_t(std::max<ssize_t>(0, read(fd, captured.data(), captured.size()))));
        close(fd);
        EXPECT_EQ(captured, a + b);
    }
    // A capture file others may read is left alone.
    chmod(path.c_str(), 0644);
    gSendDataToDevice = 1;
    CaptureStdout([&] { SendDataToFile(const_cast<uint8_t*>(a.data()), 3, 1); });
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // Still the five bytes from before: the three just sent were not added once the mode had
    // become 0644.
    EXPECT_EQ(st.st_size, 5);
    unlink(path.c_str());
    gDeviceCaptureFile[0] = '\0';
}
#endif
