// The colour filter's pages: each page's raster lines go to the colour page
// pipeline band by band as they are read, as 8-bit RGB or grey; a page to be
// turned is read whole first.
#include "rastertoMarvekColor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common.h"
#include "get_trc.h"

// ---------------------------------------------------------------------------
// Settings and debug outputs

void GetCMSSettings(CMS_SETTINGS* s, const PRINT_FUNC_INFO* f, int colorType, int hostData)
{
    s->structSize = 30;
    s->hostData = static_cast<uint16_t>(hostData);
    s->resolution = static_cast<uint8_t>(f[DPI1200].value);
    s->printMode = static_cast<uint8_t>(f[PRINTMODE].value);
    s->depthExp = 1;
    s->tonerMode = static_cast<uint8_t>(f[TONERMODE].value);
    s->blackByKOnly = static_cast<uint8_t>(f[PRINTBLACKBYKONLY].value);
    s->density = static_cast<uint8_t>(f[DENSITY].value);
    s->cyanLevel = static_cast<uint8_t>(f[CYAN].value);
    s->magentaLevel = static_cast<uint8_t>(f[MAGENTA].value);
    s->yellowLevel = static_cast<uint8_t>(f[YELLOW].value);
    s->blackLevel = static_cast<uint8_t>(f[BLACK].value);
    s->contrastLevel = static_cast<uint8_t>(f[CONTRAST].value);
    s->saturationLevel = static_cast<uint8_t>(f[SATURATIONS].value);
    s->lightnessLevel = static_cast<uint8_t>(f[LIGHTNESS].value);
    if (colorType != 0 && BlackDebugOn())
        s->blackByKOnly = 0;
}

int BlackDebugOn()
{
    const char* v = getenv("MARVEK_DEBUG_BLACK");
    return v && !strcmp(v, "1");
}

int GetDebugPath(const char* name, char* path, size_t size)
{
    const char* dir = getenv("MARVEK_DEBUG_DIR");
    if (!dir || dir[0] != '/')
        return 0;
    if (mkdir(dir, 0700) < 0 && errno != EEXIST)
        return 0;
    // Only a real directory of ours that nobody else can write into.
    struct stat st;
    if (lstat(dir, &st) < 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0)
        return 0;
    int n = snprintf(path, size, "%s/%s", dir, name);
    return n > 0 && static_cast<size_t>(n) < size;
}

int OpenDebugFile(const char* path)
{
    return OpenPrivateDebugFile(path, false);
}

void WriteDebugBytes(int fd, const void* data, size_t count)
{
    const auto* p = static_cast<const unsigned char*>(data);
    while (count > 0) {
        ssize_t n = write(fd, p, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        p += n;
        count -= static_cast<size_t>(n);
    }
}

void WriteImage(const char* path, const void* data, size_t count)
{
    int fd = OpenDebugFile(path);
    if (fd < 0)
        return;
    WriteDebugBytes(fd, data, count);
    close(fd);
}

// ---------------------------------------------------------------------------
// The producer

namespace {

bool IsRgbPage(const cups_page_header2_t& h)
{
    const unsigned cs = RawField(&h.cupsColorSpace);
    return cs == CUPS_CSPACE_RGB || cs == CUPS_CSPACE_SRGB;
}

}  // namespace

void ColorPageProducer::JobOpened(RasterJob&)
{
    jobHasColor = 0;
    gPageCoder = ColorBlankPageCoderHook;
    gPageCoderContext = nullptr;
    gDeviceCaptureFile[0] = '\0';
    char path[1024];
    if (GetDebugPath("device-capture.prn", path, sizeof path)) {
        snprintf(gDeviceCaptureFile, sizeof gDeviceCaptureFile, "%s", path);
        WriteImage(path, "", 0);
    }
    gCurveDebugFile[0] = '\0';
    if (GetDebugPath("curves.bin", path, sizeof path))
        snprintf(gCurveDebugFile, sizeof gCurveDebugFile, "%s", path);
}

bool ColorPageProducer::AcceptsPage(const cups_page_header2_t& h)
{
    return !(h.cupsPageSize[0] >= 618.0f || h.cupsPageSize[1] >= 1021.0f);
}

void ColorPageProducer::AdjustStartPage(RasterJob& job, GDI_START_PAGE_PARAM& startPage)
{
    startPage.colorMode = IsRgbPage(job.header) ? 2 : 0;
}

namespace {

// The page's lines from the raster stream, in page order: each raster line
// placed as the page wants it (a short line padded white, a wide grey line
// centred), the lines the raster lacks white, the lines below the page read
// and dropped. A copy goes to the raw-page debug file when debugging is on.
class RasterLineSource : public HazelLineSource {
public:
    RasterLineSource(RasterJob& job, size_t lineBytes, unsigned h, unsigned char* line)
        : job_(job), hd_(job.header), lineBytes_(lineBytes), h_(h), line_(line),
          centre_(RawField(&hd_.cupsColorSpace) == CUPS_CSPACE_W && lineBytes < hd_.cupsBytesPerLine)
    {
        char path[1024];
        if (GetDebugPath("raw-page.bin", path, sizeof path))
            debug_ = OpenDebugFile(path);
    }
    ~RasterLineSource() override
    {
        if (debug_ >= 0)
            close(debug_);
    }

    // A stop on platform M once the job is cancelled: the page ends there.
    bool stopOnCancel = false;

    const unsigned char* Lines(uint64_t y, uint64_t count, unsigned char* room) override
    {
        unsigned char* row = room;
        for (uint64_t i = 0; i < count; i++, row += lineBytes_)
            if (!NextRow(row, (count - i) * lineBytes_))
                memset(row, 0xFF, lineBytes_);
        if (debug_ >= 0)
            WriteDebugBytes(debug_, room, lineBytes_ * count);
        if (y + count >= h_)
            DropRest();
        if (stopOnCancel && Canceled)
            return nullptr;
        return room;
    }

    // Reads the next raster line that belongs to the page into row; false when
    // no more will (the stream ended, or the rest lies below the page).
    // space: the bytes that may be written from row on; the rows after it
    // are filled later, so a longer raster line may spill into them.
    bool NextRow(unsigned char* row, size_t space = 0)
    {
        const unsigned bpl = hd_.cupsBytesPerLine;
        while (!ended_ && next_ < hd_.cupsHeight && next_ < h_) {
            const unsigned y = next_++;
            Progress(y);
            // A line that fits the page row, or the space from it on, goes
            // straight into it.
            const bool direct = !centre_ && bpl <= std::max(lineBytes_, space);
            if (pfcupsRasterReadPixels(job_.ras, direct ? row : line_, bpl) == 0) {
                if (!Canceled)
                    End(y);
                continue;
            }
            if (direct) {
                if (bpl < lineBytes_)
                    memset(row + bpl, 0xFF, lineBytes_ - bpl);
            } else if (centre_)
                memcpy(row, line_ + (bpl - lineBytes_) / 2, lineBytes_);
            else
                memcpy(row, line_, lineBytes_);
            return true;
        }
        return false;
    }

    // Reads what is left of the page's raster lines, unused: a page that
    // stopped early must not leave them in front of the next page.
    void Drain()
    {
        while (NextRow(line_)) {}
        DropRest();
    }

private:
    // The raster lines below the page are read, not used.
    void DropRest()
    {
        const unsigned bpl = hd_.cupsBytesPerLine;
        while (!ended_ && next_ < hd_.cupsHeight) {
            Progress(next_++);
            if (pfcupsRasterReadPixels(job_.ras, line_, bpl) == 0 && !Canceled)
                End(next_ - 1);
        }
    }

    // The stream ended inside the page: the user hears of it once.
    void End(unsigned y)
    {
        ReportIncompletePage(y, hd_.cupsHeight);
        ended_ = true;
    }

    void Progress(unsigned y) const
    {
        if (y % 128 == 0)
            fprintf(stderr, "INFO: Printing page %d, %d%% complete...\n", g_page,
                    static_cast<int>(static_cast<unsigned long long>(y) * 100 / hd_.cupsHeight));
    }

    RasterJob& job_;
    const cups_page_header2_t& hd_;
    const size_t lineBytes_;
    const unsigned h_;
    unsigned char* const line_;
    const bool centre_;
    unsigned next_ = 0;  // raster line to read next
    bool ended_ = false;
    int debug_ = -1;
};

}  // namespace

PageResult ColorPageProducer::SendPageImage(RasterJob& job, const PAGE_GEOMETRY& geo)
{
    PRINT_FUNC_INFO* f = job.funcs;
    const cups_page_header2_t& hd = job.header;

    const double start = HazelClock(), startCpu = HazelProcessCpu();
    gHazelPageTimes = HAZEL_PAGE_TIMES{};
    unsigned int w = geo.fwImgWPixel;
    unsigned int h = geo.fwImgHPixel;
    int colorType = IsRgbPage(hd) ? 1 : 0;
    if (colorType)
        jobHasColor = 1;
    size_t lineBytes = colorType ? 3 * static_cast<size_t>(w) : w;
    const unsigned int bpl = hd.cupsBytesPerLine;

    unsigned char* line = job.lineBuf.Get(std::max<size_t>(lineBytes, bpl));
    if (!line) {
        ReportFailure("main() :: Malloc pImgLineBuf or pMonoImgLineBuf or pCMYKImgBuf Fail ! \n");
        return PAGE_END_JOB_UNFINISHED;
    }
    RasterLineSource raster(job, lineBytes, h, line);

    int rotate = IsRotate180(g_page, f, job.startPage.feedEdge, job.platform, job.mDuplexType);
    fprintf(stderr, "DEBUG: ##page is %d, rotate180 is %d\n", g_page, rotate);
    // A turned page needs all its lines before its first band: only such a
    // page is read whole.
    unsigned char* page = nullptr;
    if (rotate || job.startPage.feedEdge == 0x40) {
        page = pageBuf_.Get(lineBytes * h);
        if (!page) {
            ReportFailure("main() :: Malloc pImgLineBuf or pMonoImgLineBuf or pCMYKImgBuf Fail ! \n");
            return PAGE_END_JOB_UNFINISHED;
        }
        raster.Lines(0, h, page);
        if (Canceled && job.platform == GDI_PLATFORM_M)
            return PAGE_ABORT;
    }
    if (rotate) {
        if (colorType)
            colorType = 2;
        if (!Rotate180(reinterpret_cast<char*>(page), static_cast<unsigned>(lineBytes), h))
            ReportFailure("main() :: Rotate 180 Fail. \n");
    }

    int hostData = job.startPage.paperSize;
    if (job.startPage.feedEdge == 0x40) {
        // Unturned, the picture would go out with the turned sizes: scrambled.
        if (!rotate90(page, static_cast<unsigned>(lineBytes), h, w)) {
            ReportFailure("main() :: Rotate 90 Fail. \n");
            job.failed = true;
            return PAGE_DONE;
        }
        SwapUINT(&w, &h);
        lineBytes = colorType ? 3 * static_cast<size_t>(w) : w;
        hostData = 24;
    }

    GDI_COLOR_SEND_PAGE_PARAM send;
    memset(&send, 0, sizeof send);
    send.colorPlane = colorType ? 3 : 0;
    send.colorDepth = 1;
    send.dataPacking = 4;
    send.compression = 0x20;
    send.whlImgW = job.b2Bit == 1 ? 2 * w : w;
    send.whlImgH = h;
    send.imgBytesPerLine = static_cast<uint32_t>(lineBytes);
    send.sendImgBuf = page;

    CMS_SETTINGS settings;
    memset(&settings, 0, sizeof settings);
    GetCMSSettings(&settings, f, colorType, hostData);

    g_ismiddlepage = 1;
    HazelImageSource whole(send);
    raster.stopOnCancel = job.platform == GDI_PLATFORM_M;
    HazelLineSource& source = page ? static_cast<HazelLineSource&>(whole) : raster;
    const int sent = Prnt_SendPageStream_Hazel(&send, &settings, colorType, source, bands_);
    raster.Drain();
    if (Canceled && job.platform == GDI_PLATFORM_M)
        return PAGE_ABORT;
    if (!sent) {
        // The page goes on to its end record and the job to its next page,
        // but a page that lost its picture is no printed job.
        ReportFailure("main() :: Send page Fail!\n");
        job.failed = true;
    }
    fflush(stdout);
    // CPU of the threads that did each part; the parts overlap in wall time.
    const HAZEL_TIMES& c = gHazelPageTimes.cpu;
    const HAZEL_TIMES& wt = gHazelPageTimes.wall;
    fprintf(stderr,
            "DEBUG: page %d took %.3f s CPU: reading %.3f, converting and screening %.3f, coding %.3f, "
            "sending %.3f; %.3f s wall: reading %.3f, converting and screening %.3f, coding %.3f, sending %.3f\n",
            g_page, HazelProcessCpu() - startCpu, c.read, c.convert, c.code, c.send, HazelClock() - start, wt.read,
            wt.convert, wt.code, wt.send);
    return PAGE_DONE;
}

int ColorPageProducer::SendBlankPageImage(RasterJob& job, unsigned int w, unsigned int h, int is2bit)
{
    GDI_SEND_PAGE_PARAM send = BlankSendPageParam(job, w, h, is2bit);
    send.colorPlane = jobHasColor ? 3 : 0;
    send.colorDepth = 1;
    send.dataPacking = 4;
    // Four planes of two bits per pixel (one for a grey job), all white.
    const size_t plane = static_cast<size_t>(send.whlImgW) * h / 4;
    unsigned char* image = static_cast<unsigned char*>(calloc((jobHasColor ? 4 : 1) * plane + 1, 1));
    if (!image)
        return 0;
    send.sendImgBuf = image;
    int ok = Prnt_SendPage(&send, job.platform);
    free(image);
    return ok;
}

int RasterToMarvekColorMain(int argc, char* argv[])
{
    // Where the library lives when it is not where the package puts it (a
    // build tree); CUPS passes only the environment its administrator set.
    const char* lib = getenv("MARVEK_VIREOLIB");
    if (lib && lib[0] == '/')
        gHazelSettings.vireoLibPath = lib;
    static ColorPageProducer producer;
    return RunRasterJob(argc, argv, producer, RasterJobSettingsFromEnvironment());
}
