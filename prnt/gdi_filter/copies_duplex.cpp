// Copies, collation, manual duplex and blank pages: the spool files and their replay.
#include "copies_duplex.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cups_binding.h"

// Turns page data held in temporary spool files into further copies and the back sides of manual
// duplex, and pads odd jobs with white pages. OpenSpoolFiles comes first and leaves the
// descriptors in globals, where 0 stands for no spool. Once the pages are done,
// SendCopiesAndBackSides replays the spools through SendDataToFile and closes them. ReplaySpool
// sends a spool from front to back, while ReplayEvenPages walks the recorded pages backwards. The
// replay loops stop on Canceled without counting that as a failure.
GDI_SEND_PAGE_PARAM BlankSendPageParam(const RasterJob& job, unsigned int w, unsigned int h, int is2bit)
{
    GDI_SEND_PAGE_PARAM send;
    memset(&send, 0, sizeof send);
    send.compression = 0x20;
    send.whlImgW = is2bit ? w * 2 : w;
    send.whlImgH = h;
    // Only platform C gets a raster size here; on the others both fields keep the zero from the
    // memset. The width is w itself, not doubled in 2-bit mode as whlImgW is.
    if (job.platform == GDI_PLATFORM_C) {
        send.rasImgW = w;
        send.rasImgH = job.header.HWResolution[0] == 600 ? 768 : 384;
    }
    return send;
}

// Runs the start, image and end steps under the number g_page + 1. The page number is written into
// the caller's own start-page record and stays there afterwards, whereas g_page is not advanced
// here.
void InsertBlankPage(RasterJob& job, cups_page_header2_t header, PGDI_START_PAGE_PARAM pStartPageParam, int platform)
{
    unsigned int w = pStartPageParam->userPrntAreaW;
    unsigned int h = pStartPageParam->userPrntAreaH;
    int is2bit = pStartPageParam->iIs2bit == 1;

    g_ismiddlepage = 1;
    pStartPageParam->pageNum = g_page + 1;
    if (!Prnt_StartPage(pStartPageParam, platform))
        ReportFailure("InsertBlankPage() :: Start page Fail ! \n");

    // A feed edge of 0x40 exchanges width and height for the image only; the start-page record
    // keeps its order.
    if (pStartPageParam->feedEdge == 0x40)
        std::swap(w, h);

    if (!job.producer->SendBlankPageImage(job, w, h, is2bit))
        ReportFailure("InsertBlankPage() :: Send page Fail!\n");

    GDI_END_PAGE_PARAM end;
    memset(&end, 0, sizeof end);
    end.page = g_page + 1;
    if (!Prnt_EndPage(&end, platform))
        ReportFailure("InsertBlankPage() :: End page Fail ! \n");
    fflush(stdout);
}

// The spools are read only through their descriptors: their names go at
// once, so no copy of the document outlives the process however it ends.
static int OpenSpool(char* name, size_t size)
{
    int fd = pfcupsTempFd(name, static_cast<int>(size));
    if (fd >= 0) {
        unlink(name);
        // An empty name tells CloseSpoolFile that there is nothing left to unlink.
        name[0] = '\0';
    }
    return fd;
}

// A failure part way returns 0 with the spools opened so far still open and recorded in the
// globals, so RemoveSpoolFiles can close them.
int OpenSpoolFiles(int collate, int copies, int manualDuplex)
{
    gCollateFile = 0;
    if (collate == 1 && copies > 1) {
        int fd = OpenSpool(collateTmpFile, sizeof collateTmpFile);
        if (fd < 0) {
            fprintf(stderr, "ERROR: Unable to create a spool file for collated copies - %s\n", strerror(errno));
            return 0;
        }
        gCollateFile = fd;
    }

    gManualDuplexOddFile = gManualDuplexEvenFile = 0;
    if (manualDuplex == 1) {
        // Cleared before the spools are opened, so it is 0 even when opening fails;
        // SendCopiesAndBackSides sets it back to 1.
        gSendDataToDevice = 0;
        int fd = OpenSpool(manualOddTmpFile, sizeof manualOddTmpFile);
        if (fd < 0) {
            fprintf(stderr, "ERROR: %s file open fail\n", manualOddTmpFile);
            return 0;
        }
        gManualDuplexOddFile = fd;
        fd = OpenSpool(manualEvenTmpFile, sizeof manualEvenTmpFile);
        if (fd < 0) {
            fprintf(stderr, "ERROR: %s file open fail\n", manualEvenTmpFile);
            return 0;
        }
        gManualDuplexEvenFile = fd;
    }
    return 1;
}

// Prints errno, so it has to be called before anything else can overwrite that value.
static void SpoolReadFailed()
{
    fprintf(stderr, "ERROR: Unable to read back the spooled pages - %s\n", strerror(errno));
}

// A missing spool or a repeat of 0 counts as success, and so does a cancelled replay. A failed
// allocation returns 0 without a message. The chunk must fit an int, since each read length is
// passed on as one.
int ReplaySpool(int fd, int repeat, size_t chunk)
{
    if (fd <= 0)
        return 1;
    unsigned char* buf = static_cast<unsigned char*>(malloc(chunk));
    if (!buf)
        return 0;
    int ok = 1;
    for (int i = 0; i < repeat && ok && !Canceled; i++) {
        // Reading moves the descriptor's position to the end, so each round has to rewind or it
        // would send nothing.
        if (lseek(fd, 0, SEEK_SET) < 0) {
            SpoolReadFailed();
            ok = 0;
            break;
        }
        while (!Canceled) {
            ssize_t n = read(fd, buf, chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                SpoolReadFailed();
                ok = 0;
                break;
            }
            if (n == 0)
                break;
            if (!SendDataToFile(buf, static_cast<int>(n), 0)) {
                ok = 0;
                break;
            }
        }
        fflush(stdout);
    }
    free(buf);
    return ok;
}

// GetCacheSize(i) gives the length of record i, and the records lie one after another. With
// lengths 100, 200 and 300 and lastPage 5, k starts at 2: offset 300 for 300 bytes, then offset
// 100 for 200, then offset 0 for 100.
int ReplayEvenPages(int fd, int lastPage)
{
    if (fd <= 0)
        return 1;
    unsigned char buf[4096];
    for (long k = lastPage / 2; k >= 0 && !Canceled; k--) {
        off_t offset = 0;
        for (long i = 0; i < k; i++)
            offset += GetCacheSize(i);
        off_t left = GetCacheSize(k);
        while (left > 0 && !Canceled) {
            // pread takes its own offset and leaves the descriptor's position alone, so the same
            // spool can be replayed for every copy. A record of 10000 bytes goes out as 4096, 4096
            // and 1808 when no read falls short.
            ssize_t n = pread(fd, buf, std::min<off_t>(left, sizeof buf), offset);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // A spool shorter than what was recorded in it is a read error too.
                if (n == 0)
                    errno = EIO;
                SpoolReadFailed();
                return 0;
            }
            if (!SendDataToFile(buf, static_cast<int>(n), 0))
                return 0;
            offset += n;
            left -= n;
        }
    }
    return 1;
}

// Can be called twice on the same spool: the first call zeroes the descriptor and empties the
// name, so the second does nothing.
void CloseSpoolFile(int* fd, char* name)
{
    if (*fd > 0)
        close(*fd);
    *fd = 0;
    if (name[0]) {
        unlink(name);
        name[0] = '\0';
    }
}

void RemoveSpoolFiles()
{
    CloseSpoolFile(&gCollateFile, collateTmpFile);
    CloseSpoolFile(&gManualDuplexOddFile, manualOddTmpFile);
    CloseSpoolFile(&gManualDuplexEvenFile, manualEvenTmpFile);
}

// A true result only means that no replay failed; it is also returned after a cancel or a device
// failure, which have to be checked separately.
bool SendCopiesAndBackSides(RasterJob& job)
{
    PRINT_FUNC_INFO* f = job.funcs;
    bool replayOk = true;
    if (!DeviceFailed() && f[AUTODUPLEX].value != 0 && g_page % 2 == 1)
        InsertBlankPage(job, job.header, &job.startPage, job.platform);

    g_ismiddlepage = 1;
    if (!Canceled && !DeviceFailed()) {
        // Replays one copy fewer than requested, so 3 copies mean 2 rounds. Manual duplex is left
        // out because it repeats fronts and backs separately below.
        if (f[COLLATE].value == 1 && job.nCopies > 1 && f[MANUALDUPLEX].value != 1)
            replayOk = ReplaySpool(gCollateFile, job.nCopies - 1, 32768) && replayOk;
        CloseSpoolFile(&gCollateFile, collateTmpFile);

        if (f[MANUALDUPLEX].value == 1 && replayOk) {
            fprintf(stderr, "INFO:%s\n", job.duplexMsg);
            // What the user does, in the line CUPS shows as the printer's
            // state while the printer waits; the backs come already turned
            // for this model's paper path.
            fputs("INFO: Manual duplex: the fronts are printed. Take the printed sheets from the "
                  "output tray, turn the stack over without turning it end to end, put it back "
                  "in the paper tray and press Continue on the printer.\n",
                  stderr);
            int copies = f[COLLATE].value == 1 ? job.nCopies : 1;
            // Has to be set before the fronts are replayed, as OpenSpoolFiles cleared it for
            // manual duplex.
            gSendDataToDevice = 1;
            replayOk = ReplaySpool(gManualDuplexOddFile, copies - 1, 4096) && replayOk;
            CloseSpoolFile(&gManualDuplexOddFile, manualOddTmpFile);
            // Goes out after the last front and before the first back, and not at all if replaying
            // the fronts failed.
            if (replayOk && !SendManualDuplexCmd(job.platform))
                ReportFailure("");
            bool odd = g_page % 2 == 1;
            for (int i = 0; i < copies && replayOk && !Canceled && !DeviceFailed(); i++) {
                // With 5 pages the last sheet has no back, so a blank stands in for page 6. The
                // even pages go out last to first, so the blank precedes them; with REVERSE set to
                // 1 it follows them instead.
                if (odd && f[REVERSE].value == 0)
                    InsertBlankPage(job, job.header, &job.startPage, job.platform);
                g_ismiddlepage = 1;
                replayOk = ReplayEvenPages(gManualDuplexEvenFile, g_page) && replayOk;
                if (replayOk && odd && f[REVERSE].value == 1)
                    InsertBlankPage(job, job.header, &job.startPage, job.platform);
                g_ismiddlepage = 1;
                fflush(stdout);
            }
            CloseSpoolFile(&gManualDuplexEvenFile, manualEvenTmpFile);
        }
    }
    // A cancelled job keeps nothing behind, and its document end goes to the device.
    RemoveSpoolFiles();
    gSendDataToDevice = 1;
    return replayOk;
}
