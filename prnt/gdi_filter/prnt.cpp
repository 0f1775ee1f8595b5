// Document and page sequence of the GDI stream and its output sink.
#include "prnt.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <sched.h>

#include "jbigCompress.h"

// Builds the command stream of a print job for three platforms and delivers it to the device and
// to spool files. A job runs through Prnt_StartDoc, then Prnt_StartPage, Prnt_SendPage and
// Prnt_EndPage for each page, then Prnt_EndDoc. Their records pass through Send and its wrappers
// into SendDataToFile, which picks the targets from the state in gGdiStream. g_page has to be
// right before a page's records are sent, as it selects the duplex spool. SendDummyCommand writes
// to the device outside this path and is kept apart from records by two atomic flags.
GdiStream gGdiStream;
// The references below are other names for fields of gGdiStream, so a change through either is
// seen by both.
int& gSendDataToDevice = gGdiStream.sendToDevice;
// 1 keeps the keep-alive quiet. SendDataToFile leaves it at 1, so keep-alives go out only after a
// caller has set it to 0 between records.
std::atomic<int> g_ismiddlepage{1};
int& g_page = gGdiStream.page;
int& gCollateFile = gGdiStream.collateFd;
int& gManualDuplexOddFile = gGdiStream.oddFd;
int& gManualDuplexEvenFile = gGdiStream.evenFd;
std::vector<int64_t>& gCacheSize = gGdiStream.cacheSize;
char (&prntLastError)[1024] = gGdiStream.lastError;
char (&gPPDFile)[1024] = gGdiStream.ppdFile;
GDI_PAGE_CODER& gPageCoder = gGdiStream.coder;
void*& gPageCoderContext = gGdiStream.coderCtx;
#ifdef GDI_COLOR_FILTER
char gDeviceCaptureFile[1024] = "";
#endif

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the keep-alive runs in a signal handler");

namespace {

// Raised by a keep-alive while it decides and writes; the sink waits for it,
// so a keep-alive running on another thread finishes before a record starts.
std::atomic<bool> gKeepAliveBusy{false};

// How often a write that would block is waited for before the device
// counts as gone; each wait is at most kWriteWaitMs.
constexpr int kWriteWaits = 600;
// Together at most about 60 seconds for one WriteAll call. The count does not start again when
// some bytes get through.
constexpr int kWriteWaitMs = 100;

// Writes all bytes, across partial writes, interrupted calls and a
// non-blocking descriptor that is full for a while. Any other error, or no
// progress, ends the write; errno then tells why.
bool WriteAll(int fd, const unsigned char* p, std::size_t n, std::size_t* written = nullptr)
{
    std::size_t done = 0;
    int waits = 0;
    while (done < n) {
        ssize_t r = ::write(fd, p + done, n - done);
        if (r < 0) {
            // An interrupted call moved no bytes and is repeated without using up a wait.
            if (errno == EINTR)
                continue;
            if ((errno == EAGAIN || errno == EWOULDBLOCK) && waits++ < kWriteWaits) {
                struct pollfd pfd = {fd, POLLOUT, 0};
                poll(&pfd, 1, kWriteWaitMs);
                continue;
            }
            break;
        }
        if (r == 0) {
            // write() sets no errno when it returns 0, so one is supplied for the caller.
            errno = EIO;
            break;
        }
        done += std::size_t(r);
    }
    // Filled in on failure too, because SendDataToFile has to count the bytes of a partial write.
    if (written)
        *written = done;
    return done == n;
}

int64_t NowMs()
{
    struct timespec t {};
    // The monotonic clock keeps the cancel deadline right when the system time is changed.
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// How often a wait for the device looks at the cancel flag.
constexpr int kCancelPollMs = 50;

// Writes to the device without ever blocking in write(): each chunk waits in
// poll() for room, and a chunk of at most PIPE_BUF bytes then goes in whole,
// so the cancel flag is looked at while the device does not read.
bool WriteDevice(const unsigned char* p, std::size_t n)
{
    GdiStream& s = gGdiStream;
    std::size_t done = 0;
    // Without a cancel request a device that does not read is waited for without limit, unlike in
    // WriteAll. With n of 0 the device is not touched and the call succeeds.
    while (done < n) {
        int timeout = kCancelPollMs;
        if (s.cancelFlag && *s.cancelFlag) {
            const int64_t now = NowMs();
            // The grace period starts when the cancellation is first noticed here, and 0 means not
            // started. The deadline lives in the stream, so later records share what is left of it
            // instead of getting a new period.
            if (s.cancelDeadlineMs == 0)
                s.cancelDeadlineMs = now + s.cancelGraceMs;
            if (now >= s.cancelDeadlineMs) {
                errno = ECANCELED;
                return false;
            }
            // The last wait is cut to end at the deadline: with 120 ms left the waits are 50, 50
            // and 20 ms.
            timeout = int(std::min<int64_t>(timeout, s.cancelDeadlineMs - now));
        }
        struct pollfd pfd = {s.outFd, POLLOUT, 0};
        int ready = poll(&pfd, 1, timeout);
        if (ready < 0 && errno != EINTR)
            return false;
        // A timeout or a signal leads back to the cancel check. An error on the descriptor counts
        // as ready, and the write below then reports it through errno.
        if (ready <= 0)
            continue;
        ssize_t r = ::write(s.outFd, p + done, std::min<std::size_t>(n - done, PIPE_BUF));
        if (r < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)
                continue;
            return false;
        }
        if (r == 0) {
            errno = EIO;
            return false;
        }
        done += std::size_t(r);
    }
    return true;
}

// The public functions ask this first, so that code after the branches for C and Z can take the
// platform to be M.
bool KnownPlatform(int platform)
{
    return platform == GDI_PLATFORM_C || platform == GDI_PLATFORM_Z || platform == GDI_PLATFORM_M;
}

// One step of a sequence: on failure the step's message goes in front of
// prntLastError.
bool Send(const void* p, std::size_t n, int bCache, const char* failMsg)
{
    // The cast only fits the sink's signature, since SendDataToFile just reads the bytes. n has to
    // fit an int; a negative count is refused there.
    if (SendDataToFile(const_cast<void*>(p), int(n), bCache))
        return true;
    AddPrntLastError(failMsg);
    return false;
}

template <typename T> bool SendRec(const T& rec, int bCache, const char* failMsg)
{
    // The record goes out exactly as it lies in memory, so the layout of T, padding included, is
    // the format the printer sees.
    return Send(&rec, sizeof rec, bCache, failMsg);
}

// Constant commands and literals keep a terminating zero that is not sent.
template <std::size_t N> bool SendConst(const unsigned char (&bytes)[N], int bCache, const char* failMsg)
{
    // An array declared without that extra byte would lose its last real one here.
    return Send(bytes, N - 1, bCache, failMsg);
}

#ifdef GDI_COLOR_FILTER
// Appends one device chunk to the debug capture, opened and closed per chunk.
void CaptureDeviceChunk(const unsigned char* p, std::size_t n)
{
    if (!gDeviceCaptureFile[0])
        return;
    int fd = OpenPrivateDebugFile(gDeviceCaptureFile, true);
    if (fd < 0)
        return;
    // The result is dropped on purpose: a failed capture must not fail the job.
    WriteAll(fd, p, n);
    close(fd);
}
#endif

void Sep()
{
    // A device lost here is still noticed, because deviceFailed makes the next record fail.
    Insert00();  // its own failure is not the sequence's
}

// REC data also goes to the collate and duplex spools, DEV data to the device alone. With device
// output off, a DEV record has no target and SendDataToFile reports a failure.
constexpr int REC = 1;
constexpr int DEV = 0;

// cmdLen covers this header and everything that belongs to it, so callers add the size of the
// parameters or data they send next. number is the count of GDI_SET_PARAM records that follow, and
// their total size is worked out from it.
bool SendHeaderM(uint32_t cmdLen, uint32_t cmdType, uint32_t number, int bCache, const char* failMsg)
{
    GDI_JOB_SPEC_M header;
    SetCmdType(&header, cmdLen, cmdType, number, uint16_t(number * sizeof(GDI_SET_PARAM)), GDI_SIGNATURE_M);
    return SendRec(header, bCache, failMsg);
}

bool SendParamM(uint16_t code, uint32_t value, const char* failMsg)
{
    GDI_SET_PARAM param;
    SetCmdParam(&param, code, 1, value);
    return SendRec(param, REC, failMsg);
}

bool IsModel(const char* name)
{
    // The whole name must match, including case, so gPPDFile has to be set before the document
    // starts.
    return std::strcmp(gPPDFile, name) == 0;
}

// Now, by the job's clock.
struct tm GdiStreamLocalTime()
{
    // A clock set in the stream replaces the system time, which makes the time fields of the
    // output repeatable.
    time_t now = gGdiStream.clock ? gGdiStream.clock() : time(nullptr);
    struct tm local {};
    localtime_r(&now, &local);
    return local;
}

}  // namespace

#ifdef GDI_COLOR_FILTER
int OpenPrivateDebugFile(const char* path, bool append)
{
    // O_NOFOLLOW refuses a symbolic link as the last part of the path, and O_NONBLOCK keeps the
    // open from hanging on a FIFO.
    int fd = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (append ? O_APPEND : 0), 0600);
    if (fd < 0)
        return -1;
    // A second link would let the write land in a file named elsewhere; the
    // file is emptied only once it is known to be ours alone.
    struct stat st {};
    // The checks use the open descriptor, so they apply to the very file that will be written.
    // ftruncate comes last in the chain and runs only when all the others have passed.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != geteuid() ||
        (st.st_mode & 077) != 0 || (!append && ftruncate(fd, 0) != 0)) {
        close(fd);
        return -1;
    }
    return fd;
}
#endif

// Puts the newest message first, so the text reads from the outer step to the inner cause. The
// total is held to 255 characters, with the old text cut first: a message of 200 keeps 55 of it. A
// null message counts as empty.
void AddPrntLastError(const char* msg)
{
    constexpr std::size_t kMax = 255;
    // Composed aside because prntLastError is both source and target.
    char composed[kMax + 1];
    std::size_t n = msg ? std::min(std::strlen(msg), kMax) : 0;
    if (n)
        std::memcpy(composed, msg, n);
    std::size_t rest = std::min(std::strlen(prntLastError), kMax - n);
    std::memcpy(composed + n, prntLastError, rest);
    composed[n + rest] = '\0';
    std::memcpy(prntLastError, composed, n + rest + 1);
}

void ResetGdiStream()
{
    // The assignment changes the fields in place, so the references to them stay valid.
    // g_ismiddlepage is not a field and needs its own reset.
    gGdiStream = GdiStream{};
    g_ismiddlepage = 1;
}

// k counts even pages from 0, so page 2 is 0 and page 4 is 1. An index without an entry gives 0.
int64_t GetCacheSize(long k)
{
    if (k < 0 || std::size_t(k) >= gCacheSize.size())
        return 0;
    return gCacheSize[std::size_t(k)];
}

// Sends one piece to each target that is switched on and returns 1 only if there was at least one
// and all of them took everything. A failing target does not stop the others from getting the
// bytes.
int SendDataToFile(void* pData, int count, int bCache)
{
    // The flag goes up before any byte moves; then a keep-alive already
    // writing from another thread is let finish.
    g_ismiddlepage.store(1);
    while (gKeepAliveBusy.load())
        sched_yield();
    // The writes below bypass stdio, so text still buffered there would otherwise come out after
    // them where both use one descriptor.
    std::fflush(stdout);

    if (!pData) {
        std::snprintf(prntLastError, sizeof prntLastError, "%s", "SendDataToFile() :: NULL == pData");
        return 0;
    }
    // A count of 0 is accepted and succeeds as long as some target is on, which empty pages rely
    // on.
    if (count < 0)
        return 0;

    const auto* bytes = static_cast<const unsigned char*>(pData);
    const auto n = std::size_t(count);
    bool attempted = false;
    bool ok = true;
    if (gSendDataToDevice == 1) {
        attempted = true;
        // Once the device is gone nothing more is sent to it.
        bool sent = !gGdiStream.deviceFailed && WriteDevice(bytes, n);
        // Only the first failure stores its errno. Later calls skip the device but still report
        // failure, while the spools go on being filled.
        if (!sent && !gGdiStream.deviceFailed) {
            gGdiStream.deviceFailed = true;
            gGdiStream.deviceErrno = errno;
        }
        ok = sent && ok;
#ifdef GDI_COLOR_FILTER
        CaptureDeviceChunk(bytes, n);
#endif
    }
    // A descriptor of 0 means that there is no such spool; the same holds for the two duplex
    // files.
    if (gCollateFile && bCache == 1) {
        attempted = true;
        ok = WriteAll(gCollateFile, bytes, n) && ok;
    }
    if (gManualDuplexOddFile && g_page % 2 == 1 && bCache == 1) {
        attempted = true;
        ok = WriteAll(gManualDuplexOddFile, bytes, n) && ok;
    }
    // Page 0 is even by arithmetic but stands for no page, so what is sent under it goes to
    // neither duplex spool.
    if (gManualDuplexEvenFile && g_page > 0 && g_page % 2 == 0 && bCache == 1) {
        attempted = true;
        std::size_t written = 0;
        ok = WriteAll(gManualDuplexEvenFile, bytes, n, &written) && ok;
        // The replay reads back exactly what landed in the spool.
        std::size_t k = std::size_t(g_page / 2 - 1);
        // Page 6 has k = 2, so an empty list grows to 3 entries; later growth at least doubles it,
        // and skipped pages read as 0. If memory runs out the bytes are in the spool but not
        // counted, hence the failure.
        try {
            if (k >= gCacheSize.size())
                gCacheSize.resize(std::max(k + 1, gCacheSize.size() * 2), 0);
            gCacheSize[k] += int64_t(written);
        } catch (const std::bad_alloc&) {
            ok = false;
        }
    }

    std::fflush(stdout);
    g_ismiddlepage.store(1);
    // A write that went nowhere, or any write that failed, is a failure.
    return attempted && ok ? 1 : 0;
}

// The two zero bytes are sent as REC data, so a spool has the same separators as the device
// stream.
int Insert00()
{
    static const unsigned char sep[2] = {0, 0};
    if (SendDataToFile(const_cast<unsigned char*>(sep), 2, 1))
        return 1;
    AddPrntLastError("Insert00() :: Send 00 00 to file Fail0 ==  \n");
    return 0;
}

// Fit for a signal handler: it uses lock-free atomics, poll() and write() and takes no lock. If it
// interrupts SendDataToFile on the same thread, the raised g_ismiddlepage makes it return without
// writing, so neither waits for the other.
void SendDummyCommand(int)
{
    // Announce first, then look: either the sink sees us busy and waits, or
    // we see its raised flag and stay quiet.
    int savedErrno = errno;
    gKeepAliveBusy.store(true);
    // Only when the device has room: a device that does not read needs no
    // keep-alive, and a write that blocked here could not see a cancellation.
    struct pollfd pfd = {gGdiStream.outFd, POLLOUT, 0};
    // The poll has a timeout of 0 and only asks whether there is room.
    if (g_ismiddlepage.load() == 0 && !gGdiStream.deviceFailed && poll(&pfd, 1, 0) == 1 && (pfd.revents & POLLOUT)) {
        static const unsigned char sep[2] = {0, 0};
        WriteAll(gGdiStream.outFd, sep, 2);
    }
    gKeepAliveBusy.store(false);
    // The interrupted code may be about to read errno from its own call.
    errno = savedErrno;
}

void FormatSendTimePJL(unsigned char* sendTimeCmd, const struct tm* t)
{
    char text[64];
    // Minutes come before hours: five past two in the afternoon starts with 05:14. tm_mon counts
    // from 0 and tm_year from 1900, hence the additions.
    std::snprintf(text, sizeof text, "%02d:%02d:%02d:%02d:%04d\r\n", t->tm_min, t->tm_hour, t->tm_mday, t->tm_mon + 1,
                  t->tm_year + 1900);
    // The limit is the size of pjlPostSendTime, not of the argument, so a caller's own buffer must
    // be at least that large.
    std::size_t n = std::min(std::strlen(text), sizeof pjlPostSendTime - 1);
    std::memcpy(sendTimeCmd, text, n);
    sendTimeCmd[n] = '\0';
}

void GetSendTimePJL(unsigned char* sendTimeCmd)
{
    struct tm local = GdiStreamLocalTime();
    FormatSendTimePJL(sendTimeCmd, &local);
}

namespace {

// The document start of each platform, as Prnt_StartDoc sends it.
int StartDocC(PGDI_START_DOC_PARAM pStartDocParam)
{
    // The whole start of platform C is REC data, so a spool open at this point receives it
    // complete. The first step that fails ends the sequence.
    if (!SendConst(UEL_CMD_C, REC, "Prnt_StartDoc() :: send UEL_CMD_C Fail 0 ==  \n") ||
        !SendConst(abortCmd, REC, "Prnt_StartDoc() :: send abortCmd Fail 0 ==  \n") ||
        !SendConst(endOfJobCmd, REC, "Prnt_StartDoc() :: send endOfJobCmd Fail 0 ==  \n") ||
        !SendConst(fwVer, REC, "Prnt_StartDoc() :: send fw Version Fail 0 ==  \n"))
        return 0;
    Sep();
    if (!SendConst(PJLheader, REC, "Prnt_StartDoc() :: send PJLheader Fail 0 ==  \n") ||
        !SendConst(pjlCmd, REC, "Prnt_StartDoc() :: send pjlCmd Fail 0 ==  \n"))
        return 0;
    Sep();
    GDI_JOB_SPEC_C job;
    GetJobSpecCmd_C(pStartDocParam, &job);
    if (!SendRec(job, REC, "Prnt_StartDoc() :: send cmdJobSpec Fail 0 ==  \n"))
        return 0;
    Sep();
    GDI_TONER_SAVE tonerSave;
    GetTonerSaveCmd(pStartDocParam, &tonerSave);
    if (!SendRec(tonerSave, REC, "Prnt_StartDoc() :: send cmdTonerSave Fail 0 ==  \n"))
        return 0;
    Sep();
    GDI_DENSITY_PARAM density;
    GetDensityCmd(pStartDocParam, &density);
    if (!SendRec(density, REC, "Prnt_StartDoc() :: send cmdDensity Fail 0 ==  \n"))
        return 0;
    GDI_SYSTEM_DATE date;
    // Taken through the stream's clock, so a clock set there decides this record too.
    const struct tm local = GdiStreamLocalTime();
    if (!GetSysTimeCmdAt(&date, &local)) {
        AddPrntLastError("Prnt_StartDoc() :: send cmdSysTime Fail 0 ==  \n");
        return 0;
    }
    return SendRec(date, REC, "Prnt_StartDoc() :: send cmdSysTime Fail 0 ==  \n") ? 1 : 0;
}

// Here the start is mostly DEV data. Only the line end after the computer name, the separators and
// the fine mode record also reach the spools.
int StartDocZ(PGDI_START_DOC_PARAM pStartDocParam)
{
    const bool rowan = IsModel(kGdiModelRowan);
    if (!SendConst(PJLheader, DEV, "Prnt_StartDoc() :: send PJLheader Fail 0 ==  \n"))
        return 0;
    if ((kGdiColorProfile || rowan) && !SendConst(pjlVersion, DEV, "Prnt_StartDoc() :: send pjlVersion Fail 0 ==  \n"))
        return 0;
    GetSendTimePJL(pjlPostSendTime);
    // The value is sent by its string length, since it may be shorter than its array. The time
    // text brings its own line end.
    if (!SendConst(pjlPreSendTime, DEV, "Prnt_StartDoc() :: send pjlSendTime Fail 0 ==  \n") ||
        !Send(pjlPostSendTime, std::strlen(reinterpret_cast<char*>(pjlPostSendTime)), DEV,
              "Prnt_StartDoc() :: send pjlSendTime Fail 0 ==  \n"))
        return 0;
    char host[256] = "";
    if (gethostname(host, sizeof host) != 0)
        host[0] = '\0';
    // A name too long for the buffer may come back without a terminating zero.
    host[sizeof host - 1] = '\0';
    // Clearing first and copying one byte less than the size leaves a zero at the end, where
    // strlen below stops. The name has no line end of its own, so CRLF follows it.
    std::memset(pjlPostComputerName, 0, sizeof pjlPostComputerName);
    std::memcpy(pjlPostComputerName, host, std::min(std::strlen(host), sizeof pjlPostComputerName - 1));
    if (!SendConst(pjlPreComputerName, DEV, "Prnt_StartDoc() :: send pjlHostName Fail 0 ==  \n") ||
        !Send(pjlPostComputerName, std::strlen(pjlPostComputerName), DEV,
              "Prnt_StartDoc() :: send pjlHostName Fail 0 ==  \n") ||
        !SendConst(CRLF, REC, "Prnt_StartDoc() :: send pjlHostName Fail 0 ==  \n"))
        return 0;
    if (!SendConst(pjlCmd, DEV, "Prnt_StartDoc() :: send pjlPosCmd Fail 0 ==  \n"))
        return 0;
    Sep();
    GDI_FINEMODE fine;
    GetFineModeCmd(pStartDocParam, &fine);
    if (!SendRec(fine, REC, "Prnt_StartDoc() :: send cmdFineMode Fail 0 ==  \n"))
        return 0;
    Sep();
    GDI_JOB_SPEC_Z job;
    GetJobSpecCmd_Z(pStartDocParam, &job);
    if (!SendRec(job, DEV, "Prnt_StartDoc() :: send cmdJobSpec Fail 0 ==  \n"))
        return 0;
    Sep();
    GDI_DENSITY_PARAM density;
    GetDensityCmd(pStartDocParam, &density);
    if (!SendRec(density, DEV, "Prnt_StartDoc() :: send cmdDensity Fail 0 ==  \n"))
        return 0;
    Sep();
    // The two toner records are chosen separately: the colour profile or the Rowan model brings
    // the first, the Sorrel model the second, and other models get none.
    if (kGdiColorProfile || rowan) {
        GDI_TONER_PARAM_Teak teak;
        GetTonerParamCmdForRowan(pStartDocParam, &teak);
        if (!SendRec(teak, DEV, "Prnt_StartDoc() :: send cmdTonerParamRowan Fail 0 ==  \n"))
            return 0;
    }
    if (IsModel(kGdiModelSorrel)) {
        GDI_TONER_PARAM_Spruce spruce;
        GetTonerParamCmdForSpruce(pStartDocParam, &spruce);
        if (!SendRec(spruce, DEV, "Prnt_StartDoc() :: send cmdTonerParamRowan Fail 0 ==  \n"))
            return 0;
    }
    return 1;
}

int StartDocM()
{
    if (!SendConst(UEL_CMD, REC, "Prnt_StartDoc() :: send UEL_CMD Fail 0 ==  \n") ||
        !SendConst(pjlJZJZ_Quince, REC, "Prnt_StartDoc() :: send pjlJZJZ_Quince Fail 0 ==  \n"))
        return 0;
    GDI_TONER_PARAM_PLATFORM_M toner;
    GetTonerParamCmdForPlatformM(&toner, sizeof toner, TONER_PARAM, 0, 0, GDI_SIGNATURE_M);
    if (!SendRec(toner, REC, "Prnt_StartDoc() :: send TONER_PARAM Fail 0 ==  \n"))
        return 0;
    // The length announced is the header plus the three parameters sent right after it. Count,
    // length and loop must change together.
    if (!SendHeaderM(sizeof(GDI_JOB_SPEC_M) + 3 * sizeof(GDI_SET_PARAM), START_DOC_CMD, 3, REC,
                     "Prnt_StartDoc() :: send START_DOC_CMD Fail 0 ==  \n"))
        return 0;
    // The parameter codes are the indexes: 0 and 1 carry the value 0, and 2 carries 1.
    const uint32_t totalPage[3] = {0, 0, 1};
    for (uint16_t code = 0; code < 3; ++code)
        if (!SendParamM(code, totalPage[code], "Prnt_StartDoc() :: send TOTAL_PAGE_PARAM Fail 0 ==  \n"))
            return 0;
    return 1;
}

}  // namespace

int Prnt_StartDoc(PGDI_START_DOC_PARAM pStartDocParam, int platform)
{
    if (!KnownPlatform(platform) || !pStartDocParam)
        return 0;
    if (platform == GDI_PLATFORM_C)
        return StartDocC(pStartDocParam);
    if (platform == GDI_PLATFORM_Z)
        return StartDocZ(pStartDocParam);
    return StartDocM();
}

int Prnt_StartPage(PGDI_START_PAGE_PARAM p, int platform)
{
    if (!KnownPlatform(platform) || !p)
        return 0;

    if (platform == GDI_PLATFORM_C || platform == GDI_PLATFORM_Z) {
        // Cleared for each page of C and Z, so nothing carries over from the page before.
        gImageCoverage = 0;
        // The colour profile leaves out the separators around these records; the one after
        // hostUseCmd is sent in either profile.
        if constexpr (!kGdiColorProfile)
            Sep();
        GDI_PAGE_SPEC pageSpec;
        GetPageSpecCmd(p, &pageSpec, platform);
        if (!SendRec(pageSpec, REC, "Prnt_StartPage() :: send cmdPageSpec Fail 0 ==  \n"))
            return 0;
        if constexpr (!kGdiColorProfile)
            Sep();
        GDI_CUSTOM_PAPER custom;
        GetCustomPaperCmd(p, &custom, platform);
        if (!SendRec(custom, REC, "Prnt_StartPage() :: send cmdCustomPaper Fail 0 ==  \n"))
            return 0;
        if constexpr (!kGdiColorProfile)
            Sep();
        if (platform == GDI_PLATFORM_C) {
            if (!SendConst(hostUseCmd, REC, "Prnt_StartPage() :: send hostUseCmd Fail 0 ==  \n"))
                return 0;
            Sep();
        }
        return 1;
    }

    // Platform M: the page description is a list of parameters.
    const bool custom = p->paperSize == 0;
    // One record in head and 13 in tail make 14, and a custom size adds three. A parameter added
    // to the lists has to be counted here as well, or the announced length no longer matches what
    // is sent.
    const uint32_t n = custom ? 17 : 14;
    const uint32_t bpp = p->iIs2bit == 1 ? 2 : 1;
    if (!SendHeaderM(sizeof(GDI_JOB_SPEC_M) + n * sizeof(GDI_SET_PARAM), START_PAGE_CMD, n, REC,
                     "Prnt_StartPage() :: send START_PAGE_CMD Fail 0 ==  \n"))
        return 0;
    struct Param {
        uint16_t code;
        uint32_t value;
        const char* failMsg;
    };
    const Param head[] = {
        {PAPER_SIZE_PARAM, p->paperSize, "Prnt_StartPage() :: send PAPER_SIZE_PARAM Fail 0 ==  \n"},
    };
    const Param customSize[] = {
        {CUSTOM_PAPER_UNIT_PARAM, 0, "Prnt_StartPage() :: send CUSTOM_PAPER_UNIT_PARAM Fail 0 ==  \n"},
        {CUSTOM_WIDTH_PARAM, p->userPhyPgW, "Prnt_StartPage() :: send CUSTOM_WIDTH_PARAM Fail 0 ==  \n"},
        {CUSTOM_HEIGHT_PARAM, p->userPhyPgH, "Prnt_StartPage() :: send CUSTOM_HEIGHT_PARAM Fail 0 ==  \n"},
    };
    // The image width counts bits and the video width pixels: 4960 pixels at two bits give 9920
    // and 4960.
    const Param tail[] = {
        {COPIES_PARAM, p->copies, "Prnt_StartPage() :: send COPIES_PARAM Fail 0 ==  \n"},
        {INPUT_TRAY_PARAM, p->tray, "Prnt_StartPage() :: send INPUT_TRAY_PARAM Fail 0 ==  \n"},
        {MEDIA_TYPE_PARAM, p->mediaType, "Prnt_StartPage() :: send MEDIA_TYPE_PARAM Fail 0 ==  \n"},
        {CHANNEL_NUM_PARAM, 1, "Prnt_StartPage() :: send CHANNEL_NUM_PARAM Fail 0 ==  \n"},
        {H_RESOLUTION_PARAM, p->resolutionX, "Prnt_StartPage() :: send H_RESOLUTION_PARAM Fail 0 ==  \n"},
        {V_RESOLUTION_PARAM, p->resolutionY, "Prnt_StartPage() :: send V_RESOLUTION_PARAM Fail 0 ==  \n"},
        {RET_PARAM, 0, "Prnt_StartPage() :: send RET_PARAM Fail 0 ==  \n"},
        {IMG_WIDTH_PARAM, bpp * p->userPrntAreaW, "Prnt_StartPage() :: send IMG_WIDTH_PARAM Fail 0 ==  \n"},
        {IMG_HEIGHT_PARAM, p->userPrntAreaH, "Prnt_StartPage() :: send IMG_HEIGHT_PARAM Fail 0 ==  \n"},
        {VIDEO_DEPTH_PARAM, bpp, "Prnt_StartPage() :: send VIDEO_DEPTH_PARAM Fail 0 ==  \n"},
        {VIDEO_WIDTH_PARAM, p->userPrntAreaW, "Prnt_StartPage() :: send VIDEO_WIDTH_PARAM Fail 0 ==  \n"},
        {VIDEO_HEIGHT_PARAM, p->userPrntAreaH, "Prnt_StartPage() :: send VIDEO_HEIGHT_PARAM Fail 0 ==  \n"},
        {DENSITY_PARAM, p->densityLevel, "Prnt_StartPage() :: send DENSITY_PARAM Fail 0 ==  \n"},
    };
    // The order is fixed: paper code, then the custom size if there is one, then the rest.
    for (const Param& q : head)
        if (!SendParamM(q.code, q.value, q.failMsg))
            return 0;
    if (custom)
        for (const Param& q : customSize)
            if (!SendParamM(q.code, q.value, q.failMsg))
                return 0;
    for (const Param& q : tail)
        if (!SendParamM(q.code, q.value, q.failMsg))
            return 0;
    return 1;
}

// Fields not set here stay 0. ParamL0 is the number of lines in a stripe: a page of 7016 lines
// makes 28 stripes at 256, and 10 at the 768 that FillSendPageParam sets for platform C at 600
// dpi.
JBIG_BIH GetPageJbigParam(const GDI_SEND_PAGE_PARAM* p, int platform)
{
    JBIG_BIH bih{};
    bih.ParamP = 1;
    bih.ParamImgWidth = p->whlImgW;
    bih.ParamImgHeight = p->whlImgH;
    switch (platform) {
    case GDI_PLATFORM_Z:
        bih.ParamDl = 255;
        bih.ParamL0 = 256;
        bih.ParamOrder = 0x03;   // ILEAVE | SMID
        bih.ParamOption = 0x58;  // LRLTWO | TPDON | TPBON
        break;
    case GDI_PLATFORM_C:
        bih.ParamL0 = p->rasImgH;
        bih.ParamMx = 8;
        bih.ParamOrder = 0x00;
        bih.ParamOption = 0x08;  // TPBON
        break;
    case GDI_PLATFORM_M:
        bih.ParamL0 = 256;
        bih.ParamOrder = 0x03;
        bih.ParamOption = 0x5C;  // LRLTWO | TPDON | TPBON | DPON
        break;
    }
    return bih;
}

int Prnt_SendCompressedPage(PGDI_SEND_PAGE_PARAM p, const JBIG_BIH* pJbigBih, const unsigned char* data, long n,
                            int platform)
{
    // No data is allowed when n is 0.
    if (!KnownPlatform(platform) || !p || !pJbigBih || n < 0 || (n > 0 && !data))
        return 0;
    static const char kDataFail[] = "Prnt_SendPage() :: Send compressed data and cmd fail.  \n";
    static const char kRasterFail[] = "Prnt_SendPage() :: send cmdRasterImage Fail .  \n";
    static const unsigned char kNoData[1] = {0};  // an empty page is still a write

    if (platform == GDI_PLATFORM_Z) {
        // The size travels in the band headers.
        p->cmpImgBytes = 0;
        // Platform Z gets its coverage ahead of the image, while platform C gets it in
        // Prnt_EndPage.
        GDI_COVERAGE_Z coverage;
        GetCoverageCmd_Z(&coverage);
        if (!SendRec(coverage, REC, "Prnt_EndPage() :: send cmdCoverage Fail 0 ==  \n"))
            return 0;
        if constexpr (!kGdiColorProfile)
            Sep();
        GDI_RASTER_IMAGE raster;
        GetRasterImageCmd(p, &raster);
        if (!SendRec(raster, REC, kRasterFail))
            return 0;
        // With n of 0 data may be null, which SendDataToFile would refuse, so a dummy pointer
        // stands in and no byte is sent.
        return Send(n ? data : kNoData, std::size_t(n), REC, kDataFail) ? 1 : 0;
    }

    // Has to be set before GetRasterImageCmd builds its record from p.
    p->cmpImgBytes = int32_t(n);
    if (platform == GDI_PLATFORM_C) {
        GDI_RASTER_IMAGE raster;
        GetRasterImageCmd(p, &raster);
        if (!SendRec(raster, REC, kRasterFail))
            return 0;
        return Send(n ? data : kNoData, std::size_t(n), REC, kDataFail) ? 1 : 0;
    }

    // Platform M: parameters, packages of at most 64 KiB, end.
    GDI_SET_JBIG_PARAM jbig;
    // Uses the page's own parameters from pJbigBih, which Prnt_SendPage keeps apart from the copy
    // given to the coder.
    SetJBIGCmdAndParam(&jbig, *pJbigBih, sizeof jbig, JBIG_PARAM_CMD, GDI_SIGNATURE_M);
    if (!SendRec(jbig, REC, "Prnt_SendPage() :: send JBIG_PARAM_CMD Fail 0 ==  \n"))
        return 0;
    // 150000 bytes go out as packages of 65536, 65536 and 18928, each behind a header whose length
    // includes its data. An empty page has no package, just the parameter and end records.
    for (long pos = 0; pos < n; pos += GDI_JBIG_PACKAGE_M) {
        const uint32_t len = uint32_t(std::min<long>(GDI_JBIG_PACKAGE_M, n - pos));
        if (!SendHeaderM(uint32_t(sizeof(GDI_JOB_SPEC_M)) + len, JBIG_DATA_CMD, 0, REC,
                         "Prnt_SendPage() :: send JBIG_DATA_CMD Fail 0 ==  \n") ||
            !Send(data + pos, len, REC, kDataFail))
            return 0;
    }
    return SendHeaderM(sizeof(GDI_JOB_SPEC_M), JBIG_END_CMD, 0, REC,
                       "Prnt_SendPage() :: send JBIG_END_CMD Fail 0 ==  \n")
               ? 1
               : 0;
}

// Codes the bitmap in one go and hands the result on for sending, so nothing of the page's image
// has been sent when coding or memory fails.
int Prnt_SendPage(PGDI_SEND_PAGE_PARAM p, int platform)
{
    if (!KnownPlatform(platform) || !p)
        return 0;
    if (!p->sendImgBuf) {
        AddPrntLastError("Prnt_SendPage() :: NULL == sendImgBuf .  \n");
        return 0;
    }
    JBIG_BIH bih = GetPageJbigParam(p, platform);
    std::vector<unsigned char> out;
    try {
        // The coder grows it when a page codes larger than this.
        out.reserve(2 * GdiPageBytes(p));
    } catch (const std::bad_alloc&) {
        AddPrntLastError("Prnt_SendPage() :: malloc Fail .  \n");
        return 0;
    }
    // The coder may change the parameters band by band; the page's own go
    // into the platform-M parameter record.
    JBIG_BIH coderBih = bih;
    // A negative result means failure, otherwise it is the number of coded bytes. out may move
    // while it grows, so its address is taken only afterwards.
    long n = gPageCoder(gPageCoderContext, p, &coderBih, out, platform);
    if (n < 0) {
        AddPrntLastError("Prnt_SendPage() :: malloc Fail .  \n");
        return 0;
    }
    return Prnt_SendCompressedPage(p, &bih, out.data(), n, platform);
}

// Sends the command for an odd page when bEndDoc is set and for an even one when it is not. Page 3
// with bEndDoc of 1 sends it; page 3 with 0 sends nothing and still returns 1.
int SendMachineDuplexCmd(int pageNum, int bEndDoc)
{
    const bool odd = pageNum % 2 != 0;
    if (!((bEndDoc && odd) || (!bEndDoc && !odd)))
        return 1;
    Sep();
    return SendConst(machineDuplexCmd, REC, "SendMachineDuplexCmd() :: send machineDuplexCmd Fail 0 ==  \n") ? 1 : 0;
}

int Prnt_EndPage(PGDI_END_PAGE_PARAM p, int platform)
{
    if (!KnownPlatform(platform) || !p)
        return 0;
    if (platform == GDI_PLATFORM_C) {
        if (!SendConst(UEL_CMD_C, REC, "Prnt_EndPage() :: send UEL_CMD_C Fail 0 ==  \n"))
            return 0;
        Sep();
        GDI_IMAGE_DATA_CHECKSUM checksum;
        GetImageDataChenksumCmd(&checksum);
        if (!SendRec(checksum, REC, "Prnt_EndPage() :: send cmdImageDataChenksum Fail 0 ==  \n"))
            return 0;
        Sep();
        GDI_COVERAGE_C coverage;
        GetCoverageCmd_C(p, &coverage);
        if (!SendRec(coverage, REC, "Prnt_EndPage() :: send cmdCoverage Fail 0 ==  \n"))
            return 0;
        Sep();
        if (!SendConst(formFeedCmd, REC, "Prnt_EndPage() :: send formFeedCmd Fail 0 ==  \n"))
            return 0;
        // Passing 1 for bEndDoc means that odd pages get the command, after their form feed.
        if (p->bMachDup == 1 && !SendMachineDuplexCmd(p->page, 1)) {
            AddPrntLastError("Prnt_EndPage() :: MachineDuplexCmd Fail .\n");
            return 0;
        }
        return 1;
    }
    if (platform == GDI_PLATFORM_Z) {
        Sep();
        return SendConst(formFeedCmd, REC, "Prnt_EndPage() :: send formFeedCmd Fail 0 ==  \n") ? 1 : 0;
    }
    // The header stands alone, so its length is just its own size.
    return SendHeaderM(sizeof(GDI_JOB_SPEC_M), END_PAGE_CMD, 0, REC,
                       "Prnt_EndPage() :: send END_PAGE_CMD Fail 0 ==  \n")
               ? 1
               : 0;
}

// DEV data only: the command is not stored in a spool, and the call fails while device output is
// off. An unknown platform gives 0.
int SendManualDuplexCmd(int platform)
{
    switch (platform) {
    case GDI_PLATFORM_M:
        return SendHeaderM(sizeof(GDI_JOB_SPEC_M), MANUAL_DUPLEX_CMD, 0, DEV,
                           "SendManualDuplexCmd() :: send MANUAL_DUPLEX_CMD Fail 0 ==  \n")
                   ? 1
                   : 0;
    case GDI_PLATFORM_Z:
        return SendConst(manualDuplexCmd_Z, DEV, "Prnt_EndPage() :: send manualDuplexCmd Fail 0 ==  \n") ? 1 : 0;
    case GDI_PLATFORM_C:
        return SendConst(manualDuplexCmd_C, DEV, "Prnt_EndPage() :: send manualDuplexCmd Fail 0 ==  \n") ? 1 : 0;
    }
    return 0;
}

int Prnt_EndDoc(PGDI_END_DOC_PARAM p, int platform)
{
    if (!KnownPlatform(platform) || !p)
        return 0;
    if (platform == GDI_PLATFORM_C) {
        // The page number in p decides: the command goes out if it is odd, ahead of the closing
        // records.
        if (p->bMachDup == 1 && !SendMachineDuplexCmd(p->page, 1)) {
            AddPrntLastError("Prnt_EndDoc() :: MachineDuplexCmd Fail .\n");
            return 0;
        }
        Sep();
        if (!SendConst(queryStatusCmd, REC, "Prnt_EndDoc() :: send queryStatusCmd Fail 0 ==  \n"))
            return 0;
        Sep();
        if (!SendConst(resetCmd, REC, "Prnt_EndDoc() :: send resetCmd Fail 0 ==  \n") ||
            !SendConst(endOfJobCmd, REC, "Prnt_EndDoc() :: send endOfJobCmd Fail 0 ==  \n"))
            return 0;
        return 1;
    }
    if (platform == GDI_PLATFORM_Z) {
        if (!SendConst(resetCmd, REC, "Prnt_EndDoc() :: send resetCmd Fail 0 ==  \n") ||
            !SendConst(endOfJobCmd, REC, "Prnt_EndDoc() :: send endOfJobCmd Fail 0 ==  \n"))
            return 0;
        return 1;
    }
    // The end of a platform M document goes to the device alone, whereas C and Z also record
    // theirs in the spools.
    if (!SendHeaderM(sizeof(GDI_JOB_SPEC_M), END_DOC_CMD, 0, DEV, "Prnt_EndDoc() :: send END_DOC_CMD Fail 0 ==  \n") ||
        !SendConst(UEL_CMD, DEV, "Prnt_EndDoc() :: send UEL_CMD_C Fail 0 ==  \n"))
        return 0;
    return 1;
}

// The first argument is ignored; the model is looked up by gPPDFile, which must be set before.
// pPlatform may be null, and an unknown model gives a null table.
const PAPER_SIZE_INFO* GetPaperSizeArray(char*, int* pPlatform)
{
    const GDI_MODEL_INFO* model = FindGdiModel(gPPDFile, kGdiColorProfile);
    if (!model) {
        if (pPlatform)
            *pPlatform = GDI_PLATFORM_UNKNOWN;
        return nullptr;
    }
    if (pPlatform)
        *pPlatform = GdiGroupPlatform(model->group);
    return GdiModelPaperTable(*model, kGdiColorProfile);
}

int GetPaperArrayIndex(unsigned int* cupsPaperSize, const PAPER_SIZE_INFO* paperTypeArray, int* pFeed)
{
    if (!cupsPaperSize)
        return -1;
    // A5 rounded up by a point: the firmware feeds it long edge first.
    if (cupsPaperSize[0] == 421 && cupsPaperSize[1] == 595) {
        if (pFeed)
            *pFeed = 1;
        // Returned without looking at the table, even if there is none, so a caller has to have a
        // table before using the index.
        return 0;
    }
    if (!paperTypeArray)
        return -1;
    // Both sides must match to the point and in this order, so 842 x 595 does not find a 595 x 842
    // row. The first match wins, and a width of -1 ends the table.
    for (int i = 0; paperTypeArray[i].cupsPaperW != -1; ++i)
        if (unsigned(paperTypeArray[i].cupsPaperW) == cupsPaperSize[0] &&
            unsigned(paperTypeArray[i].cupsPaperH) == cupsPaperSize[1])
            return i;
    return -1;
}
