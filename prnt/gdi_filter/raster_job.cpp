// The job record of the raster filters, cancellation, failure reports and the keep-alive.
#include "raster_job.h"

#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

volatile sig_atomic_t Canceled = 0;

void CancelJob(int sig)
{
    Canceled = 1;
}

// A cancelled job whose device stopped reading is let go: what fails after
// that is no error of the job.
static bool DroppedAfterCancel()
{
    return Canceled && gGdiStream.deviceFailed && gGdiStream.deviceErrno == ECANCELED;
}

void ReportFailure(const char* msg)
{
    AddPrntLastError(msg);
    const char* tag = DroppedAfterCancel() ? "DEBUG" : "ERROR";
    // Reported on the message channel: the device stream must carry only the job.
    const char* line = prntLastError;
    while (*line) {
        const char* end = strchr(line, '\n');
        int len = end ? static_cast<int>(end - line) : static_cast<int>(strlen(line));
        fprintf(stderr, "%s: %.*s\n", tag, len, line);
        line += len + (end ? 1 : 0);
    }
}

void ReportIncompletePage(unsigned int linesRead, unsigned int lines)
{
    fprintf(stderr,
            "WARNING: Page %d is incomplete: the raster data ended after line %u of %u; the rest is "
            "printed white.\n",
            g_page, linesRead, lines);
}

// Like libcups' own read callback, it retries a read that a signal interrupted.
ssize_t RasterInput::Read(void* ctx, unsigned char* dst, size_t bytes)
{
    auto* in = static_cast<RasterInput*>(ctx);
    if (in->used == in->have) {
        unsigned char* buf = in->block.Get(kBlock);
        if (!buf)
            return -1;
        ssize_t n;
        while ((n = read(in->fd, buf, kBlock)) < 0)
            if (errno != EINTR && errno != EAGAIN)
                return -1;
        in->have = static_cast<size_t>(n);
        in->used = 0;
        if (n == 0)
            return 0;
    }
    const size_t n = std::min(bytes, in->have - in->used);
    memcpy(dst, static_cast<unsigned char*>(in->block.data) + in->used, n);
    in->used += n;
    return static_cast<ssize_t>(n);
}

RasterJob gRasterJob;
char (&collateTmpFile)[255] = gRasterJob.collateTmpFile;
char (&manualOddTmpFile)[255] = gRasterJob.manualOddTmpFile;
char (&manualEvenTmpFile)[255] = gRasterJob.manualEvenTmpFile;

void ResetRasterJob(GdiPageProducer& producer, const RasterJobSettings& settings)
{
    gRasterJob = RasterJob{};
    gRasterJob.producer = &producer;
    gRasterJob.settings = settings;
    ResetGdiStream();
    gGdiStream.outFd = settings.outputFd;
    gGdiStream.cancelFlag = &Canceled;
    gGdiStream.cancelGraceMs = settings.cancelGraceMs;
    gGdiStream.clock = settings.clock;
    gImageCoverage = gImageChecksum = 0;
}

void ArmKeepAlive(RasterJob& job)
{
    if (job.settings.keepAliveSeconds <= 0)
        return;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = SendDummyCommand;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGALRM, &sa, nullptr);
    struct itimerval tv;
    tv.it_interval.tv_sec = job.settings.keepAliveSeconds;
    tv.it_interval.tv_usec = 0;
    tv.it_value = tv.it_interval;
    setitimer(ITIMER_REAL, &tv, nullptr);
    job.timerArmed = true;
}

void DisarmKeepAlive(RasterJob& job)
{
    if (!job.timerArmed)
        return;
    struct itimerval tv;
    memset(&tv, 0, sizeof tv);
    setitimer(ITIMER_REAL, &tv, nullptr);
    job.timerArmed = false;
}

// The device stopped taking the job: say so once.
bool DeviceFailed()
{
    return gGdiStream.deviceFailed;
}

// Returns the exit status: a cancelled job whose rest the device did not
// take in time is no failure, only cancelled.
int ReportDeviceFailure()
{
    if (DroppedAfterCancel()) {
        fprintf(stderr, "DEBUG: Job cancelled; the printer took no more data, the rest is dropped.\n");
        return 0;
    }
    fprintf(stderr, "ERROR: Unable to send the job to the printer - %s\n",
            strerror(gGdiStream.deviceErrno ? gGdiStream.deviceErrno : EIO));
    return 1;
}

RasterJobSettings RasterJobSettingsFromEnvironment()
{
    RasterJobSettings settings;
    const char* pause = getenv("MARVEK_MANUAL_DUPLEX_PAUSE");
    if (pause && *pause) {
        char* end = nullptr;
        long v = strtol(pause, &end, 10);
        if (*end == '\0' && v >= 0 && v <= 60)
            settings.manualDuplexPauseSeconds = static_cast<int>(v);
    }
    return settings;
}
