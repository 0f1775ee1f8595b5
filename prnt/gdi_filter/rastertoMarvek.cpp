// rastertoMarvek: 8-bit grey CUPS raster pages to the monochrome GDI job.
//
// One job per process.  Pages are read line by line into a grey page,
// turned if the options ask, screened to one (or two) bits per pixel and
// sent through the stream library, which compresses them.  Collated copies
// and the second pass of manual duplex are replayed from spool files.

#include "rastertoMarvek.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "copies_duplex.h"
#include "cups_binding.h"
#include "device_check.h"

namespace {

// Whatever a job holds is given back once, on every way out of RunRasterJob.
struct JobCleanup {
    RasterJob& job;
    ~JobCleanup();
};

// nanosleep writes the time still to go back into `left`, so a signal such as SIGTERM interrupts
// the pause without shortening it.
void SleepSeconds(int seconds)
{
    struct timespec left = {seconds, 0};
    while (seconds > 0 && nanosleep(&left, &left) < 0 && errno == EINTR) {}
}

// Each handle is cleared after closing, so a second call does nothing. The raster stream goes
// before the descriptor it reads from, and descriptor 0, standard input, is left open.
void CloseInputs(RasterJob& job)
{
    if (job.ppd)
        pfppdClose(job.ppd);
    job.ppd = nullptr;
    if (job.ras)
        pfcupsRasterClose(job.ras);
    job.ras = nullptr;
    if (job.inputFd > 0)
        close(job.inputFd);
    job.inputFd = 0;
}

int NoPages()
{
    fprintf(stderr, "ERROR: No pages found!\n");
    return 1;
}

// FreeCUPSDLLs comes last, after CloseInputs has made the final pf calls.
JobCleanup::~JobCleanup()
{
    DisarmKeepAlive(job);
    CloseInputs(job);
    RemoveSpoolFiles();
    if (job.options)
        cupsFreeOptions(job.numOptions, job.options);
    job.options = nullptr;
    job.numOptions = 0;
    FreeCUPSDLLs();
}

// Blank page, copies and manual-duplex passes, then the document end.
int JobEnd(RasterJob& job)
{
    PRINT_FUNC_INFO* f = job.funcs;
    // The result is kept rather than returned at once, because the printer still needs the
    // document end after a failed replay.
    bool replayOk = SendCopiesAndBackSides(job);

    DisarmKeepAlive(job);
    job.endDoc.page = g_page;
    job.endDoc.bMachDup = f[AUTODUPLEX].value != 0 ? 1 : 0;
    // On a failed device the left side is already true, so Prnt_EndDoc is not called.
    SendRecord([&] { return DeviceFailed() || Prnt_EndDoc(&job.endDoc, job.platform); }, "main() :: End doc Fail ! \n");
    if (DeviceFailed())
        return ReportDeviceFailure();
    if (f[MANUALDUPLEX].value == 1)
        SleepSeconds(job.settings.manualDuplexPauseSeconds);
    // PrintPage sets `failed` when it turns a page down: the pages before it are still printed and
    // closed properly, but the exit status reports the error.
    if (!replayOk || job.failed)
        return 1;
    if (g_page > 0) {
        fprintf(stderr, "INFO: Ready to print.\n");
        return 0;
    }
    fprintf(stderr, "ERROR: No pages found!\n");
    return 1;
}

// Platform and paper table of the page: model lists, then the PPD's text.
void ChoosePlatform(RasterJob& job)
{
    job.paperSizeArray = GetPaperSizeArray(gPPDFile, &job.platform);
    // The PPD's own text is asked for only when the model lists do not know the printer; without
    // such text the platform stays unknown.
    if (job.platform == GDI_PLATFORM_UNKNOWN) {
        job.platformMsg[0] = '\0';
        if (pfppdLocalizeIPPReason(job.ppd, "PlatForm", nullptr, job.platformMsg, sizeof job.platformMsg))
            job.paperSizeArray = GetPaperSizeArrayByPlatformText(job.platformMsg, &job.platform);
    }
}

// The options argument, on platform Z with the PPD's defaults it does not
// name; the same for every page of the job.
void ParseJobOptions(RasterJob& job)
{
    const char* text = job.optionArg;
    if (job.platform == GDI_PLATFORM_Z) {
        // checkOptionKey appends to this copy while it searches the untouched argument, so what it
        // adds cannot hide a later option from its search.
        snprintf(job.parameters, sizeof job.parameters, "%s", job.optionArg);
        checkOptionKey(job.parameters, job.optionArg, job.ppd);
        text = job.parameters;
    }
    job.numOptions = pfcupsParseOptions(text, 0, &job.options);
    job.optionsParsed = true;
}

// Works in a fixed order: check the header, settle platform and options, compute the geometry,
// check the limits, and only then send records. PAGE_DONE lets the loop go on, PAGE_END_JOB closes
// the document after the pages already counted, and PAGE_ABORT leaves without a document end.
PageResult PrintPage(RasterJob& job)
{
    PRINT_FUNC_INFO* f = job.funcs;
    cups_page_header2_t* hd = &job.header;

    char why[200];
    // Runs before g_page is raised, so a page refused here is not counted and the message has to
    // add 1.
    if (!CheckPageHeader(hd, job.dpiRange, why, sizeof why)) {
        fprintf(stderr, "ERROR: Page %d cannot be printed: %s.\n", g_page + 1, why);
        job.failed = true;
        return PAGE_END_JOB;
    }
    if (hd->NumCopies > static_cast<unsigned>(job.maxCopies)) {
        fprintf(stderr, "INFO: %u copies asked for, %d printed: the most this printer takes.\n", hd->NumCopies,
                job.maxCopies);
        hd->NumCopies = job.maxCopies;
    }

    g_page++;
    // CUPS reads this line for page accounting: page number, then copies. It therefore follows the
    // copy limit above.
    fprintf(stderr, "PAGE: %d %d\n", g_page, hd->NumCopies);

    ChoosePlatform(job);

    job.supportManualDuplex[0] = '\0';
    // Once iSupportManDuplex is 1 it stays 1, whatever the PPD says; without a PPD text it keeps
    // its value.
    if (pfppdLocalizeIPPReason(job.ppd, "SupportManualDuplex", nullptr, job.supportManualDuplex,
                               sizeof job.supportManualDuplex))
        job.iSupportManDuplex = (job.iSupportManDuplex == 1 || !strcasecmp(job.supportManualDuplex, "TRUE")) ? 1 : 0;
    fprintf(stderr, "-------SupportManualDuplex is %d\n", job.iSupportManDuplex);

    if (!job.optionsParsed)
        ParseJobOptions(job);
    GetFunctionValue(f, job.numOptions, job.options, hd);
    fprintf(stderr, "DEBUG: ##platform = %d, ##autoduplex = %d\n", job.platform, f[AUTODUPLEX].value);

    // Platform Z does two-sided jobs by hand when the printer supports that. With AUTODUPLEX 2,
    // for example, mDuplexType becomes 1, MANUALDUPLEX 1 and AUTODUPLEX 0. GetFunctionValue sets
    // AUTODUPLEX afresh for the next page, so this must run on every page.
    if (job.platform == GDI_PLATFORM_Z && job.iSupportManDuplex == 1 && f[AUTODUPLEX].value) {
        if (f[AUTODUPLEX].value == 2)
            job.mDuplexType = 1;
        f[MANUALDUPLEX].value = 1;
        f[AUTODUPLEX].value = 0;
        fprintf(stderr, "DEBUG: ##ManualDuplex = %d, type is %d\n", 1, job.mDuplexType);
    }
    if (f[MANUALDUPLEX].value == 1) {
        job.duplexMsg[0] = '\0';
        pfppdLocalizeIPPReason(job.ppd, "MDuplex", nullptr, job.duplexMsg, sizeof job.duplexMsg);
    }
    if (f[DPI1200].value == 1 && job.platform == GDI_PLATFORM_M)
        job.b2Bit = 1;

    PAGE_GEOMETRY geo;
    ComputePageGeometry(hd, job.paperSizeArray, job.platform, f, job.numOptions, job.options, job.ppd->custom_margins,
                        &geo);

    if (!CheckPageLimits(hd, &geo, job.b2Bit, why, sizeof why)) {
        fprintf(stderr, "ERROR: Page %d cannot be printed: %s.\n", g_page, why);
        job.failed = true;
        // Takes back the count made above, since JobEnd reports g_page as the number of pages and
        // tests it for an empty job.
        g_page--;
        return PAGE_END_JOB;
    }

    // The document start needs the options and platform of a page, so it waits for the first one.
    // The copy count of the whole job is also fixed here; later headers do not change it.
    if (g_page == 1) {
        job.nCopies = hd->NumCopies;
        if (job.platform == GDI_PLATFORM_C || job.platform == GDI_PLATFORM_Z)
            ArmKeepAlive(job);
        FillStartDocParam(&job.startDoc, job.jobId, job.title, f, job.platform, job.iSupportManDuplex);
        SendRecord([&] { return Prnt_StartDoc(&job.startDoc, job.platform); }, "main() :: Start doc Fail ! \n");
        if (!OpenSpoolFiles(f[COLLATE].value, job.nCopies, f[MANUALDUPLEX].value))
            return PAGE_ABORT;
    }

    // Odd pages, the fronts, get 1 and even pages 0: page 1 goes to the device, page 2 does not
    // and is left for the second pass.
    if (f[MANUALDUPLEX].value == 1)
        gSendDataToDevice = g_page % 2 == 1 ? 1 : 0;

    FillStartPageParam(&job.startPage, hd, &geo, f, job.platform, g_page, job.b2Bit);
    // The producer may change the filled record, so this has to sit between filling and sending.
    job.producer->AdjustStartPage(job, job.startPage);
    SendRecord([&] { return Prnt_StartPage(&job.startPage, job.platform); }, "main() :: Start page Fail ! \n");

    PageResult result = job.producer->SendPageImage(job, geo);
    if (result == PAGE_ABORT)
        return PAGE_ABORT;
    // An unfinished page gets no end-page record, but the document is still ended.
    if (result == PAGE_END_JOB_UNFINISHED)
        return PAGE_END_JOB;

    FillEndPageParam(&job.endPage, hd, f, g_page);
    SendRecord([&] { return Prnt_EndPage(&job.endPage, job.platform); }, "main() :: End page Fail ! \n");
    if (DeviceFailed())
        return PAGE_END_JOB;
    // A cancelled job still completes the page it is on; the cancellation takes effect here, after
    // the end-page record.
    return Canceled ? PAGE_END_JOB : result;
}

}  // namespace

// Sets up the job, then hands each raster header to PrintPage until the input ends or a page stops
// the loop. Once a page has been counted the way out is JobEnd, which closes the document;
// otherwise it is NoPages. JobCleanup releases everything on each return.
int RunRasterJob(int argc, char* argv[], GdiPageProducer& producer, const RasterJobSettings& settings)
{
    ResetRasterJob(producer, settings);
    RasterJob& job = gRasterJob;
    InitCUPSIMAGEDLL();
    InitCUPSDLL();
    JobCleanup cleanup{job};
    memcpy(job.funcs, gPrintFuncTemplate, sizeof job.funcs);
    g_ismiddlepage = 1;
    setbuf(stderr, nullptr);
    // A printer that hangs up is a failed write, handled like any other, so
    // the job still cleans up after itself.
    signal(SIGPIPE, SIG_IGN);

    // argc counts the program name: 6 means standard input, 7 adds a file to read.
    if (argc < 6 || argc > 7) {
        fprintf(stderr, "ERROR: job-id user title copies options [file]\n");
        return 1;
    }
    job.jobId = argv[1];
    job.title = argv[3];
    job.optionArg = argv[5];

    if (argc == 7) {
        job.inputFd = open(argv[6], O_RDONLY);
        if (job.inputFd < 0) {
            fprintf(stderr, "ERROR: Unable to open raster file - %s\n", strerror(errno));
            job.inputFd = 0;
            SleepSeconds(1);
            return 1;
        }
    }

    job.input.fd = job.inputFd;
    // If the block for the job's own read callback cannot be had, the library reads the descriptor
    // directly.
    job.ras = job.input.block.Get(RasterInput::kBlock)
                  ? pfcupsRasterOpenIO(RasterInput::Read, &job.input, CUPS_RASTER_READ)
                  : pfcupsRasterOpen(job.inputFd, CUPS_RASTER_READ);
    Canceled = 0;
    struct sigaction sa;
    // Zero flags leave out SA_RESTART, so SIGTERM can break off a blocking system call instead of
    // having it resumed.
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = CancelJob;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);

    const char* ppdName = getenv("PPD");
    if (!ppdName || !*ppdName) {
        fprintf(stderr, "ERROR: No PPD file: the environment variable PPD is not set.\n");
        return 1;
    }
    job.ppd = pfppdOpenFile(ppdName);
    if (!job.ppd) {
        int line = 0;
        ppd_status_t status = ppdLastError(&line);
        fprintf(stderr, "ERROR: Unable to open PPD file \"%s\" - %s (line %d).\n", ppdName, ppdErrorString(status),
                line);
        return 1;
    }
    // ChoosePlatform looks the model up by this name; a PPD without one gives an empty string, not
    // a null pointer.
    snprintf(gPPDFile, sizeof gPPDFile, "%s", job.ppd->modelname ? job.ppd->modelname : "");
    producer.JobOpened(job);
    job.maxCopies = GetMaxCopies(job.ppd);
    GetPpdResolutionRange(job.ppd, job.dpiRange);

    if (producer.ChecksDevice() && !CheckSupportedDevice(job.ppd))
        return NoPages();

    g_page = 0;
    // End of input and a read failure look the same here, and both finish the job with the pages
    // sent so far.
    while (pfcupsRasterReadHeader2(job.ras, &job.header)) {
        fprintf(stderr, "DEBUG: cupsRasterReadHeader2 return OK.\n");
        log_page_header2(&job.header);
        if (Canceled || !producer.AcceptsPage(job.header))
            return g_page > 0 ? JobEnd(job) : NoPages();

        switch (PrintPage(job)) {
        case PAGE_DONE:
            continue;
        case PAGE_END_JOB:
        case PAGE_END_JOB_UNFINISHED:
            return g_page > 0 ? JobEnd(job) : NoPages();
        case PAGE_ABORT:
            // Spool failure or cancellation inside a platform-M page: nothing more is sent.
            if (DeviceFailed())
                return ReportDeviceFailure();
            // Cancellation by the user is not an error, so it exits with 0.
            return Canceled ? 0 : 1;
        }
    }
    fprintf(stderr, "DEBUG: cupsRasterReadHeader2 return failure/end-of-file.\n");
    return g_page > 0 ? JobEnd(job) : NoPages();
}
