// The colour filter's page pipeline: a page image in 8-bit RGB or grey goes
// through libVireoLib (loaded at run time) into four 2-bit planes C, M, Y, K
// (one plane K for grey), which marvek_compress codes in 256-line bands, each
// behind a GDI_BAND_HEADER, sent in page order.
//
// Work is done in page bands of 1536 lines; each page band is converted by one
// thread per 256-line slice and coded by one thread per 512-line slice. A
// colour band's planes are kept slice by slice, each slice as the library
// writes it (its C, M, Y and K planes one after the other), so the library
// writes straight into the band and every 256-line band the coder takes is
// one slice's plane.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <pthread.h>
#include <vector>

#include "VireoLib.h"
#include "gdi_cmd.h"
#include "hazel_settings.h"

constexpr uint32_t HAZEL_PAGE_BAND_LINES = 1536;
constexpr uint32_t HAZEL_CMS_SLICE_LINES = 256;
constexpr uint32_t HAZEL_COMPRESS_SLICE_LINES = 512;
constexpr uint32_t HAZEL_CODED_BAND_LINES = 256;
static_assert(HAZEL_CMS_SLICE_LINES == HAZEL_CODED_BAND_LINES, "a coded band is one conversion slice's plane");
static_assert(HAZEL_PAGE_BAND_LINES % HAZEL_CMS_SLICE_LINES == 0 &&
                  HAZEL_COMPRESS_SLICE_LINES % HAZEL_CMS_SLICE_LINES == 0,
              "slices of every kind start on a conversion slice");
constexpr int HAZEL_MAX_COMPRESS_THREADS = 3;

// Colour type of a page: grey, RGB, or RGB turned by 180 degrees (B, G, R).
enum : int { HAZEL_GREY = 0, HAZEL_RGB = 1, HAZEL_BGR = 2 };

// Guards gImageChecksum while compression workers run.
extern std::mutex gImageChecksumLock;

// One conversion slice.
typedef struct {
    pthread_t thread;
    int32_t index;
    VireomainFunc entry;
    const unsigned char* src;
    uint64_t width;  // pixels of the planes (whlImgW)
    uint64_t lines;
    uint64_t srcBytesPerLine;
    unsigned char* outBuf;
    uint64_t outSize;
    uint64_t bandLines;
    uint64_t sliceLines;
    CMS_SETTINGS* settings;
    unsigned char** curve;
    uint32_t colorType;
    int32_t result;
    uint64_t srcWidth;       // pixels in a source line; below width in 2-bit mode
    uint64_t pageY;          // page line of the slice's first line
    double cpuSeconds;       // CPU time of the worker
} CMS_THREAD_INFO;

// One compression slice. Its coded records and the coder's collection buffer
// travel with it, not through process-wide buffers.
typedef struct {
    pthread_t thread;
    int32_t index;
    uint64_t bandY;
    const unsigned char* src;
    uint64_t bandSize;
    uint64_t width;
    uint64_t bandLines;
    uint64_t sliceLines;
    uint64_t lines;
    std::vector<unsigned char>* out;  // this slice's records
    uint64_t outLen;                  // capacity on entry, bytes written on return
    uint32_t colorType;
    std::vector<unsigned char>* collect;  // the coder's output for one band and plane
    int32_t ok;                           // 1 when every band and plane was coded
    int32_t hasChecksum;                  // 1 when lastChecksum is set
    uint8_t lastChecksum;                 // image-data checksum of the slice's last record
    double cpuSeconds;                    // CPU time of the worker
} COMPRESS_THREAD_INFO;

// Where the pages' time went since the caller last cleared it: reading the
// lines, conversion and screening in the library, coding, and writing to the
// device; CPU seconds of the threads that did it, and wall seconds. Reading
// and conversion are added by the thread that streams the page, coding and
// sending by the one that codes a band, so the two never share a field.
struct HAZEL_TIMES {
    double read = 0, convert = 0, code = 0, send = 0;
};
struct HAZEL_PAGE_TIMES {
    HAZEL_TIMES cpu, wall;
};
extern HAZEL_PAGE_TIMES gHazelPageTimes;
// Wall seconds, and CPU seconds of the calling thread and of the process.
double HazelClock();
double HazelThreadCpu();
double HazelProcessCpu();

// Sends one page: dot-count and raster-image records, then the page bands.
// 1 when the whole page was sent; 0 with prntLastError set otherwise. The
// platform is not used.
int Prnt_SendPage_Hazel(PGDI_COLOR_SEND_PAGE_PARAM pSendPageParam, int platform, CMS_SETTINGS* pSettings,
                        int colorType);

// Converts one page band of `lines` source lines into its plane buffer (S =
// outSize bytes, planes C, M, Y, K of width/4 bytes per line, or one plane).
// srcWidth is the number of pixels in a source line; a narrower source is
// stretched to width. pageY is the page line of the band's first line.
// 1 when every slice was converted.
int ProcessImgDataByCMS(const unsigned char* src, uint64_t width, uint64_t lines, uint64_t srcBytesPerLine,
                        unsigned char* outBuf, uint64_t outSize, CMS_SETTINGS* settings, int colorType,
                        uint64_t srcWidth, uint64_t pageY);
void* ProcessDataByCMSInThread(void* info);

// The conversion of one page band, slice by slice as its lines arrive: the
// library is loaded and the device curves read once for the band, and each
// slice gets its own worker. Every started worker is joined by Finish or the
// destructor.
class HazelBandConverter {
public:
    HazelBandConverter() = default;
    HazelBandConverter(const HazelBandConverter&) = delete;
    HazelBandConverter& operator=(const HazelBandConverter&) = delete;
    ~HazelBandConverter();

    // 1 when the library and the curves are ready for a band of `lines`
    // lines whose planes go to outBuf (outSize bytes).
    int Open(uint64_t width, uint64_t lines, unsigned char* outBuf, uint64_t outSize, CMS_SETTINGS* settings,
             int colorType, uint64_t srcWidth, uint64_t pageY);
    uint64_t Slices() const { return infos_.size(); }
    // Lines of slice i.
    uint64_t SliceLines(uint64_t i) const { return infos_[i].lines; }
    // Starts slice i on its lines at src, srcBytesPerLine apart. False when
    // the worker could not be started.
    bool Start(uint64_t i, const unsigned char* src, uint64_t srcBytesPerLine);
    // Waits for slice i, when it was started and is still running.
    void Join(uint64_t i);
    // Waits for every slice; 1 when every slice was started and converted.
    int Finish();
    // CPU seconds of the slices joined so far.
    double CpuSeconds() const;

private:
    void* lib_ = nullptr;
    unsigned char* curve_ = nullptr;
    std::vector<unsigned char> curveBlock_;
    std::vector<CMS_THREAD_INFO> infos_;
    std::vector<unsigned char> running_;
    bool startFailed_ = false;
};

// The yOffset a slice starting at this page line is converted with: its page
// line, so the screens run on across slices, wrapped within the library's
// limit at a multiple of every screen tile's height.
uint16_t SliceYOffset(uint64_t pageLine, const CMS_SETTINGS* settings);

void GetCMSinput(CMS_INPUT_PARAM* input, int colorType, const unsigned char* src, uint64_t width, uint64_t lines);
void GetCMSoutput(CMS_OUTPUT_PARAM* output, unsigned char* buffer, uint32_t bufferSize, const CMS_INPUT_PARAM* input);

// Codes the page band's planes and sends them in page order; 1 when every
// slice was coded and sent.
int CompressAndSendImgData(uint64_t bandY, const unsigned char* planes, uint64_t width, uint64_t lines,
                           uint64_t bytesPerLine, int colorType);
// The same with the slices' record and coder buffers kept by the caller,
// `buffers` of each, so that they serve band after band; 0 when a slice would
// have none.
int CompressAndSendImgData(uint64_t bandY, const unsigned char* planes, uint64_t width, uint64_t lines,
                           uint64_t bytesPerLine, int colorType, std::vector<unsigned char>* records,
                           std::vector<unsigned char>* collects, std::size_t buffers);
void* CompressDataByMarvekJBIGInThread(void* info);

// The 48-byte header of one coded band of one plane.
void GetColorBandHeaderCmd(GDI_BAND_HEADER* pCmd, uint32_t width, uint32_t lines, uint32_t compDataSize,
                           uint32_t posVert, uint32_t plane);

// The blank page of the colour filter (all planes zero) coded with
// marvek_compress: four planes for a job that has colour, else one, each
// whlImgW x whlImgH pixels of 2 bits. Platform Z: 256-line bands, in each the
// planes K, C, M, Y (plane numbers 3, 2, 1, 0) behind band headers; platforms
// C and M: each plane whole in 256-line stripes, same order, no headers.
// Appends to out and returns the byte count, -1 on failure. pChecksum, when
// given, receives the image-data checksum of the last coded unit. bih is not
// read: the records' values are fixed.
long ColorBlankPageCoder(const GDI_SEND_PAGE_PARAM* p, const JBIG_BIH* bih, std::vector<unsigned char>& out,
                         int platform, int jobHasColor, uint8_t* pChecksum = nullptr);

// The same as a page coder for Prnt_SendPage (gPageCoder): four planes when
// the page's colorPlane is 3; sets gImageChecksum.
long ColorBlankPageCoderHook(void* ctx, PGDI_SEND_PAGE_PARAM p, JBIG_BIH* bih, std::vector<unsigned char>& out,
                             int platform);
