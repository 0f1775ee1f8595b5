#include "hazel_bands.h"

#include <pthread.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "prnt.h"

namespace {

// The coding and sending of one page band, on a thread of its own so that the
// next band can be read and converted meanwhile.
struct BandCoding {
    uint64_t bandY = 0;
    const unsigned char* planes = nullptr;
    uint64_t width = 0, lines = 0, bytesPerLine = 0;
    int colorType = 0;
    HazelBandBuffers* buffers = nullptr;
    int result = 0;

    pthread_t thread{};
    bool running = false;

    BandCoding() = default;
    BandCoding(const BandCoding&) = delete;
    BandCoding& operator=(const BandCoding&) = delete;
    // No band outlives the page that owns its buffers.
    ~BandCoding() { End(); }

    static void* Body(void* arg)
    {
        static_cast<BandCoding*>(arg)->Run();
        return nullptr;
    }

    void Run()
    {
        // Only this thread adds to the coding and sending times while it runs.
        const double start = HazelClock();
        const double sentBefore = gHazelPageTimes.wall.send;
        result = CompressAndSendImgData(bandY, planes, width, lines, bytesPerLine, colorType, buffers->records,
                                        buffers->collects, HAZEL_MAX_COMPRESS_THREADS);
        gHazelPageTimes.wall.code += HazelClock() - start - (gHazelPageTimes.wall.send - sentBefore);
    }

    // Runs the band, on its own thread unless `overlap` is off or no thread
    // can be had.
    void Begin(bool overlap)
    {
        if (overlap && pthread_create(&thread, nullptr, Body, this) == 0) {
            running = true;
            return;
        }
        Run();
    }

    // Waits for the band; its result, 1 when no band is out.
    int End()
    {
        if (running) {
            pthread_join(thread, nullptr);
            running = false;
        }
        return result;
    }
};

// The coverage and raster-image records that open the page's picture.
bool SendPictureHead(PGDI_COLOR_SEND_PAGE_PARAM p)
{
    GDI_COVERAGE_Z coverage;
    GetCoverageCmd_Z(&coverage);
    if (!SendDataToFile(&coverage, sizeof coverage, 1)) {
        AddPrntLastError("Prnt_EndPage() :: send cmdCoverage Fail 0 ==  \n");
        return false;
    }
    GDI_RASTER_IMAGE raster;
    GetRasterImageCmdHazel(p, &raster);
    if (!SendDataToFile(&raster, sizeof raster, 1)) {
        AddPrntLastError("Prnt_SendPage() :: send cmdRasterImage Fail .  \n");
        return false;
    }
    return true;
}

}  // namespace

int Prnt_SendPageStream_Hazel(PGDI_COLOR_SEND_PAGE_PARAM p, CMS_SETTINGS* pSettings, int colorType,
                              HazelLineSource& source, HazelBandBuffers& buffers)
{
    if (!p || !pSettings) {
        AddPrntLastError("Prnt_SendPage_Hazel() :: NULL == sendImgBuf .  \n");
        return 0;
    }
    if (!SendPictureHead(p))
        return 0;

    const bool colour = colorType != HAZEL_GREY;
    const uint64_t width = p->whlImgW;
    const uint64_t height = p->whlImgH;
    const uint64_t lineBytes = p->imgBytesPerLine;
    const uint64_t srcWidth = lineBytes / (colour ? 3 : 1);
    const bool overlap = gHazelSettings.maxWorkers != 1;

    BandCoding coding;
    coding.result = 1;
    // Waits for the band being coded; false when it failed.
    auto codingDone = [&] {
        const int rc = coding.End();
        if (rc == 1)
            return true;
        std::fprintf(stderr, "CompressDataByMarvekJBIG() failed!\n");
        return false;
    };

    uint64_t band = 0;
    for (uint64_t y = 0; y < height; y += HAZEL_PAGE_BAND_LINES, ++band) {
        const uint64_t lines = std::min<uint64_t>(HAZEL_PAGE_BAND_LINES, height - y);
        const uint64_t S = colour ? width * lines : width * lines / 4;
        // The band two before this one used these planes; its coding is over.
        unsigned char* planes = buffers.planes[band % 2].Get(S);
        if (!planes) {
            std::fprintf(stderr, "malloc(%u) for pCMYKImageBuffer failed.\n", unsigned(S));
            codingDone();
            return 0;
        }

        const double t0 = HazelClock();
        double reading = 0;
        HazelBandConverter converter;
        bool converted = converter.Open(width, lines, planes, S, pSettings, colorType, srcWidth, y) == 1;
        bool stopped = false;
        for (uint64_t i = 0; converted && i < converter.Slices(); ++i) {
            // One slice of lines at a time is read and converted, while the
            // band before is coded: a second slice of source lines would cost
            // more memory than the overlap of reading with conversion saves.
            if (i > 0)
                converter.Join(i - 1);
            const uint64_t n = converter.SliceLines(i);
            unsigned char* room = buffers.source.Get(n * lineBytes);
            if (!room) {
                std::fprintf(stderr, "malloc(%u) failed.\n", unsigned(n * lineBytes));
                converted = false;
                break;
            }
            const double r0 = HazelClock(), c0 = HazelThreadCpu();
            const unsigned char* src = source.Lines(y + i * HAZEL_CMS_SLICE_LINES, n, room);
            reading += HazelClock() - r0;
            gHazelPageTimes.cpu.read += HazelThreadCpu() - c0;
            stopped = !src;
            if (!src || !converter.Start(i, src, lineBytes)) {
                converted = false;
                break;
            }
            if (!overlap)
                converter.Join(i);
        }
        converted = converter.Finish() == 1 && converted;
        gHazelPageTimes.wall.read += reading;
        gHazelPageTimes.wall.convert += HazelClock() - t0 - reading;
        gHazelPageTimes.cpu.convert += converter.CpuSeconds();
        // The band before is sent, or failed, before this one is reported.
        if (!codingDone())
            return 0;
        if (!converted) {
            if (!stopped)
                std::fprintf(stderr, "ProcessImgDataByCMS failed!\n");
            return 0;
        }

        coding.bandY = y;
        coding.planes = planes;
        coding.width = width;
        coding.lines = lines;
        coding.bytesPerLine = S / lines;
        coding.colorType = colorType;
        coding.buffers = &buffers;
        coding.result = 0;
        coding.Begin(overlap);
    }
    return codingDone() ? 1 : 0;
}
