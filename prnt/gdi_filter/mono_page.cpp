// The monochrome filter's pages: grey raster lines screened to one bit per
// pixel (two on platform M at 1200 dpi) and coded by the stream library.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common.h"
#include "rastertoMarvek.h"

namespace {

// Reads the raster lines of a page, row after row, into grey rows of the
// paper's width: lines that fit go straight into their row, wider ones are
// centred through `line`, lines below the image are dropped.  A failed line
// ends the page (also when it failed because of a cancellation); every row no
// line reached stays white.
struct PageReader {
    RasterJob& job;
    unsigned char* line;
    unsigned int w, h;
    unsigned int y = 0;            // next raster line
    bool stopped = false;          // no further line will be read
    bool cancelledInside = false;  // stopped by a cancellation

    // Fills the next n rows of the page into `dst`.
    void Rows(unsigned char* dst, unsigned int n)
    {
        const cups_page_header2_t& hd = job.header;
        const unsigned int bpl = hd.cupsBytesPerLine;
        unsigned int done = 0;
        while (done < n && !stopped) {
            if (y >= hd.cupsHeight || Canceled) {
                cancelledInside = Canceled && y < hd.cupsHeight;
                stopped = true;
                break;
            }
            Progress();
            unsigned char* row = dst + static_cast<size_t>(done) * w;
            bool direct = bpl <= w;
            if (pfcupsRasterReadPixels(job.ras, direct ? row : line, bpl) == 0) {
                Stopped();
                break;
            }
            y++;
            if (!direct)
                memcpy(row, line + (bpl - w) / 2, w);
            else if (bpl < w)
                memset(row + bpl, 0xFF, w - bpl);
            done++;
        }
        memset(dst + static_cast<size_t>(done) * w, 0xFF, static_cast<size_t>(n - done) * w);
    }

    // Reads and drops the lines below the image.
    void Rest()
    {
        const cups_page_header2_t& hd = job.header;
        while (!stopped && y < hd.cupsHeight) {
            if (Canceled) {
                cancelledInside = true;
                break;
            }
            Progress();
            if (pfcupsRasterReadPixels(job.ras, line, hd.cupsBytesPerLine) == 0) {
                Stopped();
                break;
            }
            y++;
        }
        stopped = true;
    }

    // A line that could not be read ends the page: by cancellation, or
    // because the stream ended inside it.
    void Stopped()
    {
        cancelledInside = Canceled;
        stopped = true;
        if (!Canceled)
            ReportIncompletePage(y, job.header.cupsHeight);
    }

    void Progress() const
    {
        if (y % 128 == 0)
            fprintf(stderr, "INFO: Printing page %d, %d%% complete...\n", g_page,
                    static_cast<int>(static_cast<unsigned long long>(y) * 100 / job.header.cupsHeight));
    }
};

// Pages that are not turned are read and screened in strips of this many
// rows, a multiple of every screen's height, so the screens line up exactly
// as on a whole page while the grey page is never held at once.
constexpr unsigned int kStripRows = 768;

}  // namespace

PageResult MonoScreenProducer::SendPageImage(RasterJob& job, const PAGE_GEOMETRY& geo)
{
    PRINT_FUNC_INFO* f = job.funcs;
    cups_page_header2_t* hd = &job.header;

    unsigned int w = geo.fwImgWPixel;
    unsigned int h = geo.fwImgHPixel;
    int rotate = IsRotate180(g_page, f, job.startPage.feedEdge, job.platform, job.mDuplexType);
    bool turned = rotate || job.startPage.feedEdge == 0x40;
    size_t grayRows = turned ? h : std::min(h, kStripRows);
    size_t monoBytes = (static_cast<size_t>(job.b2Bit == 1 ? 2 * w : w) * h) / 8;
    unsigned char* line = job.lineBuf.Get(hd->cupsBytesPerLine);
    unsigned char* gray = grayBuf_.Get(grayRows * w);
    unsigned char* mono = monoBuf_.Get(monoBytes);
    if (!line || !gray || !mono) {
        ReportFailure("main() :: Malloc pGrayImgLineBuf or pMonoImgLineBuf or pMonoImgBuf Fail ! \n");
        return PAGE_END_JOB_UNFINISHED;
    }
    memset(mono, 0, monoBytes);

    PageReader reader{job, line, w, h};
    const size_t monoRowBytes = (static_cast<size_t>(job.b2Bit == 1 ? 2 * w : w)) / 8;
    if (!turned) {
        for (unsigned int row = 0; row < h; row += kStripRows) {
            unsigned int n = std::min(kStripRows, h - row);
            reader.Rows(gray, n);
            if (reader.cancelledInside && job.platform == GDI_PLATFORM_M)
                break;
            HalftoneDither(gray, w, n, mono + row * monoRowBytes, hd->cupsBytesPerLine, f[NEGATIVEPRINT].value,
                           f[DPI1200].value, job.platform);
        }
        reader.Rest();
    } else {
        reader.Rows(gray, h);
        reader.Rest();
    }
    if (reader.cancelledInside && job.platform == GDI_PLATFORM_M)
        return PAGE_ABORT;

    fprintf(stderr, "DEBUG: ##page is %d, rotate180 is %d\n", g_page, rotate);
    if (turned) {
        if (rotate && !Rotate180(reinterpret_cast<char*>(gray), w, h))
            ReportFailure("main() :: Rotate 180 Fail. \n");
        unsigned int realWidth = hd->cupsBytesPerLine;
        if (job.startPage.feedEdge == 0x40) {
            Rotate90(gray, w, h);
            SwapUINT(&w, &h);
            realWidth = hd->cupsHeight;
        }
        HalftoneDither(gray, w, h, mono, realWidth, f[NEGATIVEPRINT].value, f[DPI1200].value, job.platform);
    }

    FillSendPageParam(&job.sendPage, hd, w, h, job.b2Bit, job.platform, mono);
    g_ismiddlepage = 1;
    if (!Prnt_SendPage(&job.sendPage, job.platform)) {
        // The page goes on to its end record and the job to its next page,
        // but a page that lost its picture is no printed job.
        ReportFailure("main() :: Send page Fail!\n");
        job.failed = true;
    }
    fflush(stdout);
    return PAGE_DONE;
}

int MonoScreenProducer::SendBlankPageImage(RasterJob& job, unsigned int w, unsigned int h, int is2bit)
{
    size_t bytes = is2bit ? static_cast<size_t>(w) * h / 4 : static_cast<size_t>(w) * h / 8;
    unsigned char* bitmap = static_cast<unsigned char*>(calloc(bytes ? bytes : 1, 1));
    if (!bitmap)
        return 0;
    GDI_SEND_PAGE_PARAM send = BlankSendPageParam(job, w, h, is2bit);
    send.sendImgBuf = bitmap;
    int ok = Prnt_SendPage(&send, job.platform);
    free(bitmap);
    return ok;
}

int RasterToMarvekMain(int argc, char* argv[])
{
    static MonoScreenProducer producer;
    return RunRasterJob(argc, argv, producer, RasterJobSettingsFromEnvironment());
}
