// Builders of the GDI command records.
#include "gdi_cmd.h"

#include <cstring>

#include "gdi_job_model.h"

// Fills the command records that describe a job, its pages and its image data to the printer, one
// builder per record. Short records go through Frame, which clears them and writes the leading
// byte, length and command, then get their payload, and last a checksum byte from Seal or
// SealProfile. Long platform M records start with the header written by SetCmdType and carry no
// checksum. The builders send nothing; they write into the caller's record and return 1, apart
// from the date builders, which can return 0. The two counters below are read by the coverage and
// image-checksum builders, so they must be final for the page before those run.
uint64_t gImageCoverage = 0;
uint64_t gImageChecksum = 0;

// These records are sent as they stand, so their checksums are already worked out: the last byte
// before the terminating zero brings the sum to 0 mod 256. Changing a byte means recomputing it.
const unsigned char hostUseCmd[5] = {0x0B, 0x04, 0x32, 0xBF, 0};
const unsigned char formFeedCmd[5] = {0x0B, 0x04, 0x18, 0xD9, 0};
const unsigned char queryStatusCmd[6] = {0x0B, 0x05, 0x31, 0x80, 0x3F, 0};
const unsigned char resetCmd[5] = {0x0B, 0x04, 0x17, 0xDA, 0};
const unsigned char machineDuplexCmd[5] = {0x0B, 0x04, 0x40, 0xB1, 0};
const unsigned char manualDuplexCmd_C[5] = {0x0B, 0x04, 0x30, 0xC1, 0};
const unsigned char manualDuplexCmd_Z[5] = {0x0B, 0x04, 0x1B, 0xD6, 0};
const unsigned char abortCmd[5] = {0x0B, 0x04, 0x16, 0xDB, 0};

const unsigned char UEL_CMD[10] = "\x1b%-12345X";
const unsigned char UEL_CMD_C[10] = "\x1b\xff-12345X";
const unsigned char fwVer[17] = "versions=3.1.2.1";
const unsigned char PJLheader[16] = "\x1b%-12345X@PJL\r\n";
const unsigned char pjlVersion[27] = "@PJL LANGUAGEVERSION=1.0\r\n";
const unsigned char pjlPreSendTime[14] = "@PJL JOBTIME=";
unsigned char pjlPostSendTime[19] = {};
const unsigned char pjlPreComputerName[15] = "@PJL JOBOWNER=";
char pjlPostComputerName[33] = {};
const unsigned char CRLF[3] = "\r\n";
const unsigned char pjlCmd[25] = "@PJL ENTER LANGUAGE=PL\r\n";
const unsigned char endOfJobCmd[37] = "\x1b%-12345X@PJL\r\n@PJL EOJ\r\n\x1b%-12345X\r\n";
const unsigned char pjlJZJZ_Quince[5] = "JZJZ";

namespace {

// Frames a short record: leading byte, length, command; the checksum is
// added by Seal once the payload is in place.
template <typename T> void Frame(T* pCmd, uint8_t cmd)
{
    // Clearing first makes every field that a builder leaves alone go out as zero, so Frame has to
    // come before any payload is written.
    std::memset(pCmd, 0, sizeof *pCmd);
    auto* p = reinterpret_cast<uint8_t*>(pCmd);
    p[0] = GDI_LEADING_BYTE;
    // The length counts the whole record, checksum included, and has to fit one byte; the largest
    // record framed here is 48 bytes.
    p[1] = uint8_t(sizeof *pCmd);
    p[2] = cmd;
}

// Computed checksum in the last byte.
template <typename T> void Seal(T* pCmd)
{
    // Sums everything before the last byte, so any field changed after this call makes the
    // checksum wrong.
    auto* p = reinterpret_cast<uint8_t*>(pCmd);
    p[sizeof *pCmd - 1] = CalcChecksum(p, int(sizeof *pCmd) - 1);
}

// The records whose checksum the colour profile replaces by a fixed byte.
template <typename T> void SealProfile(T* pCmd)
{
    // The choice is made at compile time. Records that call Seal directly keep a computed checksum
    // in the colour profile too.
    if constexpr (kGdiColorProfile)
        reinterpret_cast<uint8_t*>(pCmd)[sizeof *pCmd - 1] = GDI_COLOR_FIXED_CHECKSUM;
    else
        Seal(pCmd);
}

// Packs the job options into one byte. DuplexMode and saveMode arrive as ready-made bits (0x20 and
// 0x10), while the other options are tested for non-zero. Watermark, duplex and n-up together give
// 0x80 | 0x20 | 0x02 = 0xA2.
uint8_t JobFlags(const GDI_START_DOC_PARAM* p)
{
    uint8_t flags = p->watermarkEnable ? 0x80 : 0;
    flags |= p->DuplexMode | p->saveMode;
    if (p->bookletEnable)
        flags |= 0x08;
    if (p->posterEnable)
        flags |= 0x04;
    if (p->nupEnable)
        flags |= 0x02;
    if (p->overlapEnable)
        flags |= 0x01;
    return flags;
}

}  // namespace

// For 0x0B, 0x04, 0x32 the sum is 0x41 and the result 0x100 - 0x41 = 0xBF, the last byte sent of
// hostUseCmd. A sum that is a multiple of 256 gives 0x100, which the cast turns into 0. Null or
// empty input also gives 0.
unsigned char CalcChecksum(const unsigned char* pSrc, int len)
{
    if (len < 1 || !pSrc)
        return 0;
    unsigned sum = 0;
    for (int i = 0; i < len; ++i)
        sum += pSrc[i];
    return static_cast<unsigned char>(0x100 - (sum & 0xFF));
}

int GetJobSpecCmd_C(PGDI_START_DOC_PARAM pStartDocParam, GDI_JOB_SPEC_C* pCmd)
{
    Frame(pCmd, 0x11);
    // Only the low byte of the job ID fits this record; the platform Z record carries all 32 bits.
    pCmd->jobID = uint8_t(pStartDocParam->jobID);
    pCmd->param = JobFlags(pStartDocParam);
    Seal(pCmd);
    return 1;
}

int GetJobSpecCmd_Z(PGDI_START_DOC_PARAM pStartDocParam, GDI_JOB_SPEC_Z* pCmd)
{
    Frame(pCmd, 0x11);
    pCmd->param = JobFlags(pStartDocParam);
    pCmd->JobIdBytes.set(uint32_t(pStartDocParam->jobID));
#ifdef GDI_COLOR_FILTER
    // The model is recognised by an exact match of gPPDFile, so that global must be set before the
    // record is built.
    pCmd->modelFlag = std::strcmp(gPPDFile, kGdiModelTansy) == 0 ? 0 : 1;
#endif
    SealProfile(pCmd);
    return 1;
}

int GetTonerSaveCmd(PGDI_START_DOC_PARAM pStartDocParam, GDI_TONER_SAVE* pCmd)
{
    Frame(pCmd, 0x19);
    pCmd->enable = uint8_t(pStartDocParam->tonerSaveEnable);
    Seal(pCmd);
    return 1;
}

int GetFineModeCmd(PGDI_START_DOC_PARAM pStartDocParam, GDI_FINEMODE* pCmd)
{
    // The date record uses command 0x1F as well; the two differ in length, 5 bytes here against 8
    // there.
    Frame(pCmd, 0x1F);
    pCmd->enable = pStartDocParam->FineMode;
    SealProfile(pCmd);
    return 1;
}

int GetDensityCmd(PGDI_START_DOC_PARAM pStartDocParam, GDI_DENSITY_PARAM* pCmd)
{
    Frame(pCmd, 0x15);
    pCmd->level = pStartDocParam->densityLevel;
    SealProfile(pCmd);
    return 1;
}

// Taking the time as an argument keeps the result independent of the clock.
int GetSysTimeCmdAt(GDI_SYSTEM_DATE* pCmd, const struct tm* pLocal)
{
    if (!pCmd || !pLocal)
        return 0;
    Frame(pCmd, 0x1F);
    // struct tm counts years from 1900 and months from 0, so tm_year 124 and tm_mon 0 become 2024
    // and 1. The year goes out low byte first, as 0xE8 0x07.
    pCmd->year.set(uint32_t(pLocal->tm_year + 1900));
    pCmd->month = uint8_t(pLocal->tm_mon + 1);
    pCmd->day = uint8_t(pLocal->tm_mday);
    Seal(pCmd);
    return 1;
}

int GetSysTimeCmd(GDI_SYSTEM_DATE* pCmd)
{
    if (!pCmd)
        return 0;
    // localtime_r fills a local struct, so no static buffer is shared with other callers.
    time_t now = time(nullptr);
    struct tm local {};
    if (!localtime_r(&now, &local))
        return 0;
    return GetSysTimeCmdAt(pCmd, &local);
}

int GetTonerParamCmdForRowan(PGDI_START_DOC_PARAM, GDI_TONER_PARAM_Teak* pCmd)
{
    Frame(pCmd, 0x1E);
    auto* p = reinterpret_cast<uint8_t*>(pCmd);
    // The colour record is finished inside this branch: bytes 3 and 34 keep the zero from Frame,
    // and the fixed byte takes the place of a checksum.
    if constexpr (kGdiColorProfile) {
        // Frame and paramVer as in the mono profile, everything else 0x20.
        std::memset(p + 4, 0x20, 30);  // bytes 4 to 33
        pCmd->checkSum = GDI_COLOR_FIXED_CHECKSUM;
        return 1;
    }
    // The fills use byte offsets, so they depend on the field order that the header's static
    // asserts pin down; inserting a field means adjusting both ranges.
    std::memset(p + 10, 0x20, 3);   // tonerSave, temperaLow, temperaHigh
    std::memset(p + 15, 0x20, 18);  // cartridge counts to highDpi
    pCmd->paramVer = 0x00;
    pCmd->densityLow = 0x1E;
    pCmd->densityHigh = 0x24;
    pCmd->paperSizeMax = 0x26;
    pCmd->paperSizeMid = 0x2F;
    pCmd->paperSizeMin = 0x50;
    pCmd->warmUp = 0x06;
    pCmd->duplex = 0x28;
    pCmd->mediaSpel = 0x2C;
    pCmd->allowMaxCnt = 0x0A;
    pCmd->reser = 0x00;
    Seal(pCmd);
    return 1;
}

int GetTonerParamCmdForSpruce(PGDI_START_DOC_PARAM, GDI_TONER_PARAM_Spruce* pCmd)
{
    Frame(pCmd, 0x1E);
    auto* p = reinterpret_cast<uint8_t*>(pCmd);
    pCmd->paramVer = 0x00;
    pCmd->densityLow = 0x17;
    pCmd->densityHigh = 0x26;
    pCmd->paperSizeMaxresvered = 0x00;
    pCmd->paperSizeMid = 0x30;
    pCmd->paperSizeMin = 0x40;
    pCmd->warmUp = 0x20;
    pCmd->tonerSave = 0x17;
    pCmd->temperaLow = 0x20;
    pCmd->temperaHigh = 0x20;
    // Covers bytes 15 to 31 and stops just before highDpi, which has its own value in this record.
    std::memset(p + 15, 0x20, 17);  // cartridge counts to idle
    pCmd->highDpi = 0x08;
    pCmd->allowMaxCnt = 0x0A;
    // The sum covers bytes 0 to 34; the reserved bytes after it are zero.
    pCmd->checkSum = kGdiColorProfile ? GDI_COLOR_FIXED_CHECKSUM : CalcChecksum(p, 35);
    return 1;
}

// Writes the 16-byte header only, with every number high byte first. cmdLen is taken as given and
// not checked against the record that follows.
int SetCmdType(GDI_JOB_SPEC_M* pCmd, uint32_t cmdLen, uint32_t cmdType, uint32_t cmdParamNumber,
               uint16_t cmdParamNumberLen, uint16_t cmdSignature)
{
    pCmd->cmdLen.set(cmdLen);
    pCmd->cmdType.set(cmdType);
    pCmd->cmdParamNumber.set(cmdParamNumber);
    pCmd->cmdParamNumberLen.set(cmdParamNumberLen);
    pCmd->cmdSignature.set(cmdSignature);
    return 1;
}

int GetTonerParamCmdForPlatformM(GDI_TONER_PARAM_PLATFORM_M* pCmd, uint32_t cmdLen, uint32_t cmdType,
                                 uint32_t cmdParamNumber, uint16_t cmdParamNumberLen, uint16_t cmdSignature)
{
    std::memset(pCmd, 0, sizeof *pCmd);
    SetCmdType(&pCmd->header, cmdLen, cmdType, cmdParamNumber, cmdParamNumberLen, cmdSignature);
    // The 36 values in wire order.
    static constexpr uint16_t values[36] = {
        0,   81,  115, 110, 150,            // paramVer .. highSpeedPageSize2
        122, 100, 150, 200,                 // lowSpeedBase .. lowSpeedPageSzie3
        100, 81,  100, 100, 100,            // warmUp .. duplex
        100, 100, 100, 100, 100, 100, 100,  // cartridgeCnt_1 .. _7
        100, 100, 100,                      // printSpeed_1 .. _3
        120, 135, 150, 180, 200,            // highSpeedCoverRate_1 .. _5
        120, 150, 190, 350, 400,            // lowSpeedCoverRate_1 .. _5
        100, 100,                           // idle, dpi1200
    };
    // Writes through a byte pointer from the first field after the header. 36 values of two bytes
    // fill 72 bytes, which with the 16 of the header makes the record's 88. The value 350 is
    // 0x015E and goes out as 0x01 0x5E.
    auto* field = reinterpret_cast<uint8_t*>(pCmd) + offsetof(GDI_TONER_PARAM_PLATFORM_M, paramVer);
    for (int i = 0; i < 36; ++i) {
        field[2 * i] = uint8_t(values[i] >> 8);
        field[2 * i + 1] = uint8_t(values[i]);
    }
    return 1;
}

int GetPageSpecCmd(PGDI_START_PAGE_PARAM p, GDI_PAGE_SPEC* pCmd, int platform)
{
    Frame(pCmd, 0x12);
    pCmd->paperSize = uint8_t(p->paperSize);
    pCmd->mediaType = uint8_t(p->mediaType);
    pCmd->resolutionX = uint8_t(p->resolutionX);
    pCmd->resolutionY = uint8_t(p->resolutionY);
    pCmd->tray = uint8_t(p->tray);
    // Three settings share this byte by OR, so their values must not overlap. Platform Z gets 0
    // whatever the page asks for.
    pCmd->colorMode_feedEdge_marginUnit =
        platform == GDI_PLATFORM_Z ? 0 : uint8_t(p->colorMode | p->feedEdge | p->marginUnit);
    pCmd->copies.set(p->copies);
    pCmd->marginX.set(p->marginX);
    pCmd->marginY.set(p->marginY);
    pCmd->pageNum.set(p->pageNum);
    SealProfile(pCmd);
    return 1;
}

int GetCustomPaperCmd(PGDI_START_PAGE_PARAM p, GDI_CUSTOM_PAPER* pCmd, int platform)
{
    Frame(pCmd, 0x13);
    // The paper code that marks a custom size depends on the platform: 255 on C, 0 on Z. For any
    // other paper the record is still built, with all four sizes zero.
    bool custom =
        (platform == GDI_PLATFORM_C && p->paperSize == 255) || (platform == GDI_PLATFORM_Z && p->paperSize == 0);
    if (custom) {
        pCmd->physicalPageW.set(p->userPhyPgW);
        pCmd->physicalPageH.set(p->userPhyPgH);
        pCmd->printableAreaW.set(p->userPrntAreaW);
        pCmd->printableAreaH.set(p->userPrntAreaH);
    }
    SealProfile(pCmd);
    return 1;
}

int GetRasterImageCmd(PGDI_SEND_PAGE_PARAM p, GDI_RASTER_IMAGE* pCmd)
{
    Frame(pCmd, 0x0C);
    pCmd->colorPlane = p->colorPlane;
    pCmd->colorDepth_dataPacking_compression = uint8_t(p->colorDepth | p->dataPacking | p->compression);
    pCmd->wholeRasterImageW.set(p->whlImgW);
    pCmd->wholeRasterImageH.set(p->whlImgH);
    // The colour profile leaves these fields zero and sends only the size of the whole image.
    if constexpr (!kGdiColorProfile) {
        pCmd->rasterImageW.set(p->rasImgW);
        // rasImgH is 64 bits wide in the page parameters, but the record holds only its low 16
        // bits.
        pCmd->rasterImageH.set(uint32_t(p->rasImgH & 0xFFFF));
        pCmd->compressedImageBytes.set(uint32_t(p->cmpImgBytes));
    }
    SealProfile(pCmd);
    return 1;
}

int GetRasterImageCmdHazel(PGDI_COLOR_SEND_PAGE_PARAM p, GDI_RASTER_IMAGE* pCmd)
{
    Frame(pCmd, 0x0C);
    pCmd->colorPlane = p->colorPlane;
    pCmd->colorDepth_dataPacking_compression = uint8_t(p->colorDepth | p->dataPacking | p->compression);
    pCmd->wholeRasterImageW.set(p->whlImgW & 0xFFFF);
    pCmd->wholeRasterImageH.set(p->whlImgH & 0xFFFF);
    pCmd->checkSum = GDI_COLOR_FIXED_CHECKSUM;
    return 1;
}

// Sends the low 16 bits of gImageChecksum, low byte first.
int GetImageDataChenksumCmd(GDI_IMAGE_DATA_CHECKSUM* pCmd)
{
    Frame(pCmd, 0x1A);
    pCmd->imageChecksum.set(uint32_t(gImageChecksum & 0xFFFF));
    Seal(pCmd);
    return 1;
}

// Scales the page's dot count by resolution, density and paper width, then divides by 1000. With
// 2,000,000 dots at 1200, density 2 and width 150 this is 2,000,000 * 0.25 * 1.0 * 1.5 / 1000 =
// 750.
int GetCoverageCmd_C(PGDI_END_PAGE_PARAM p, GDI_COVERAGE_C* pCmd)
{
    Frame(pCmd, 0x1E);
    // Single precision throughout, as the firmware's table was made.
    float c = static_cast<float>(gImageCoverage);
    float resolution = p->resolutionE == 1200 ? 0.25f : 1.0f;
    float density = 1.0f;
    if (p->densityE == 0 || p->densityE == 1)
        density = 0.7f;
    else if (p->densityE == 3 || p->densityE == 4)
        density = 1.2f;
    float width = 1.0f;
    if (p->paperWidthE >= 126 && p->paperWidthE <= 174)
        width = 1.5f;
    else if (p->paperWidthE < 125)
        width = 2.0f;
    float value = c * resolution * density * width / 1000.0f;
    // The fraction is cut off, and a result above 65535 wraps to its low 16 bits.
    uint16_t points = uint16_t(static_cast<int64_t>(value) & 0xFFFF);
    pCmd->printedPoints.set(points);
    // Handed back to the caller through the page record, so it matches what was put on the wire.
    p->dotCnt = points;
    Seal(pCmd);
    return 1;
}

// Sends thousands of dots in 6-bit groups, lowest first. 5,000,000 dots give v = 5000, split into
// 8, 14 and 1, since 8 + 14 * 64 + 1 * 4096 = 5000. The top group holds the remaining 4 bits.
int GetCoverageCmd_Z(GDI_COVERAGE_Z* pCmd)
{
    Frame(pCmd, 0x19);
    uint16_t v = uint16_t(gImageCoverage / 1000);
    pCmd->printedPoints[0] = v & 0x3F;
    pCmd->printedPoints[1] = (v >> 6) & 0x3F;
    pCmd->printedPoints[2] = uint8_t(v >> 12);
    SealProfile(pCmd);
    return 1;
}

// paramLen is the size of this whole 12-byte record, not just of its value.
int SetCmdParam(GDI_SET_PARAM* pCmd, uint16_t ParamCmd, uint8_t ParamType, uint32_t cmdParamValue)
{
    pCmd->paramLen.set(sizeof *pCmd);
    pCmd->paramCmd.set(ParamCmd);
    pCmd->paramType = ParamType;
    pCmd->paramReserve = 0;
    pCmd->ParamValue.set(cmdParamValue);
    return 1;
}

// The JBIG fields follow the header directly, so the header announces 0 parameters of length 0.
// Width, height and L0 are 64 bits in memory and are cut to 32 here.
int SetJBIGCmdAndParam(GDI_SET_JBIG_PARAM* pCmd, JBIG_BIH JbigBih, uint32_t cmdLen, uint32_t cmdType,
                       uint16_t cmdSignature)
{
    SetCmdType(&pCmd->header, cmdLen, cmdType, 0, 0, cmdSignature);
    pCmd->cmdParamDl = JbigBih.ParamDl;
    pCmd->cmdParamD = JbigBih.ParamD;
    pCmd->cmdParamP = JbigBih.ParamP;
    pCmd->cmdParamReserved = JbigBih.ParamReserved;
    pCmd->cmdParamXd.set(uint32_t(JbigBih.ParamImgWidth));
    pCmd->cmdParamYd.set(uint32_t(JbigBih.ParamImgHeight));
    pCmd->cmdParamL0.set(uint32_t(JbigBih.ParamL0));
    pCmd->cmdParamMx = JbigBih.ParamMx;
    pCmd->cmdParamMy = JbigBih.ParamMy;
    pCmd->cmdParamOrder = JbigBih.ParamOrder;
    pCmd->cmdParamOption = JbigBih.ParamOption;
    return 1;
}

// Image width, stripe height and band height come from ParamImgWidth, ParamL0 and ParamImgHeight,
// in that order.
int GetBandHeaderCmd(GDI_BAND_HEADER* pCmd, const JBIG_BIH* pBand, uint32_t compDataSize, uint32_t bandIndex)
{
    Frame(pCmd, 0x1A);
    pCmd->planes = pBand->ParamP;
    pCmd->imageWidth.set(uint32_t(pBand->ParamImgWidth));
    pCmd->stripeHeight.set(uint32_t(pBand->ParamL0));
    pCmd->bandHeight.set(uint32_t(pBand->ParamImgHeight));
    pCmd->mx = pBand->ParamMx;
    pCmd->my = pBand->ParamMy;
    pCmd->order = pBand->ParamOrder;
    pCmd->options = pBand->ParamOption;
    pCmd->BandInfo.compDataSize.set(compDataSize);
    pCmd->BandInfo.compDataSizePadded.set(compDataSize);
    pCmd->BandInfo.posHorz.set(0);
    pCmd->BandInfo.posVert.set(bandIndex * 256);
    pCmd->BandInfo.plane.set(3);
    pCmd->BandInfo.bitSlicePane.set(0);
    Seal(pCmd);
    return 1;
}
