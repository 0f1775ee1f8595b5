/*
 * Turns page bands of RGB or grey lines into 2-bit planes, codes those as JBIG records and sends
 * them. HazelBandConverter loads the colour library, fetches the curves through Get_TRC and runs
 * one thread per slice in the order Open, Start, Join, Finish. CompressAndSendImgData codes the
 * finished planes in parallel slices, waits for them and sends their records in page order.
 * Workers share no output: each writes its own part of the band or its own vectors. Timings gather
 * in gHazelPageTimes, and gImageChecksum keeps the checksum of the last coded plane. Blank pages
 * are coded from zeroed memory.
 */
#include "hazel_page.h"

#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

#include "get_trc.h"
#include "hazel_bands.h"
#include "jbigCompress.h"
#include "marvekjbig/jbig.h"
#include "prnt.h"

#ifndef MARVEK_CMS_LIBDIR
#define MARVEK_CMS_LIBDIR "/opt/quila-printer/lib"
#endif

HazelSettings gHazelSettings;
std::mutex gImageChecksumLock;

namespace {

// A worker that could not get its memory reports this in place of a library
// status, so the page band fails instead of sending what was never converted.
constexpr int32_t kWorkerNoMemory = -100;

// Pairs malloc and calloc with free. No destructor runs, so MallocPtr suits only plain data.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T> using MallocPtr = std::unique_ptr<T, FreeDeleter>;

// Rounds up, so a short last slice is counted: CeilDiv(300, 128) is 427 / 128 = 3. A zero a gives
// 0; b must not be 0.
uint64_t CeilDiv(uint64_t a, uint64_t b)
{
    return (a + b - 1) / b;
}

void AppendBytes(std::vector<unsigned char>& out, const void* p, std::size_t n)
{
    const auto* b = static_cast<const unsigned char*>(p);
    out.insert(out.end(), b, b + n);
}

// Starts workers of one kind, at most gHazelSettings.maxWorkers at a time, and joins
// every one that started. started[i] tells which did; false when one failed
// to start (no later one is started then).
template <typename Info>
bool RunWorkers(Info* infos, uint64_t n, void* (*body)(void*), const pthread_attr_t* attr, std::vector<bool>& started)
{
    started.assign(n, false);
    // With maxWorkers 2 and n = 5 the batches are 2, 2 and 1; each is joined in full before the
    // next starts. Zero or less puts all workers in one batch.
    const uint64_t batch = gHazelSettings.maxWorkers > 0 ? uint64_t(gHazelSettings.maxWorkers) : n;
    bool ok = true;
    for (uint64_t first = 0; first < n && ok; first += batch) {
        const uint64_t end = std::min(n, first + batch);
        for (uint64_t i = first; i < end; ++i) {
            int rc = pthread_create(&infos[i].thread, attr, body, &infos[i]);
            if (rc != 0) {
                std::fprintf(stderr, "create pthread error, errno = %d!\n", rc);
                ok = false;
                break;
            }
            started[i] = true;
        }
        // Runs after a failed start too: the workers already started still use their entries in
        // infos, which the caller frees later.
        for (uint64_t i = first; i < end; ++i) {
            if (!started[i])
                continue;
            int rc = pthread_join(infos[i].thread, nullptr);
            if (rc != 0)
                std::fprintf(stderr, "pthread_join failed, errno = %d!\n", rc);
        }
    }
    return ok;
}

}  // namespace

uint16_t SliceYOffset(uint64_t pageLine, const CMS_SETTINGS* settings)
{
    // The 2-bit screens the library uses for render mode 0 repeat within 4224
    // lines at 600 dpi and 640 at 1200 dpi; it takes offsets below 8513.
    const uint64_t period = settings && settings->resolution == 1 ? 640 * 13 : 4224 * 2;
    return uint16_t(pageLine % period);
}

// ---------------------------------------------------------------------------
// Library records.

void GetCMSinput(CMS_INPUT_PARAM* input, int colorType, const unsigned char* src, uint64_t width, uint64_t lines)
{
    const bool colour = colorType != HAZEL_GREY;
    input->structSize = CMS_INPUT_PARAM_SIZE;
    input->imageData = src;
    input->renderMode = 0;
    input->isGray = colour ? 0 : 1;
    input->xOffset = 0;
    input->yOffset = 0;
    input->width = uint16_t(width);
    input->height = uint16_t(lines);
    // These fields are 16 bits wide, so a colour width may be at most 21845, whose line is 65535
    // bytes. imageSize is built from the narrowed value. The conversion worker replaces both with
    // figures from its real line spacing.
    input->bytesPerLine = uint16_t(colour ? 3 * width : width);
    input->imageSize = uint32_t(input->bytesPerLine) * uint32_t(lines);
    input->rgbOrder = colorType == HAZEL_BGR ? 0 : 1;
    input->colorMode = colour ? 0 : 2;
}

void GetCMSoutput(CMS_OUTPUT_PARAM* output, unsigned char* buffer, uint32_t bufferSize, const CMS_INPUT_PARAM* input)
{
    std::memset(output->reserved0, 0, sizeof output->reserved0);
    output->structSize = CMS_OUTPUT_PARAM_SIZE;
    output->buffer = buffer;
    output->bufferSize = bufferSize;
    // Format, offsets and size are copied from the input record, so that record must be complete
    // first, yOffset included. Grey input has colorMode 2 and gives format 1; colour gives 0.
    output->colorFormat = input->colorMode != 0 ? 1 : 0;
    output->xOffset = input->xOffset;
    output->yOffset = input->yOffset;
    output->width = input->width;
    output->height = input->height;
    output->depthExp = 1;
}

// ---------------------------------------------------------------------------
// Conversion.

void* ProcessDataByCMSInThread(void* arg)
{
    auto* t = static_cast<CMS_THREAD_INFO*>(arg);
    const double cpu0 = HazelThreadCpu();
    // The destructor stores the CPU time on every way out, the failed allocations included. It
    // runs on the worker itself, as the thread clock requires, and the total may be read once the
    // worker is joined.
    struct Account {
        CMS_THREAD_INFO* t;
        double cpu0;
        ~Account() { t->cpuSeconds = HazelThreadCpu() - cpu0; }
    } account{t, cpu0};
    const bool colour = t->colorType != HAZEL_GREY;
    const uint64_t bpp = colour ? 3 : 1;

    // In 2-bit mode the planes are wider than the source lines: each source
    // pixel is repeated so the library sees whole lines and nothing is read
    // past the page image.
    const unsigned char* src = t->src;
    uint64_t srcBytesPerLine = t->srcBytesPerLine;
    MallocPtr<unsigned char> widened;
    if (t->srcWidth < t->width) {
        widened.reset(static_cast<unsigned char*>(std::malloc(t->lines * t->width * bpp)));
        if (!widened) {
            std::fprintf(stderr, "malloc(%u) failed.\n", unsigned(t->lines * t->width * bpp));
            t->result = kWorkerNoMemory;
            return nullptr;
        }
        for (uint64_t y = 0; y < t->lines; ++y) {
            const unsigned char* from = t->src + y * t->srcBytesPerLine;
            unsigned char* to = widened.get() + y * t->width * bpp;
            // Integer division picks the source pixel: with srcWidth 4 and width 8, x = 0 to 7
            // reads pixels 0, 0, 1, 1, 2, 2, 3, 3. The index stays below srcWidth because x stays
            // below width.
            for (uint64_t x = 0; x < t->width; ++x)
                std::memcpy(to + x * bpp, from + (x * t->srcWidth / t->width) * bpp, bpp);
        }
        src = widened.get();
        srcBytesPerLine = t->width * bpp;
    }

    CMS_INPUT_PARAM input{};
    GetCMSinput(&input, int(t->colorType), src, t->width, t->lines);
    // GetCMSinput assumed packed lines; the real spacing may be larger, or come from the widened
    // copy. yOffset must be set here, before GetCMSoutput copies it.
    input.bytesPerLine = uint16_t(srcBytesPerLine);
    input.imageSize = uint32_t(srcBytesPerLine * t->lines);
    input.yOffset = SliceYOffset(t->pageY, t->settings);

    // The slice's planes, as the library lays them out, at the slice's place
    // in the band.
    const uint64_t B = t->outSize / t->bandLines;
    // B is the bytes of one band line over all planes, and T the bytes of this slice. With B =
    // 4800 and sliceLines 128, index 2 starts at 2 * 128 * 4800 = 1228800. The ranges do not
    // overlap, so the workers need no lock.
    const uint64_t T = t->lines * B;
    unsigned char* outBuf = t->outBuf + uint64_t(t->index) * t->sliceLines * B;
    CMS_OUTPUT_PARAM output{};
    GetCMSoutput(&output, outBuf, uint32_t(T), &input);

    // The settings and the curve block are copied for each slice, since the library gets writable
    // pointers to them and other slices run at the same time.
    CMS_SETTINGS settings = *t->settings;
    MallocPtr<unsigned char> curve(static_cast<unsigned char*>(std::malloc(CMS_CURVE_BLOCK_SIZE)));
    if (!curve) {
        std::fprintf(stderr, "malloc() failed for Calibrations.HalftoneCurve\n");
        t->result = kWorkerNoMemory;
        return nullptr;
    }
    std::memcpy(curve.get(), *t->curve, CMS_CURVE_BLOCK_SIZE);
    CMS_CALIBRATIONS calibrations{curve.get()};

    t->result = t->entry(&input, &settings, &calibrations, &output);
    return nullptr;
}

HazelBandConverter::~HazelBandConverter()
{
    // The workers run code from the library and use infos_, so all of them must have ended before
    // dlclose and before the members go.
    for (uint64_t i = 0; i < infos_.size(); ++i)
        Join(i);
    if (lib_)
        dlclose(lib_);
}

int HazelBandConverter::Open(uint64_t width, uint64_t lines, unsigned char* outBuf, uint64_t outSize,
                             CMS_SETTINGS* settings, int colorType, uint64_t srcWidth, uint64_t pageY)
{
    // A converter serves one band: once lib_ is set, a second Open is refused, even if the first
    // failed after loading. The destructor closes the library in either case.
    if (!outBuf || !settings || lines == 0 || lib_)
        return 0;
    const std::string& path = gHazelSettings.vireoLibPath;
    const char* libPath = path.empty() ? MARVEK_CMS_LIBDIR "/libVireoLib.so" : path.c_str();
    lib_ = dlopen(libPath, RTLD_LAZY);
    if (!lib_) {
        std::fprintf(stderr, "dlopen(%s, RTLD_LAZY) failed.\n", libPath);
        return 0;
    }
    // Clears any older error, so that the text read after dlsym can only come from that lookup.
    dlerror();
    auto entry = reinterpret_cast<VireomainFunc>(dlsym(lib_, "Vireomain"));
    const char* err = dlerror();
    if (!entry || err) {
        std::fprintf(stderr, "Can't find function required. dlsym error info:%s\n", err ? err : "");
        return 0;
    }
    try {
        // Get_TRC may fill the block only in part or not at all; the zeros are what the library
        // then sees in the rest.
        curveBlock_.assign(CMS_CURVE_BLOCK_SIZE, 0);
        infos_.assign(CeilDiv(lines, HAZEL_CMS_SLICE_LINES), CMS_THREAD_INFO{});
        // One state per slice: 0 not started, 1 running, 2 joined. Start and Join move it forward,
        // and Finish accepts nothing but 2.
        running_.assign(infos_.size(), 0);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "malloc() for Calibrations.HalfToneCurve failed.\n");
        infos_.clear();
        return 0;
    }
    Get_TRC(curveBlock_.data(), settings);
    curve_ = curveBlock_.data();
    for (uint64_t i = 0; i < infos_.size(); ++i) {
        CMS_THREAD_INFO& t = infos_[i];
        t.index = int32_t(i);
        t.entry = entry;
        t.width = width;
        // The last slice takes what is left: were slices 128 lines, a band of 300 would split into
        // 128, 128 and 300 - 256 = 44.
        t.lines = std::min<uint64_t>(HAZEL_CMS_SLICE_LINES, lines - i * HAZEL_CMS_SLICE_LINES);
        t.outBuf = outBuf;
        t.outSize = outSize;
        t.bandLines = lines;
        t.sliceLines = HAZEL_CMS_SLICE_LINES;
        t.settings = settings;
        t.curve = &curve_;
        t.colorType = uint32_t(colorType);
        t.result = 0;
        t.srcWidth = srcWidth;
        // The slice's line on the page, not in the band, so that the screen offset runs on across
        // band borders.
        t.pageY = pageY + i * HAZEL_CMS_SLICE_LINES;
    }
    return 1;
}

// Starts slice i on its own thread and returns without waiting. src must stay readable until
// Join(i), because the worker reads it in place or copies from it. Each slice starts at most once,
// and after one failed thread creation no later slice starts, which makes Finish report failure.
bool HazelBandConverter::Start(uint64_t i, const unsigned char* src, uint64_t srcBytesPerLine)
{
    if (i >= infos_.size() || running_[i] || startFailed_ || !src)
        return false;
    CMS_THREAD_INFO& t = infos_[i];
    t.src = src;
    t.srcBytesPerLine = srcBytesPerLine;
    int rc = pthread_create(&t.thread, nullptr, ProcessDataByCMSInThread, &t);
    if (rc != 0) {
        std::fprintf(stderr, "create pthread error, errno = %d!\n", rc);
        startFailed_ = true;
        return false;
    }
    running_[i] = 1;
    return true;
}

// Does nothing for a slice that is not running, so callers may join early to free a source buffer
// and leave the rest to Finish or the destructor.
void HazelBandConverter::Join(uint64_t i)
{
    if (i >= infos_.size() || running_[i] != 1)
        return;
    int rc = pthread_join(infos_[i].thread, nullptr);
    if (rc != 0)
        std::fprintf(stderr, "pthread_join failed, errno = %d!\n", rc);
    running_[i] = 2;
}

// Joins what still runs before reading any result. A slice that never started counts as a failure,
// since its part of the planes was not filled. The loop does not stop at the first bad slice, so
// each nonzero library status is printed.
int HazelBandConverter::Finish()
{
    bool ok = !infos_.empty();
    for (uint64_t i = 0; i < infos_.size(); ++i)
        Join(i);
    for (uint64_t i = 0; i < infos_.size(); ++i) {
        if (running_[i] != 2) {
            ok = false;
        } else if (infos_[i].result != 0) {
            std::fprintf(stderr, "Joined with thread %d, CMS result was %d\n", int(i), infos_[i].result);
            ok = false;
        }
    }
    return ok ? 1 : 0;
}

// Adds joined slices only: a running worker has yet to write its cpuSeconds.
double HazelBandConverter::CpuSeconds() const
{
    double sum = 0;
    for (uint64_t i = 0; i < infos_.size(); ++i)
        if (running_[i] == 2)
            sum += infos_[i].cpuSeconds;
    return sum;
}

// Converts a band whose source lines are all in memory. It drives the same converter as the page
// stream, but starts slices in batches. It returns 1 only when every slice was converted.
int ProcessImgDataByCMS(const unsigned char* src, uint64_t width, uint64_t lines, uint64_t srcBytesPerLine,
                        unsigned char* outBuf, uint64_t outSize, CMS_SETTINGS* settings, int colorType,
                        uint64_t srcWidth, uint64_t pageY)
{
    if (!src)
        return 0;
    HazelBandConverter band;
    if (!band.Open(width, lines, outBuf, outSize, settings, colorType, srcWidth, pageY))
        return 0;
    // Open has refused zero lines, so there is at least one slice and batch is never 0 in the
    // remainder below.
    const uint64_t batch = gHazelSettings.maxWorkers > 0 ? uint64_t(gHazelSettings.maxWorkers) : band.Slices();
    for (uint64_t i = 0; i < band.Slices(); ++i) {
        if (!band.Start(i, src + i * HAZEL_CMS_SLICE_LINES * srcBytesPerLine, srcBytesPerLine))
            break;
        // With batch 3, i = 2 joins slices 0 to 2 and i = 5 joins 3 to 5. Slices after the last
        // full batch are joined by Finish.
        if ((i + 1) % batch == 0)
            for (uint64_t j = i + 1 - batch; j <= i; ++j)
                band.Join(j);
    }
    return band.Finish();
}

// ---------------------------------------------------------------------------
// Compression.

void GetColorBandHeaderCmd(GDI_BAND_HEADER* pCmd, uint32_t width, uint32_t lines, uint32_t compDataSize,
                           uint32_t posVert, uint32_t plane)
{
    std::memset(pCmd, 0, sizeof *pCmd);
    pCmd->leadingByte = GDI_LEADING_BYTE;
    pCmd->cmdLen = sizeof *pCmd;
    pCmd->cmd = 0x1A;
    pCmd->planes = 1;
    pCmd->imageWidth.set(width);
    pCmd->stripeHeight.set(lines);
    pCmd->bandHeight.set(lines);
    pCmd->order = 0x03;
    pCmd->options = 0x58;
    pCmd->BandInfo.compDataSize.set(compDataSize);
    // The coded bytes follow the header without padding, so both sizes are equal.
    pCmd->BandInfo.compDataSizePadded.set(compDataSize);
    pCmd->BandInfo.posVert.set(posVert);
    pCmd->BandInfo.plane.set(plane);
    // Must come last: the sum runs over all but the final byte of the record, so a field changed
    // afterwards would make it stale.
    pCmd->checkSum = CalcChecksum(reinterpret_cast<const unsigned char*>(pCmd), sizeof *pCmd - 1);
}

// Codes one slice of the band into t->out as header and data pairs, plane after plane for each
// coded band. ok stays 0 until the very end, so any early return makes CompressAndSendImgData give
// up the band before it sends anything.
void* CompressDataByMarvekJBIGInThread(void* arg)
{
    auto* t = static_cast<COMPRESS_THREAD_INFO*>(arg);
    struct Account {
        COMPRESS_THREAD_INFO* t;
        double cpu0;
        ~Account() { t->cpuSeconds = HazelThreadCpu() - cpu0; }
    } account{t, HazelThreadCpu()};
    t->ok = 0;
    if (t->index < 0 || t->index >= HAZEL_MAX_COMPRESS_THREADS) {
        std::fprintf(stderr, "compression thread index is %d, now only support 3 compression threads at most!\n",
                     t->index + 1);
        return nullptr;
    }
    const bool colour = t->colorType != HAZEL_GREY;
    // Buffer plane and plane number, in the order K, Y, M, C.
    static const uint32_t kBufferPlane[4] = {3, 2, 1, 0};
    // Both tables are read with the same i: i = 1 takes buffer plane 2 and labels it 0. The planes
    // therefore lie in memory as C, M, Y, K, while K is coded first.
    static const uint32_t kPlaneNumber[4] = {3, 0, 1, 2};
    const int planes = colour ? 4 : 1;
    try {
        t->collect->clear();
        t->collect->reserve(HAZEL_CODED_BAND_LINES * (t->bandSize / t->bandLines) / planes);
        t->out->clear();
        // outLen is a first guess at the size, twice the slice's plane bytes. The vector grows if
        // that is too small, and outLen gets the real size at the end.
        t->out->reserve(t->outLen);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "malloc(%ld) for gpCompImgData failed\n", long(t->outLen));
        return nullptr;
    }

    const uint64_t B = t->bandSize / t->bandLines;
    const uint64_t y0 = t->bandY + uint64_t(t->index) * t->sliceLines;
    try {
        for (uint64_t j = 0; j * HAZEL_CODED_BAND_LINES < t->lines; ++j) {
            const uint64_t m = std::min<uint64_t>(HAZEL_CODED_BAND_LINES, t->lines - j * HAZEL_CODED_BAND_LINES);
            // Planes are packed by the coded band's own m, so a short last band has its planes
            // closer together. With B = 1200, m = 128 and lineInBand 256, K starts at 256 * 1200 +
            // 3 * 128 * 1200 / 4 = 307200 + 115200 = 422400.
            const uint64_t lineInBand = uint64_t(t->index) * t->sliceLines + j * HAZEL_CODED_BAND_LINES;
            for (int i = 0; i < planes; ++i) {
                // The coded band is one conversion slice: its planes follow
                // one another, m lines each.
                const unsigned char* src = t->src + lineInBand * B + (colour ? kBufferPlane[i] * m * B / 4 : 0);
                JbigCollector c{t->collect, false};
                t->collect->clear();
                // The coder counts single bits, two per pixel, so 4800 pixels are 9600 columns.
                // Lines and stripe height are both m, which makes each coded band one stripe.
                if (marvek_compress(int32_t(t->width * 2), uint32_t(m), uint32_t(m), src, &c, jbig_data_out) != 1 ||
                    c.lost)
                    return nullptr;
                // Overwritten for each plane, so after the loops it belongs to the slice's last
                // plane.
                t->lastChecksum = ImageDataChecksum(t->collect->data(), t->collect->size());
                t->hasChecksum = 1;
                GDI_BAND_HEADER header;
                GetColorBandHeaderCmd(&header, uint32_t(t->width), uint32_t(m), uint32_t(t->collect->size()),
                                      uint32_t(y0 + j * HAZEL_CODED_BAND_LINES), colour ? kPlaneNumber[i] : 3);
                AppendBytes(*t->out, &header, sizeof header);
                AppendBytes(*t->out, t->collect->data(), t->collect->size());
            }
        }
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "malloc(%ld) for gpCompImgData failed\n", long(t->outLen));
        return nullptr;
    }
    t->collect->clear();
    t->outLen = t->out->size();
    t->ok = 1;
    return nullptr;
}

int CompressAndSendImgData(uint64_t bandY, const unsigned char* planeBuf, uint64_t width, uint64_t lines,
                           uint64_t bytesPerLine, int colorType)
{
    // At least one entry even for zero lines; the overload called below then rejects such a band.
    const std::size_t n = std::max<uint64_t>(CeilDiv(lines, HAZEL_COMPRESS_SLICE_LINES), 1);
    std::vector<std::vector<unsigned char>> records, collects;
    try {
        records.resize(n);
        collects.resize(n);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "calloc %d COMPRESS_THREAD_INFO(%lu) faild...\n", int(n),
                     static_cast<unsigned long>(sizeof(COMPRESS_THREAD_INFO)));
        return 0;
    }
    return CompressAndSendImgData(bandY, planeBuf, width, lines, bytesPerLine, colorType, records.data(),
                                  collects.data(), n);
}

// Codes and sends one band with the caller's vectors, which keep their memory for the next band.
// outs and collects must each hold `buffers` vectors; a band that needs more slices fails before
// any thread starts. The call returns after its workers are joined, so planeBuf is free again by
// then.
int CompressAndSendImgData(uint64_t bandY, const unsigned char* planeBuf, uint64_t width, uint64_t lines,
                           uint64_t bytesPerLine, int colorType, std::vector<unsigned char>* outs,
                           std::vector<unsigned char>* collects, std::size_t buffers)
{
    // The coder takes whole bytes per line: 2-bit pixels in fours.
    if (!planeBuf || lines == 0 || width == 0 || width % 4 != 0)
        return 0;
    const uint64_t n = CeilDiv(lines, HAZEL_COMPRESS_SLICE_LINES);
    if (n > buffers)
        return 0;
    pthread_attr_t attr;
    int rc = pthread_attr_init(&attr);
    if (rc != 0) {
        std::fprintf(stderr, "pthread_attr_init failed, result = %d\n", rc);
        return 0;
    }
    // Zeroed memory matters: a worker that never started must show ok and hasChecksum as 0.
    MallocPtr<COMPRESS_THREAD_INFO> infos(
        static_cast<COMPRESS_THREAD_INFO*>(std::calloc(n, sizeof(COMPRESS_THREAD_INFO))));
    if (!infos) {
        std::fprintf(stderr, "calloc %d COMPRESS_THREAD_INFO(%lu) faild...\n", int(n),
                     static_cast<unsigned long>(sizeof(COMPRESS_THREAD_INFO)));
        pthread_attr_destroy(&attr);
        return 0;
    }
    for (uint64_t i = 0; i < n; ++i) {
        COMPRESS_THREAD_INFO& t = infos.get()[i];
        t.index = int32_t(i);
        t.bandY = bandY;
        t.src = planeBuf;
        t.bandSize = bytesPerLine * lines;
        t.width = width;
        t.bandLines = lines;
        t.sliceLines = HAZEL_COMPRESS_SLICE_LINES;
        t.lines = std::min<uint64_t>(HAZEL_COMPRESS_SLICE_LINES, lines - i * HAZEL_COMPRESS_SLICE_LINES);
        t.out = &outs[i];
        t.outLen = t.lines * bytesPerLine * 2;
        t.colorType = uint32_t(colorType);
        t.collect = &collects[i];
    }
    std::vector<bool> started;
    bool ok = RunWorkers(infos.get(), n, CompressDataByMarvekJBIGInThread, &attr, started);
    rc = pthread_attr_destroy(&attr);
    if (rc != 0)
        std::fprintf(stderr, "pthread_attr_destroy failed, errno = %d!\n", rc);
    // RunWorkers reports only failed starts; a worker that ran but could not code its slice shows
    // up here.
    for (uint64_t i = 0; i < n; ++i)
        if (!started[i] || !infos.get()[i].ok)
            ok = false;
    if (!ok)
        return 0;

    // The page's checksum is that of its last record in page order.
    for (uint64_t i = n; i-- > 0;) {
        if (infos.get()[i].hasChecksum) {
            std::lock_guard<std::mutex> lock(gImageChecksumLock);
            gImageChecksum = infos.get()[i].lastChecksum;
            break;
        }
    }
    for (uint64_t i = 0; i < n; ++i)
        gHazelPageTimes.cpu.code += infos.get()[i].cpuSeconds;
    const double sendStart = HazelClock();
    const double sendCpu = HazelThreadCpu();
    bool sent = true;
    // Sending waits until all slices are coded and goes in index order, so the records leave in
    // page order however the threads finished. The first failed send ends the loop.
    for (uint64_t i = 0; i < n && sent; ++i) {
        std::vector<unsigned char>& o = outs[i];
        if (!SendDataToFile(o.data(), int(o.size()), 1)) {
            AddPrntLastError("CompressAndSendImgData:: Send compressed data and cmd fail.  \n");
            sent = false;
        }
    }
    gHazelPageTimes.wall.send += HazelClock() - sendStart;
    gHazelPageTimes.cpu.send += HazelThreadCpu() - sendCpu;
    return sent ? 1 : 0;
}

// ---------------------------------------------------------------------------
// The page.

HAZEL_PAGE_TIMES gHazelPageTimes;

namespace {

double Seconds(clockid_t clock)
{
    struct timespec t;
    // A clock that cannot be read counts as 0 seconds; timing never fails a page.
    if (clock_gettime(clock, &t) != 0)
        return 0;
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

}  // namespace

// This clock has no fixed starting point and is not moved by setting the system time, so only
// differences between two readings mean anything.
double HazelClock()
{
    return Seconds(CLOCK_MONOTONIC);
}
// Counts the calling thread alone, so both readings of a difference must be taken on the same
// thread.
double HazelThreadCpu()
{
    return Seconds(CLOCK_THREAD_CPUTIME_ID);
}
double HazelProcessCpu()
{
    return Seconds(CLOCK_PROCESS_CPUTIME_ID);
}

int Prnt_SendPage_Hazel(PGDI_COLOR_SEND_PAGE_PARAM p, int platform, CMS_SETTINGS* pSettings, int colorType)
{
    (void)platform;
    if (!p || !pSettings || !p->sendImgBuf) {
        AddPrntLastError("Prnt_SendPage_Hazel() :: NULL == sendImgBuf .  \n");
        return 0;
    }
    // source refers to *p and buffers lives on this stack. That is enough, because the stream call
    // joins its band thread before it returns.
    HazelImageSource source(*p);
    HazelBandBuffers buffers;
    return Prnt_SendPageStream_Hazel(p, pSettings, colorType, source, buffers);
}

// ---------------------------------------------------------------------------
// Blank pages.

long ColorBlankPageCoder(const GDI_SEND_PAGE_PARAM* p, const JBIG_BIH* bih, std::vector<unsigned char>& out,
                         int platform, int jobHasColor, uint8_t* pChecksum)
{
    (void)bih;
    if (!p || (platform != GDI_PLATFORM_C && platform != GDI_PLATFORM_Z && platform != GDI_PLATFORM_M))
        return -1;
    const uint32_t width = p->whlImgW;
    const uint32_t height = p->whlImgH;
    if (width % 4 != 0)
        return -1;
    if (width == 0 || height == 0)
        return 0;
    // Buffer plane order K, C, M, Y with plane numbers 3, 2, 1, 0.
    static const uint32_t kPlaneNumber[4] = {3, 2, 1, 0};
    const int planes = jobHasColor ? 4 : 1;
    const std::size_t rowBytes = width / 4;
    // out may already hold data. Failures during coding cut it back to this length, and the return
    // value counts only the bytes added: 0 for an empty page, -1 on failure.
    const std::size_t start = out.size();
    try {
        std::vector<unsigned char> coded;
        JbigCollector c{&coded, false};
        // Codes one zeroed plane into coded. The collector is reused, so its data and lost flag
        // are reset each time, and the checksum left at the end is that of the last plane.
        auto code = [&](const unsigned char* zero, uint32_t lines, uint32_t stripe) {
            coded.clear();
            c.lost = false;
            if (marvek_compress(int32_t(width * 2), lines, stripe, zero, &c, jbig_data_out) != 1 || c.lost)
                return false;
            if (pChecksum)
                *pChecksum = ImageDataChecksum(coded.data(), coded.size());
            return true;
        };
        if (platform == GDI_PLATFORM_Z) {
            // One zeroed block of a full coded band serves all planes and bands; a shorter last
            // band just uses less of it. Each plane gets its own header and data here.
            MallocPtr<unsigned char> zero(
                static_cast<unsigned char*>(std::calloc(rowBytes * HAZEL_CODED_BAND_LINES, 1)));
            if (!zero)
                return -1;
            for (uint32_t y = 0; y < height; y += HAZEL_CODED_BAND_LINES) {
                const uint32_t m = std::min<uint32_t>(HAZEL_CODED_BAND_LINES, height - y);
                for (int i = 0; i < planes; ++i) {
                    if (!code(zero.get(), m, m)) {
                        out.resize(start);
                        return -1;
                    }
                    GDI_BAND_HEADER header;
                    GetColorBandHeaderCmd(&header, width, m, uint32_t(coded.size()), y, kPlaneNumber[i]);
                    AppendBytes(out, &header, sizeof header);
                    AppendBytes(out, coded.data(), coded.size());
                }
            }
        } else {
            // The other platforms get one coded stream per plane for the whole page, without band
            // headers, so the zeroed memory must cover every line. The coder splits it into
            // stripes itself.
            MallocPtr<unsigned char> zero(static_cast<unsigned char*>(std::calloc(rowBytes * height, 1)));
            if (!zero)
                return -1;
            for (int i = 0; i < planes; ++i) {
                if (!code(zero.get(), height, HAZEL_CODED_BAND_LINES)) {
                    out.resize(start);
                    return -1;
                }
                AppendBytes(out, coded.data(), coded.size());
            }
        }
    } catch (const std::bad_alloc&) {
        out.resize(start);
        return -1;
    }
    return long(out.size() - start);
}

long ColorBlankPageCoderHook(void*, PGDI_SEND_PAGE_PARAM p, JBIG_BIH* bih, std::vector<unsigned char>& out,
                             int platform)
{
    uint8_t sum = 0;
    // A colorPlane of 3 selects four planes, anything else one. The global checksum changes only
    // when bytes were added, so an empty or failed page leaves the earlier value.
    long n = ColorBlankPageCoder(p, bih, out, platform, p && p->colorPlane == 3 ? 1 : 0, &sum);
    if (n > 0)
        gImageChecksum = sum;
    return n;
}
