// Records and builders of the GDI command stream, shared by both raster filters.
//
// The same sources build a mono and a colour profile; GDI_COLOR_FILTER selects
// the colour one. Records are plain byte layouts: every multi-byte field is a
// byte array written in the order the record demands (little-endian in the
// short records of platforms C and Z, big-endian in the long records of
// platform M), so nothing depends on the host's byte order or on packing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>

// Firmware variants of the GDI stream.
enum GDI_PLATFORM : int {
    GDI_PLATFORM_UNKNOWN = 0,
    GDI_PLATFORM_C = 1,
    GDI_PLATFORM_Z = 2,
    GDI_PLATFORM_M = 3,
};

#ifdef GDI_COLOR_FILTER
inline constexpr bool kGdiColorProfile = true;
#else
inline constexpr bool kGdiColorProfile = false;
#endif

// Per-page counters feeding the end-of-page records: black dots of the page
// (added by the halftoning) and the image-data checksum (set by the band
// compression).
extern uint64_t gImageCoverage;
extern uint64_t gImageChecksum;

// ---------------------------------------------------------------------------
// Fixed-order integer fields.

struct LE16 {
    uint8_t b[2];
    void set(uint32_t v)
    {
        b[0] = uint8_t(v);
        b[1] = uint8_t(v >> 8);
    }
    uint16_t get() const { return uint16_t(b[0] | b[1] << 8); }
};
struct LE32 {
    uint8_t b[4];
    void set(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b[i] = uint8_t(v >> (8 * i));
    }
    uint32_t get() const { return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24; }
};
struct BE16 {
    uint8_t b[2];
    void set(uint32_t v)
    {
        b[0] = uint8_t(v >> 8);
        b[1] = uint8_t(v);
    }
    uint16_t get() const { return uint16_t(b[0] << 8 | b[1]); }
};
struct BE32 {
    uint8_t b[4];
    void set(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b[i] = uint8_t(v >> (24 - 8 * i));
    }
    uint32_t get() const { return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]); }
};
static_assert(sizeof(LE16) == 2 && sizeof(LE32) == 4 && sizeof(BE16) == 2 && sizeof(BE32) == 4);
static_assert(alignof(LE32) == 1 && alignof(BE32) == 1);

// ---------------------------------------------------------------------------
// Short records (platforms C and Z): 0x0B, length, command, payload, checksum.

constexpr uint8_t GDI_LEADING_BYTE = 0x0B;
// The colour profile puts this in place of several computed checksums.
constexpr uint8_t GDI_COLOR_FIXED_CHECKSUM = 0x3F;

struct GDI_JOB_SPEC_C {
    uint8_t leadingByte, cmdLen, cmd;
    uint8_t jobID;
    uint8_t param;
    uint8_t checkSum;
};

struct GDI_JOB_SPEC_Z {
    uint8_t leadingByte, cmdLen, cmd;
    uint8_t param;
    LE32 JobIdBytes;
#ifdef GDI_COLOR_FILTER
    uint8_t modelFlag;  // 0 for the one model that wants it, 1 otherwise
#endif
    uint8_t checkSum;
};

struct GDI_TONER_SAVE {
    uint8_t leadingByte, cmdLen, cmd;
    uint8_t enable;
    uint8_t checkSum;
};

struct GDI_DENSITY_PARAM {
    uint8_t leadingByte, cmdLen, cmd;
    uint8_t level;
    uint8_t checkSum;
};

struct GDI_FINEMODE {
    uint8_t leadingByte, cmdLen, cmd;
    uint8_t enable;
    uint8_t checkSum;
};

struct GDI_SYSTEM_DATE {
    uint8_t leadingByte, cmdLen, cmd;
    LE16 year;
    uint8_t month;
    uint8_t day;
    uint8_t checkSum;
};

struct GDI_TONER_PARAM_Teak {
    uint8_t leadingByte, cmdLen, cmd;
    uint8_t paramVer, densityLow, densityHigh;
    uint8_t paperSizeMax, paperSizeMid, paperSizeMin;
    uint8_t warmUp, tonerSave, temperaLow, temperaHigh, duplex, mediaSpel;
    uint8_t cartridgeCnt_1, cartridgeCnt_2, cartridgeCnt_3, cartridgeCnt_4, cartridgeCnt_5, cartridgeCnt_6,
        cartridgeCnt_7;
    uint8_t printSpeed_1, printSpeed_2, printSpeed_3;
    uint8_t coverRate_1, coverRate_2, coverRate_3, coverRate_4;
    uint8_t wasteToner_1, wasteToner_2;
    uint8_t idle, highDpi, allowMaxCnt, reser;
    uint8_t checkSum;
};

struct GDI_TONER_PARAM_Spruce {
    uint8_t leadingByte, cmdLen, cmd;
    uint8_t paramVer, densityLow, densityHigh;
    uint8_t paperSizeMaxresvered, paperSizeMid, paperSizeMin;
    uint8_t warmUp, tonerSave, temperaLow, temperaHigh;
    uint8_t duplexandmediaSpelresvered[2];
    uint8_t cartridgeCnt_1, cartridgeCnt_2, cartridgeCnt_3, cartridgeCnt_4, cartridgeCnt_5, cartridgeCnt_6,
        cartridgeCnt_7;
    uint8_t printSpeed_1, printSpeed_2, printSpeed_3;
    uint8_t coverRate_1, coverRate_2, coverRate_3, coverRate_4;
    uint8_t wasteToner_1, wasteToner_2;
    uint8_t idle, highDpi, allowMaxCnt;
    uint8_t reser[5];
    uint8_t checkSum;
};

struct GDI_PAGE_SPEC {
    uint8_t leadingByte, cmdLen, cmd;
    uint8_t paperSize, mediaType, resolutionX, resolutionY, tray;
    uint8_t colorMode_feedEdge_marginUnit;
    LE16 copies, marginX, marginY, pageNum;
    uint8_t checkSum;
};

struct GDI_CUSTOM_PAPER {
    uint8_t leadingByte, cmdLen, cmd;
    LE16 physicalPageW, physicalPageH, printableAreaW, printableAreaH;
    uint8_t checkSum;
};

struct GDI_RASTER_IMAGE {
    uint8_t leadingByte, cmdLen, cmd;
    uint8_t colorPlane;
    uint8_t colorDepth_dataPacking_compression;
    LE16 wholeRasterImageW, wholeRasterImageH, rasterImageW, rasterImageH;
    LE32 compressedImageBytes;
    uint8_t checkSum;
};

struct GDI_IMAGE_DATA_CHECKSUM {
    uint8_t leadingByte, cmdLen, cmd;
    LE16 imageChecksum;
    uint8_t checkSum;
};

struct GDI_COVERAGE_C {
    uint8_t leadingByte, cmdLen, cmd;
    LE16 printedPoints;
    uint8_t checkSum;
};

struct GDI_COVERAGE_Z {
    uint8_t leadingByte, cmdLen, cmd;
    uint8_t printedPoints[3];  // three 6-bit groups, lowest first
    uint8_t checkSum;
};

struct _BAND_INFO {
    LE32 compDataSize, compDataSizePadded, posHorz, posVert, plane, bitSlicePane;
};

struct GDI_BAND_HEADER {
    uint8_t leadingByte, cmdLen, cmd;
    uint8_t reserved3, reserved4;
    uint8_t planes;
    uint8_t reserved6;
    LE32 imageWidth;
    LE32 stripeHeight;
    LE32 bandHeight;
    uint8_t mx, my, order, options;
    _BAND_INFO BandInfo;
    uint8_t checkSum;
};

// ---------------------------------------------------------------------------
// Long records (platform M): 16-byte big-endian header ending in "ZZ".

constexpr uint16_t GDI_SIGNATURE_M = 0x5A5A;

enum GDI_CMD_TYPE_M : uint32_t {
    START_DOC_CMD = 0,
    END_DOC_CMD = 1,
    START_PAGE_CMD = 2,
    END_PAGE_CMD = 3,
    JBIG_PARAM_CMD = 4,
    JBIG_DATA_CMD = 5,
    JBIG_END_CMD = 6,
    MANUAL_DUPLEX_CMD = 11,
    TONER_PARAM = 17,
};

enum GDI_PARAM_CODE_M : uint16_t {
    TOTAL_PAGE_PARAM = 0,  // codes 0, 1 and 2 of START_DOC_CMD
    PAPER_SIZE_PARAM = 3,
    COPIES_PARAM = 4,
    INPUT_TRAY_PARAM = 5,
    MEDIA_TYPE_PARAM = 6,
    CHANNEL_NUM_PARAM = 7,
    H_RESOLUTION_PARAM = 8,
    V_RESOLUTION_PARAM = 9,
    IMG_WIDTH_PARAM = 12,
    IMG_HEIGHT_PARAM = 13,
    VIDEO_DEPTH_PARAM = 16,
    VIDEO_WIDTH_PARAM = 17,
    VIDEO_HEIGHT_PARAM = 18,
    RET_PARAM = 22,
    CUSTOM_WIDTH_PARAM = 24,
    CUSTOM_HEIGHT_PARAM = 25,
    CUSTOM_PAPER_UNIT_PARAM = 26,
    DENSITY_PARAM = 0xFF00,
};

// A largest JBIG_DATA_CMD package.
constexpr uint32_t GDI_JBIG_PACKAGE_M = 65536;

struct GDI_JOB_SPEC_M {
    BE32 cmdLen;
    BE32 cmdType;
    BE32 cmdParamNumber;
    BE16 cmdParamNumberLen;
    BE16 cmdSignature;
};

struct GDI_SET_PARAM {
    BE32 paramLen;
    BE16 paramCmd;
    uint8_t paramType;
    uint8_t paramReserve;
    BE32 ParamValue;
};

struct GDI_SET_JBIG_PARAM {
    GDI_JOB_SPEC_M header;
    uint8_t cmdParamDl, cmdParamD, cmdParamP, cmdParamReserved;
    BE32 cmdParamXd, cmdParamYd, cmdParamL0;
    uint8_t cmdParamMx, cmdParamMy, cmdParamOrder, cmdParamOption;
};

struct GDI_TONER_PARAM_PLATFORM_M {
    GDI_JOB_SPEC_M header;
    BE16 paramVer, densityLow, densityHigh, highSpeedPageSize1, highSpeedPageSize2;
    BE16 lowSpeedBase, lowSpeedPageSzie1, lowSpeedPageSzie2, lowSpeedPageSzie3;
    BE16 warmUp, tonerSave, temperaLow, temperaHigh, duplex;
    BE16 cartridgeCnt_1, cartridgeCnt_2, cartridgeCnt_3, cartridgeCnt_4, cartridgeCnt_5, cartridgeCnt_6, cartridgeCnt_7;
    BE16 printSpeed_1, printSpeed_2, printSpeed_3;
    BE16 highSpeedCoverRate_1, highSpeedCoverRate_2, highSpeedCoverRate_3, highSpeedCoverRate_4, highSpeedCoverRate_5;
    BE16 lowSpeedCoverRate_1, lowSpeedCoverRate_2, lowSpeedCoverRate_3, lowSpeedCoverRate_4, lowSpeedCoverRate_5;
    BE16 idle, dpi1200;
};

// ---------------------------------------------------------------------------
// Layouts on the wire.

static_assert(sizeof(GDI_JOB_SPEC_C) == 6);
static_assert(offsetof(GDI_JOB_SPEC_C, jobID) == 3 && offsetof(GDI_JOB_SPEC_C, param) == 4);
#ifdef GDI_COLOR_FILTER
static_assert(sizeof(GDI_JOB_SPEC_Z) == 10 && offsetof(GDI_JOB_SPEC_Z, modelFlag) == 8);
#else
static_assert(sizeof(GDI_JOB_SPEC_Z) == 9);
#endif
static_assert(offsetof(GDI_JOB_SPEC_Z, param) == 3 && offsetof(GDI_JOB_SPEC_Z, JobIdBytes) == 4);
static_assert(sizeof(GDI_TONER_SAVE) == 5 && sizeof(GDI_DENSITY_PARAM) == 5 && sizeof(GDI_FINEMODE) == 5);
static_assert(sizeof(GDI_SYSTEM_DATE) == 8 && offsetof(GDI_SYSTEM_DATE, year) == 3 &&
              offsetof(GDI_SYSTEM_DATE, month) == 5 && offsetof(GDI_SYSTEM_DATE, day) == 6);
static_assert(sizeof(GDI_TONER_PARAM_Teak) == 36 && offsetof(GDI_TONER_PARAM_Teak, mediaSpel) == 14 &&
              offsetof(GDI_TONER_PARAM_Teak, cartridgeCnt_1) == 15 && offsetof(GDI_TONER_PARAM_Teak, highDpi) == 32 &&
              offsetof(GDI_TONER_PARAM_Teak, allowMaxCnt) == 33 && offsetof(GDI_TONER_PARAM_Teak, checkSum) == 35);
static_assert(sizeof(GDI_TONER_PARAM_Spruce) == 40 &&
              offsetof(GDI_TONER_PARAM_Spruce, duplexandmediaSpelresvered) == 13 &&
              offsetof(GDI_TONER_PARAM_Spruce, cartridgeCnt_1) == 15 && offsetof(GDI_TONER_PARAM_Spruce, idle) == 31 &&
              offsetof(GDI_TONER_PARAM_Spruce, highDpi) == 32 && offsetof(GDI_TONER_PARAM_Spruce, reser) == 34 &&
              offsetof(GDI_TONER_PARAM_Spruce, checkSum) == 39);
static_assert(sizeof(GDI_PAGE_SPEC) == 18 && offsetof(GDI_PAGE_SPEC, colorMode_feedEdge_marginUnit) == 8 &&
              offsetof(GDI_PAGE_SPEC, copies) == 9 && offsetof(GDI_PAGE_SPEC, pageNum) == 15);
static_assert(sizeof(GDI_CUSTOM_PAPER) == 12 && offsetof(GDI_CUSTOM_PAPER, printableAreaH) == 9);
static_assert(sizeof(GDI_RASTER_IMAGE) == 18 && offsetof(GDI_RASTER_IMAGE, wholeRasterImageW) == 5 &&
              offsetof(GDI_RASTER_IMAGE, rasterImageH) == 11 && offsetof(GDI_RASTER_IMAGE, compressedImageBytes) == 13);
static_assert(sizeof(GDI_IMAGE_DATA_CHECKSUM) == 6 && sizeof(GDI_COVERAGE_C) == 6 && sizeof(GDI_COVERAGE_Z) == 7);
static_assert(sizeof(_BAND_INFO) == 24);
static_assert(sizeof(GDI_BAND_HEADER) == 48 && offsetof(GDI_BAND_HEADER, planes) == 5 &&
              offsetof(GDI_BAND_HEADER, imageWidth) == 7 && offsetof(GDI_BAND_HEADER, stripeHeight) == 11 &&
              offsetof(GDI_BAND_HEADER, bandHeight) == 15 && offsetof(GDI_BAND_HEADER, mx) == 19 &&
              offsetof(GDI_BAND_HEADER, options) == 22 && offsetof(GDI_BAND_HEADER, BandInfo) == 23 &&
              offsetof(GDI_BAND_HEADER, checkSum) == 47);
static_assert(sizeof(GDI_JOB_SPEC_M) == 16 && offsetof(GDI_JOB_SPEC_M, cmdParamNumberLen) == 12 &&
              offsetof(GDI_JOB_SPEC_M, cmdSignature) == 14);
static_assert(sizeof(GDI_SET_PARAM) == 12 && offsetof(GDI_SET_PARAM, paramType) == 6 &&
              offsetof(GDI_SET_PARAM, ParamValue) == 8);
static_assert(sizeof(GDI_SET_JBIG_PARAM) == 36 && offsetof(GDI_SET_JBIG_PARAM, cmdParamXd) == 20 &&
              offsetof(GDI_SET_JBIG_PARAM, cmdParamL0) == 28 && offsetof(GDI_SET_JBIG_PARAM, cmdParamMx) == 32 &&
              offsetof(GDI_SET_JBIG_PARAM, cmdParamOption) == 35);
static_assert(sizeof(GDI_TONER_PARAM_PLATFORM_M) == 88 && offsetof(GDI_TONER_PARAM_PLATFORM_M, cartridgeCnt_1) == 44 &&
              offsetof(GDI_TONER_PARAM_PLATFORM_M, idle) == 84);

// ---------------------------------------------------------------------------
// Constant commands and text literals. Each array keeps a terminating zero
// that is never sent: send sizeof - 1 bytes.

extern const unsigned char hostUseCmd[5];
extern const unsigned char formFeedCmd[5];
extern const unsigned char queryStatusCmd[6];
extern const unsigned char resetCmd[5];
extern const unsigned char machineDuplexCmd[5];
extern const unsigned char manualDuplexCmd_C[5];
extern const unsigned char manualDuplexCmd_Z[5];
extern const unsigned char abortCmd[5];

extern const unsigned char UEL_CMD[10];
extern const unsigned char UEL_CMD_C[10];
extern const unsigned char fwVer[17];
extern const unsigned char PJLheader[16];
extern const unsigned char pjlVersion[27];
extern const unsigned char pjlPreSendTime[14];
extern unsigned char pjlPostSendTime[19];  // filled per job by GetSendTimePJL
extern const unsigned char pjlPreComputerName[15];
extern char pjlPostComputerName[33];  // filled per job with the host name
extern const unsigned char CRLF[3];
extern const unsigned char pjlCmd[25];
extern const unsigned char endOfJobCmd[37];
extern const unsigned char pjlJZJZ_Quince[5];

// ---------------------------------------------------------------------------
// Parameter records filled by the raster filter for each document and page.

typedef struct {
    int32_t jobID;
    char jobName[32];  // not sent
    int32_t watermarkEnable;
    uint8_t DuplexMode;  // 0x20 or 0
    uint8_t FineMode;    // 0 or 1
    uint8_t saveMode;    // 0x10 or 0
    int32_t bookletEnable;
    int32_t posterEnable;
    int32_t nupEnable;
    int32_t overlapEnable;
    int32_t tonerSaveEnable;
    uint8_t densityLevel;
} GDI_START_DOC_PARAM, *PGDI_START_DOC_PARAM;

typedef struct {
    uint16_t paperSize, mediaType, resolutionX, resolutionY, tray, colorMode, feedEdge, marginUnit;
    uint16_t copies, marginX, marginY, pageNum;
    uint16_t userPhyPgW, userPhyPgH, userPrntAreaW, userPrntAreaH;
    uint32_t iIs2bit;
    uint8_t densityLevel;
} GDI_START_PAGE_PARAM, *PGDI_START_PAGE_PARAM;

typedef struct {
    uint8_t colorPlane, colorDepth, dataPacking, compression;
    uint16_t whlImgW, whlImgH, rasImgW;
    uint64_t rasImgH;
    int32_t cmpImgBytes;        // written by the page sender
    unsigned char* sendImgBuf;  // borrowed page bitmap
} GDI_SEND_PAGE_PARAM, *PGDI_SEND_PAGE_PARAM;

// A colour page as the colour filter hands it to its page pipeline (in
// memory only; the wire record is GDI_RASTER_IMAGE).
typedef struct {
    uint8_t colorPlane;         // 3 RGB, 0 grey
    uint8_t colorDepth;         // 1
    uint8_t dataPacking;        // 4
    uint8_t compression;        // 0x20
    uint32_t whlImgW;           // pixels per line; twice the image's in 2-bit mode
    uint32_t whlImgH;           // lines
    uint32_t imgBytesPerLine;   // bytes per line of sendImgBuf
    unsigned char* sendImgBuf;  // borrowed page image, 8-bit RGB or grey
} GDI_COLOR_SEND_PAGE_PARAM, *PGDI_COLOR_SEND_PAGE_PARAM;
// In memory only, so its size follows the host's pointers.
static_assert(offsetof(GDI_COLOR_SEND_PAGE_PARAM, whlImgW) == 4 && offsetof(GDI_COLOR_SEND_PAGE_PARAM, whlImgH) == 8 &&
              offsetof(GDI_COLOR_SEND_PAGE_PARAM, imgBytesPerLine) == 12 &&
              offsetof(GDI_COLOR_SEND_PAGE_PARAM, sendImgBuf) == 16 &&
              sizeof(GDI_COLOR_SEND_PAGE_PARAM) == 16 + sizeof(unsigned char*));

typedef struct {
    int32_t page, bMachDup, resolutionE, paperWidthE, densityE;
    int32_t dotCnt;  // written by GetCoverageCmd_C
} GDI_END_PAGE_PARAM, *PGDI_END_PAGE_PARAM;

typedef struct {
    int32_t page, bMachDup;
} GDI_END_DOC_PARAM, *PGDI_END_DOC_PARAM;

// JBIG parameters of one image (in memory; passed by value).
typedef struct {
    uint8_t ParamDl, ParamD, ParamP, ParamReserved;
    uint64_t ParamImgWidth, ParamImgHeight, ParamL0;
    uint8_t ParamMx, ParamMy, ParamOrder, ParamOption;
} JBIG_BIH;

// ---------------------------------------------------------------------------
// Builders: each fills a caller-owned record and returns 1.

// Two's complement of the byte sum, so a whole record sums to 0 mod 256.
unsigned char CalcChecksum(const unsigned char* pSrc, int len);

int GetJobSpecCmd_C(PGDI_START_DOC_PARAM pStartDocParam, GDI_JOB_SPEC_C* pCmd);
int GetJobSpecCmd_Z(PGDI_START_DOC_PARAM pStartDocParam, GDI_JOB_SPEC_Z* pCmd);
int GetTonerSaveCmd(PGDI_START_DOC_PARAM pStartDocParam, GDI_TONER_SAVE* pCmd);
int GetFineModeCmd(PGDI_START_DOC_PARAM pStartDocParam, GDI_FINEMODE* pCmd);
int GetDensityCmd(PGDI_START_DOC_PARAM pStartDocParam, GDI_DENSITY_PARAM* pCmd);
// Today's local date; 0 for a null record.
int GetSysTimeCmd(GDI_SYSTEM_DATE* pCmd);
int GetTonerParamCmdForRowan(PGDI_START_DOC_PARAM pStartDocParam, GDI_TONER_PARAM_Teak* pCmd);
int GetTonerParamCmdForSpruce(PGDI_START_DOC_PARAM pStartDocParam, GDI_TONER_PARAM_Spruce* pCmd);
int GetTonerParamCmdForPlatformM(GDI_TONER_PARAM_PLATFORM_M* pCmd, uint32_t cmdLen, uint32_t cmdType,
                                 uint32_t cmdParamNumber, uint16_t cmdParamNumberLen, uint16_t cmdSignature);
int GetPageSpecCmd(PGDI_START_PAGE_PARAM pStartPageParam, GDI_PAGE_SPEC* pCmd, int platform);
int GetCustomPaperCmd(PGDI_START_PAGE_PARAM pStartPageParam, GDI_CUSTOM_PAPER* pCmd, int platform);
int GetRasterImageCmd(PGDI_SEND_PAGE_PARAM pSendPageParam, GDI_RASTER_IMAGE* pCmd);
// The raster-image record of a colour page: its whole size only, the rest
// zero, the colour profile's fixed last byte.
int GetRasterImageCmdHazel(PGDI_COLOR_SEND_PAGE_PARAM pSendPageParam, GDI_RASTER_IMAGE* pCmd);
int GetImageDataChenksumCmd(GDI_IMAGE_DATA_CHECKSUM* pCmd);
int GetCoverageCmd_C(PGDI_END_PAGE_PARAM pEndPageParam, GDI_COVERAGE_C* pCmd);
int GetCoverageCmd_Z(GDI_COVERAGE_Z* pCmd);
int SetCmdType(GDI_JOB_SPEC_M* pCmd, uint32_t cmdLen, uint32_t cmdType, uint32_t cmdParamNumber,
               uint16_t cmdParamNumberLen, uint16_t cmdSignature);
int SetCmdParam(GDI_SET_PARAM* pCmd, uint16_t ParamCmd, uint8_t ParamType, uint32_t cmdParamValue);
int SetJBIGCmdAndParam(GDI_SET_JBIG_PARAM* pCmd, JBIG_BIH JbigBih, uint32_t cmdLen, uint32_t cmdType,
                       uint16_t cmdSignature);

// The band header in front of one platform-Z band: the image part from the
// band's JBIG parameters, the size part from its compressed length.
int GetBandHeaderCmd(GDI_BAND_HEADER* pCmd, const JBIG_BIH* pBand, uint32_t compDataSize, uint32_t bandIndex);

// The date record of a given local time (GetSysTimeCmd: of now).
int GetSysTimeCmdAt(GDI_SYSTEM_DATE* pCmd, const struct tm* pLocal);
