// The monochrome raster filter: CUPS raster pages in, the GDI job out.
// Everything but the process entry lives here so that tests can call it.
#pragma once

#include <cups/cups.h>
#include <cups/ppd.h>
#include <cups/raster.h>
#include <cups/sidechannel.h>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "gdi_cmd.h"
#include "prnt.h"

// Options that change the job, in the order of the option table.
enum FuncName {
    AUTODUPLEX = 0,
    AUTODUPLONGEDGE,
    MANUALDUPLEX,
    DENSITY,
    TONERMODE,
    LONGEDGEFEED,
    REVERSE,
    DPI1200,
    NEGATIVEPRINT,
    INPUTSLOT,
    IMAGEROTATION,
    COLLATE,
    FINEMODE,
#ifdef GDI_COLOR_FILTER
    PRINTMODE,
    MEDIATYPE,
    CONTRAST,
    SATURATIONS,
    LIGHTNESS,
    ZEROMARGIN,
    MAGENTA,
    BLACK,
    YELLOW,
    CYAN,
    PRINTBLACKBYKONLY,
#endif
    FUNC_NUM
};

typedef struct _PRINT_FUNC_INFO {
    const char* name;
    int value;
} PRINT_FUNC_INFO, *PPRINT_FUNC_INFO;

// The table every job starts from.
extern const PRINT_FUNC_INFO gPrintFuncTemplate[FUNC_NUM];

// Size of the option string that collects the PPD defaults on platform Z.
constexpr size_t kParametersSize = 8192;

// Hard limits checked before any page buffer is allocated.  The largest
// page the printers take is Legal at 1200 dpi (9856 x 16328); a raster line
// wider than the paper is cut, so it only has to fit the line buffer.
constexpr unsigned kMaxImageWidth = 10240;
constexpr unsigned kMaxImageHeight = 17408;
constexpr unsigned kMaxRasterLineBytes = 65536;

// Set by the termination handler, polled between lines and pages.
extern volatile sig_atomic_t Canceled;
void CancelJob(int sig);

// CUPS functions, bound by path at start or pointed at the linked ones.
extern cups_raster_t* (*pfcupsRasterOpen)(int fd, cups_mode_t mode);
extern cups_raster_t* (*pfcupsRasterOpenIO)(cups_raster_iocb_t iocb, void* ctx, cups_mode_t mode);
extern unsigned (*pfcupsRasterReadHeader2)(cups_raster_t* r, cups_page_header2_t* h);
extern unsigned (*pfcupsRasterReadPixels)(cups_raster_t* r, unsigned char* p, unsigned len);
extern void (*pfcupsRasterClose)(cups_raster_t* r);
extern ppd_file_t* (*pfppdOpenFile)(const char* filename);
extern void (*pfppdClose)(ppd_file_t* ppd);
extern const char* (*pfppdLocalizeIPPReason)(ppd_file_t* ppd, const char* reason,
                                             const char* scheme, char* buffer, size_t bufsize);
extern const char* (*pfcupsGetOption)(const char* name, int num_options, cups_option_t* options);
extern int (*pfcupsParseOptions)(const char* arg, int num_options, cups_option_t** options);
extern cups_sc_status_t (*pfcupsSideChannelDoRequest)(cups_sc_command_t command, char* data,
                                                      int* datalen, double timeout);
extern int (*pfcupsTempFd)(char* filename, int len);

int InitCUPSIMAGEDLL();
int InitCUPSDLL();
void FreeCUPSDLLs();

// Options of the job and the page header into the option table.
void GetFunctionValue(PPRINT_FUNC_INFO pPrntFuncInfo, int num_option, cups_option_t* options,
                      cups_page_header2_t* header);
// Appends the PPD's defaults of the platform-Z options to `parameters`
// (kParametersSize bytes) unless the job's options name them.
void checkOptionKey(char* parameters, const char* argv5, ppd_file_t* ppd);
void log_page_header2(cups_page_header2_t* header);
// An enum field of a page header as its bytes hold it: a stream may carry
// any value there, which must not be loaded as the enum.
unsigned RawField(const void* field);
// Replaces an oversized page size by the named paper of the "PageSize" option.
int isCutThePaper(cups_page_header2_t* header, const PAPER_SIZE_INFO* paperSizeArray, int num_option,
                  cups_option_t* options);

// Supported-device check: a 1284 device ID or, failing that, the short nickname.
int IsSupportedDeviceID(const char* deviceId);
int IsSupportedShortNickName(const char* shortNickName);
int CheckSupportedDevice(ppd_file_t* ppd);

// Table and platform from the PPD's "PlatForm" text; null and 0 for other texts.
const PAPER_SIZE_INFO* GetPaperSizeArrayByPlatformText(const char* text, int* pPlatform);

// Image size, paper code and resolution of one page.
typedef struct _PAGE_GEOMETRY {
    unsigned int fwImgWPixel;
    unsigned int fwImgHPixel;
    int paperSize;
    unsigned short marginX;
    unsigned short marginY;
    int resolutionX;
    int resolutionY;
} PAGE_GEOMETRY;

// May change the header's PageSize (oversized pages) and the long-edge-feed
// option (a 421 x 595 page).  `customMargins` are the PPD's left, bottom,
// right and top custom margins in points.
void ComputePageGeometry(cups_page_header2_t* header, const PAPER_SIZE_INFO* paperSizeArray,
                         int platform, PPRINT_FUNC_INFO pPrntFuncInfo, int num_option,
                         cups_option_t* options, const float customMargins[4],
                         PAGE_GEOMETRY* geometry);
// 1 when the page's buffers stay within the hard limits; otherwise 0 with a
// reason in `why`.
int CheckPageLimits(const cups_page_header2_t* header, const PAGE_GEOMETRY* geometry, int b2Bit,
                    char* why, size_t whySize);

void FillStartDocParam(PGDI_START_DOC_PARAM param, const char* jobId, const char* title,
                       const PRINT_FUNC_INFO* funcs, int platform, int iSupportManDuplex);
void FillStartPageParam(PGDI_START_PAGE_PARAM param, const cups_page_header2_t* header,
                        const PAGE_GEOMETRY* geometry, const PRINT_FUNC_INFO* funcs, int platform,
                        int page, int b2Bit);
void FillSendPageParam(PGDI_SEND_PAGE_PARAM param, const cups_page_header2_t* header,
                       unsigned int fwImgWPixel, unsigned int fwImgHPixel, int b2Bit, int platform,
                       unsigned char* bitmap);
void FillEndPageParam(PGDI_END_PAGE_PARAM param, const cups_page_header2_t* header,
                      const PRINT_FUNC_INFO* funcs, int page);

// Whether page `page` is turned by 180 degrees.
int IsRotate180(int page, const PRINT_FUNC_INFO* funcs, int feedEdge, int platform,
                int mDuplexType);

// Spool files of collated copies and manual duplex: names of fields of the
// job record (gRasterJob).
extern char (&collateTmpFile)[255];
extern char (&manualOddTmpFile)[255];
extern char (&manualEvenTmpFile)[255];
// 1 when the spools the job needs are open; on failure 0 (after the
// "file open fail" line on the manual-duplex path).
int OpenSpoolFiles(int collate, int copies, int manualDuplex);
// Sends the whole of `fd` to the device `repeat` times in chunks of `chunk`
// bytes. 0 when a read of the spool or a write to the device failed (the
// replay then stops, with an ERROR line for a read), else 1.
int ReplaySpool(int fd, int repeat, size_t chunk);
// Sends the recorded even pages from the last to the first; 0 on a failure
// as ReplaySpool.
int ReplayEvenPages(int fd, int lastPage);
void CloseSpoolFile(int* fd, char* name);
void RemoveSpoolFiles();

// Appends `msg` in front of prntLastError and reports the whole text.
void ReportFailure(const char* msg);

// ---------------------------------------------------------------------------
// The job shell shared by both raster filters

// A page buffer kept from page to page: the pages of a job are mostly of one
// size, and fresh memory costs a page fault per 4 KB touched.  Large buffers
// are asked for in huge pages, which takes most of those faults away.
struct PageBuffer {
    void* data = nullptr;
    size_t size = 0;

    PageBuffer() = default;
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;
    PageBuffer(PageBuffer&& o) noexcept : data(o.data), size(o.size) { o.data = nullptr, o.size = 0; }
    PageBuffer& operator=(PageBuffer&& o) noexcept
    {
        std::swap(data, o.data);
        std::swap(size, o.size);
        return *this;
    }
    ~PageBuffer() { Release(); }
    void Release();
    // At least n bytes, or null.
    unsigned char* Get(size_t n);
};

// The raster stream's file read ahead in large blocks: the lines are still
// taken one at a time, but a system call per line cost as much as screening
// the line.
struct RasterInput {
    static constexpr size_t kBlock = 128 * 1024;
    int fd = 0;
    PageBuffer block;
    size_t have = 0;  // bytes in the block
    size_t used = 0;  // of them already handed out
    static ssize_t Read(void* ctx, unsigned char* dst, size_t bytes);
};

// What a job may be told from outside the command line; tests shorten the
// waits and point the output elsewhere.
struct RasterJobSettings {
    int outputFd = 1;
    // Pause after a manual-duplex job, so the user can turn the sheets
    // before the next job reaches the printer.
    int manualDuplexPauseSeconds = 10;
    // Interval of the keep-alive on platforms C and Z; 0 disables it.
    int keepAliveSeconds = 10;
};

// PAGE_END_JOB_UNFINISHED: the page gets no end record, the job ends with
// the pages before it.
// The settings of a filter run by CUPS: the defaults, with the pause after
// a manual-duplex job from MARVEK_MANUAL_DUPLEX_PAUSE (seconds, 0 to 60) when
// the administrator set it for CUPS's filters.
RasterJobSettings RasterJobSettingsFromEnvironment();

enum PageResult { PAGE_DONE, PAGE_END_JOB, PAGE_END_JOB_UNFINISHED, PAGE_ABORT };

struct RasterJob;

// What differs between the two raster filters: how a page's raster lines
// become the page data on the wire.
class GdiPageProducer {
public:
    virtual ~GdiPageProducer() = default;
    // Whether the printer's device ID is checked against the supported list.
    virtual bool ChecksDevice() const { return true; }
    // Called once the PPD is open.
    virtual void JobOpened(RasterJob&) {}
    // False: the page is not printed and the job ends with the pages before it.
    virtual bool AcceptsPage(const cups_page_header2_t&) { return true; }
    // Last changes to the start-page record of a page.
    virtual void AdjustStartPage(RasterJob&, GDI_START_PAGE_PARAM&) {}
    // Reads the page's raster lines and sends its picture between the
    // start-page and end-page records. PAGE_DONE and PAGE_END_JOB send the
    // end-page record; PAGE_ABORT ends the job at once, sending nothing more.
    virtual PageResult SendPageImage(RasterJob& job, const PAGE_GEOMETRY& geometry) = 0;
    // Sends the picture of an all-white page of w x h pixels.
    virtual int SendBlankPageImage(RasterJob& job, unsigned int w, unsigned int h, int is2bit) = 0;
};

// State of the one job a process prints: every per-job value of the shell,
// so that one assignment of a fresh record starts a job from nothing.
struct RasterJob {
    GdiPageProducer* producer = nullptr;
    RasterJobSettings settings;
    int inputFd = 0;
    RasterInput input;
    cups_raster_t* ras = nullptr;
    ppd_file_t* ppd = nullptr;
    const char* jobId = "";
    const char* title = "";
    const char* optionArg = "";
    PRINT_FUNC_INFO funcs[FUNC_NUM];
    int platform = GDI_PLATFORM_UNKNOWN;
    const PAPER_SIZE_INFO* paperSizeArray = nullptr;
    int iSupportManDuplex = 0;
    int mDuplexType = 0;
    int b2Bit = 0;
    int nCopies = 1;
    int maxCopies = 999;
    bool failed = false;  // a page was refused: the job does not end as printed
    bool timerArmed = false;
    int dpiRange[2] = {600, 1200};
    // The job's options, parsed once on the first page.
    bool optionsParsed = false;
    int numOptions = 0;
    cups_option_t* options = nullptr;
    char duplexMsg[1024] = "";
    char platformMsg[1024] = "";
    char supportManualDuplex[1024] = "";
    char parameters[kParametersSize] = "";
    char collateTmpFile[255] = "";
    char manualOddTmpFile[255] = "";
    char manualEvenTmpFile[255] = "";
    cups_page_header2_t header{};
    GDI_START_DOC_PARAM startDoc{};
    GDI_START_PAGE_PARAM startPage{};
    GDI_SEND_PAGE_PARAM sendPage{};
    GDI_END_PAGE_PARAM endPage{};
    GDI_END_DOC_PARAM endDoc{};
    PageBuffer lineBuf;
};

// The job a process prints.
extern RasterJob gRasterJob;
// Starts gRasterJob and the stream afresh for a job of `producer`.
void ResetRasterJob(GdiPageProducer& producer, const RasterJobSettings& settings);

// The send-page record of an all-white page of w x h pixels (twice the
// width across in 2-bit mode); its picture is the caller's.
GDI_SEND_PAGE_PARAM BlankSendPageParam(const RasterJob& job, unsigned int w, unsigned int h, int is2bit);

// One all-white page repeating the last page's description.
void InsertBlankPage(RasterJob& job, cups_page_header2_t header, PGDI_START_PAGE_PARAM pStartPageParam,
                     int platform);

// 1 when a page header describes a page the filter can print: 8 bits per
// colour, the colour spaces it takes (grey; RGB too for the colour filter),
// a line length that fits the width, and a resolution in `dpiRange`.
// Otherwise 0 with the reason in `why`.
int CheckPageHeader(const cups_page_header2_t* header, const int dpiRange[2], char* why, size_t whySize);
// Lowest and highest resolution the PPD offers.
void GetPpdResolutionRange(ppd_file_t* ppd, int dpiRange[2]);

// Copies the filter makes at most, and the count of a header capped to it.
int GetMaxCopies(ppd_file_t* ppd);

// A whole job with the given producer: the CUPS filter arguments, standard
// input or the file argument; returns the exit status.
int RunRasterJob(int argc, char* argv[], GdiPageProducer& producer, const RasterJobSettings& settings);

#ifndef GDI_COLOR_FILTER
// The monochrome filter's producer: grey pages screened to one or two bits.
class MonoScreenProducer : public GdiPageProducer {
public:
    PageResult SendPageImage(RasterJob& job, const PAGE_GEOMETRY& geometry) override;
    int SendBlankPageImage(RasterJob& job, unsigned int w, unsigned int h, int is2bit) override;

private:
    PageBuffer grayBuf_, monoBuf_;
};

// The whole monochrome program; returns the exit status.
int RasterToMarvekMain(int argc, char* argv[]);
#endif
