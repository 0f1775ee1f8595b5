// The job record of the raster filters, cancellation, failure reports and the keep-alive.
#pragma once

#include <cups/cups.h>
#include <cups/ppd.h>
#include <cups/raster.h>
#include <sys/types.h>

#include <csignal>
#include <cstddef>
#include <cstdio>

#include "gdi_cmd.h"
#include "page_buffer.h"
#include "page_geometry.h"
#include "prnt.h"
#include "raster_options.h"

// Set by the termination handler, polled between lines and pages.
extern volatile sig_atomic_t Canceled;
void CancelJob(int sig);

// Appends `msg` in front of prntLastError and reports the whole text.
void ReportFailure(const char* msg);
// The raster stream ended inside the page after linesRead of its lines: the
// page is still printed, with white below, and the user is told.
void ReportIncompletePage(unsigned int linesRead, unsigned int lines);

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
    // After a cancellation, how long in all the device may take to accept
    // the rest of the job before the filter drops it and ends.
    int cancelGraceMs = 500;
    // Clock of the date and job-time records; null means time().
    time_t (*clock)() = nullptr;
};

// The settings of a filter run by CUPS: the defaults, with the pause after
// a manual-duplex job from MARVEK_MANUAL_DUPLEX_PAUSE (seconds, 0 to 60) when
// the administrator set it for CUPS's filters.
RasterJobSettings RasterJobSettingsFromEnvironment();

// PAGE_END_JOB_UNFINISHED: the page gets no end record, the job ends with
// the pages before it.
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

// Spool files of collated copies and manual duplex: names of fields of gRasterJob.
extern char (&collateTmpFile)[255];
extern char (&manualOddTmpFile)[255];
extern char (&manualEvenTmpFile)[255];

// Sends one record between the g_ismiddlepage bracket the keep-alive waits
// for; a failed send is reported with `failMsg`.
template <typename Send> void SendRecord(Send send, const char* failMsg)
{
    g_ismiddlepage = 1;
    if (!send())
        ReportFailure(failMsg);
    fflush(stdout);
    g_ismiddlepage = 0;
}

// The keep-alive of platforms C and Z: separators between records while the
// job runs, every settings.keepAliveSeconds.
void ArmKeepAlive(RasterJob& job);
void DisarmKeepAlive(RasterJob& job);

// Whether the device stopped taking the job, and its one report; that
// returns the exit status (0 for a cancelled job whose rest was dropped).
bool DeviceFailed();
int ReportDeviceFailure();
