// Halftoning with clustered-dot threshold matrices.
#include "htgdi.h"

#include <cstdlib>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "clusthresh.h"
#include "csgdi.h"

namespace {

CMS_SCREEN screenOf(const uint8_t* matrix, const uint16_t dims[3])
{
    return {matrix, dims[0], dims[1], dims[2]};
}

#define SCREEN(name) screenOf(name, name##_dims)

}  // namespace

CMS_SCREEN GDI1getditherthresh(int isColor, int plane, int resolution, int bits, int screenClass)
{
    const CMS_SCREEN none{nullptr, 0, 0, 0};
    if ((resolution != 600 && resolution != 1200) || (bits != 1 && bits != 2))
        return none;
    if (!isColor) {
        if (bits == 1)
            return SCREEN(bi_highLPI_K_cluster_thresh);
        return resolution == 600 ? SCREEN(con2_MedLPI_K_cluster_thresh) : SCREEN(con2_HighLPI_K_cluster_thresh);
    }
    if (bits == 1) {
        switch (plane) {
        case 0:
            return SCREEN(bi_highLPI_C_cluster_thresh);
        case 1:
            return SCREEN(bi_highLPI_M_cluster_thresh);
        case 2:
            return SCREEN(bi_highLPI_Y_cluster_thresh);
        case 3:
            return SCREEN(bi_highLPI_K_cluster_thresh);
        default:
            return none;
        }
    }
    // Two bits: 1200 dpi always takes the high frequency; at 600 dpi the
    // screen class decides, cyan switching over at class 2 or 3, the others
    // at class 2 only.
    const bool high = resolution == 1200 || screenClass == 2 || (plane == 0 && screenClass == 3);
    switch (plane) {
    case 0:
        return high ? SCREEN(con2_HighLPI_C_cluster_thresh) : SCREEN(con2_MedLPI_C_cluster_thresh);
    case 1:
        return high ? SCREEN(con2_HighLPI_M_cluster_thresh) : SCREEN(con2_MedLPI_M_cluster_thresh);
    case 2:
        return high ? SCREEN(con2_HighLPI_Y_cluster_thresh) : SCREEN(con2_MedLPI_Y_cluster_thresh);
    case 3:
        return high ? SCREEN(con2_HighLPI_K_cluster_thresh) : SCREEN(con2_MedLPI_K_cluster_thresh);
    default:
        return none;
    }
}

namespace {

// One plane at a fixed bit depth, so the threshold count is a constant.
template <int Bits>
void screenPlaneAt(const uint8_t* contone, int width, int height, int xOffset, int yOffset, const CMS_SCREEN& screen,
                   uint8_t* out, int outBytesPerLine)
{
    constexpr int subs = (1 << Bits) - 1;
    constexpr int perByte = 8 / Bits;
    const int W = screen.width, H = screen.height;
    const size_t stride = (static_cast<size_t>(width) + 7) / 8 * 8;
    const size_t matrixRow = static_cast<size_t>(W) * subs;
    const int firstColumn = xOffset % W;
    int row = yOffset % H;
    for (int y = 0; y < height; ++y) {
        const uint8_t* src = contone + static_cast<size_t>(y) * stride;
        uint8_t* dst = out + static_cast<size_t>(y) * outBytesPerLine;
        const uint8_t* rowStart = screen.matrix + static_cast<size_t>(row) * matrixRow;
        const uint8_t* rowEnd = rowStart + matrixRow;
        const uint8_t* cell = rowStart + static_cast<size_t>(firstColumn) * subs;
        // width is a multiple of 8, so every output byte is complete.
        for (int x = 0; x < width; x += perByte) {
            unsigned acc = 0;
            for (int i = 0; i < perByte; ++i) {
                const unsigned v = src[x + i];
                unsigned level = 0;
                // A stored 0 acts as 1, so a contone 0 never prints.
                if (v != 0)
                    for (int t = 0; t < subs; ++t)
                        level += cell[t] <= v;
                acc = (acc << Bits) | level;
                cell += subs;
                if (cell == rowEnd)
                    cell = rowStart;
            }
            *dst++ = static_cast<uint8_t>(acc);
        }
        if (++row == H)
            row = 0;
    }
}

}  // namespace

namespace {

// The screen's thresholds turned into rows: for each matrix row and each of
// its L - 1 thresholds, one byte per column (a stored 0 raised to 1), the row
// continued past its end by kRowSlack columns from its start, so that a run
// of pixels can read its thresholds straight through the wrap.
constexpr int kRowSlack = 32;

void fillRows(const CMS_SCREEN& screen, int subs, const uint8_t* remap, uint8_t* memory, CMS_SCREEN_ROWS* rows)
{
    rows->screen = screen;
    const int W = screen.width, H = screen.height;
    rows->stride = W + kRowSlack;
    rows->subs = subs;
    rows->data = memory;
    for (int r = 0; r < H; ++r) {
        const uint8_t* cells = screen.matrix + static_cast<size_t>(r) * W * subs;
        for (int t = 0; t < subs; ++t) {
            uint8_t* dst = rows->data + (static_cast<size_t>(r) * subs + t) * rows->stride;
            for (int c = 0; c < W; ++c) {
                const uint8_t v = cells[c * subs + t];
                dst[c] = remap ? remap[v ? v : 1] : v ? v : 1;
            }
            for (int c = W; c < rows->stride; ++c)
                dst[c] = dst[c - W];
        }
    }
}

// Pixels [x, x + n) of one line, n a multiple of the pixels per byte,
// thresholds from column col on; returns the column after the last.
template <int Bits>
int screenRunPlain(const uint8_t* src, const uint8_t* const t[3], int col, int W, int n, uint8_t* dst)
{
    constexpr int subs = (1 << Bits) - 1;
    constexpr int perByte = 8 / Bits;
    for (int x = 0; x < n; x += perByte) {
        unsigned acc = 0;
        for (int i = 0; i < perByte; ++i) {
            const uint8_t v = src[x + i];
            unsigned level = 0;
            for (int k = 0; k < subs; ++k)
                level += t[k][col] <= v;
            acc = (acc << Bits) | level;
            if (++col == W)
                col = 0;
        }
        *dst++ = static_cast<uint8_t>(acc);
    }
    return col;
}

#if defined(__x86_64__)
// 32 pixels a step: every threshold of the run compared at once, the levels
// packed to 8 (2 bits) or 4 (1 bit) bytes.
template <int Bits>
__attribute__((target("avx2"))) int screenRunAvx2(const uint8_t* src, const uint8_t* const t[3], int col, int W, int n,
                                                  uint8_t* dst)
{
    constexpr int subs = (1 << Bits) - 1;
    int x = 0;
    for (; x + 32 <= n; x += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + x));
        __m256i level = _mm256_setzero_si256();
        for (int k = 0; k < subs; ++k) {
            const __m256i th = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t[k] + col));
            // v >= th exactly when max(v, th) == v; each hit adds one (-1 - -1).
            level = _mm256_sub_epi8(level, _mm256_cmpeq_epi8(_mm256_max_epu8(v, th), v));
        }
        if (Bits == 2) {
            const __m256i pairs = _mm256_maddubs_epi16(level, _mm256_set1_epi16(0x0104));
            const __m256i quads = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00010010));
            // The low byte of each 32-bit lane is one output byte.
            const __m256i bytes = _mm256_shuffle_epi8(quads, _mm256_setr_epi8(0, 4, 8, 12, -1, -1, -1, -1, -1, -1, -1,
                                                                              -1, -1, -1, -1, -1, 0, 4, 8, 12, -1, -1,
                                                                              -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
            const uint32_t lo = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm256_castsi256_si128(bytes)));
            const uint32_t hi = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm256_extracti128_si256(bytes, 1)));
            std::memcpy(dst, &lo, 4);
            std::memcpy(dst + 4, &hi, 4);
            dst += 8;
        } else {
            // Leftmost pixel in the top bit: reverse each group of eight first.
            const __m256i rev =
                _mm256_shuffle_epi8(_mm256_sub_epi8(_mm256_setzero_si256(), level),
                                    _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4,
                                                     3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8));
            const uint32_t bits = static_cast<uint32_t>(_mm256_movemask_epi8(rev));
            std::memcpy(dst, &bits, 4);
            dst += 4;
        }
        col += 32;
        if (col >= W)
            col -= W;
    }
    if (x < n)
        col = screenRunPlain<Bits>(src + x, t, col, W, n - x, dst);
    return col;
}

bool haveAvx2()
{
    // libgcc fills in the CPU features from a constructor at load time.
    return __builtin_cpu_supports("avx2") != 0 && !gCmsPortableOnly;
}
#endif

template <int Bits>
void screenLinesAt(const CMS_SCREEN_ROWS& rows, const uint8_t* contone, size_t contoneStride, int width, int firstLine,
                   int lines, int xOffset, int yOffset, uint8_t* out, int outBytesPerLine)
{
    constexpr int subs = (1 << Bits) - 1;
    const int W = rows.screen.width, H = rows.screen.height;
    auto run = screenRunPlain<Bits>;
#if defined(__x86_64__)
    if (haveAvx2())
        run = screenRunAvx2<Bits>;
#endif
    int row = static_cast<int>((static_cast<unsigned>(yOffset) + static_cast<unsigned>(firstLine)) % H);
    for (int y = 0; y < lines; ++y) {
        const uint8_t* t[3] = {rows.row(row, 0), rows.row(row, subs > 1 ? 1 : 0), rows.row(row, subs > 2 ? 2 : 0)};
        run(contone + static_cast<size_t>(y) * contoneStride, t, xOffset % W, W, width,
            out + static_cast<size_t>(y) * outBytesPerLine);
        if (++row == H)
            row = 0;
    }
}

}  // namespace

size_t ScreenRowsBytes(const CMS_SCREEN& screen)
{
    if (screen.bits != 1 && screen.bits != 2)
        return 0;
    return static_cast<size_t>(screen.height) * ((1 << screen.bits) - 1) * (screen.width + kRowSlack);
}

void FillScreenRows(const CMS_SCREEN& screen, const uint8_t* remap, uint8_t* memory, CMS_SCREEN_ROWS* rows)
{
    fillRows(screen, (1 << screen.bits) - 1, remap, memory, rows);
}

void ScreenLines(const CMS_SCREEN_ROWS& rows, const uint8_t* contone, size_t contoneStride, int width, int firstLine,
                 int lines, int xOffset, int yOffset, uint8_t* out, int outBytesPerLine)
{
    if (rows.screen.bits == 1)
        screenLinesAt<1>(rows, contone, contoneStride, width, firstLine, lines, xOffset, yOffset, out, outBytesPerLine);
    else
        screenLinesAt<2>(rows, contone, contoneStride, width, firstLine, lines, xOffset, yOffset, out, outBytesPerLine);
}

void ScreenPlaneFromMatrix(const uint8_t* contone, int width, int height, int xOffset, int yOffset,
                           const CMS_SCREEN& screen, uint8_t* out, int outBytesPerLine)
{
    if (screen.bits == 1)
        screenPlaneAt<1>(contone, width, height, xOffset, yOffset, screen, out, outBytesPerLine);
    else if (screen.bits == 2)
        screenPlaneAt<2>(contone, width, height, xOffset, yOffset, screen, out, outBytesPerLine);
}

void ScreenPlane(const uint8_t* contone, int width, int height, int xOffset, int yOffset, const CMS_SCREEN& screen,
                 uint8_t* out, int outBytesPerLine)
{
    if (screen.bits != 1 && screen.bits != 2)
        return;
    CMS_SCREEN_ROWS rows;
    uint8_t* memory = static_cast<uint8_t*>(std::malloc(ScreenRowsBytes(screen)));
    if (!memory) {
        // No room for the rows: screen straight from the matrix.
        ScreenPlaneFromMatrix(contone, width, height, xOffset, yOffset, screen, out, outBytesPerLine);
        return;
    }
    FillScreenRows(screen, nullptr, memory, &rows);
    ScreenLines(rows, contone, (static_cast<size_t>(width) + 7) / 8 * 8, width, 0, height, xOffset, yOffset, out,
                outBytesPerLine);
    std::free(memory);
}

int GDI_ht(const CMS_INPUT_PARAM* input, const CMS_SETTINGS* settings, uint8_t* planes[4], CMS_OUTPUT_PARAM* output,
           CMS_SCREEN_PLANE_FN screenPlane)
{
    const int mode = input->colorMode;
    output->colorFormat = mode <= 1 ? 0 : mode <= 3 ? 1 : 2;
    const int resolution = settings->resolution == 1 ? 1200 : 600;
    const int bits = settings->depthExp == 0 ? 1 : 2;
    int screenClass = static_cast<int>(input->renderMode);
    if (settings->blackByKOnly == 1 && screenClass == 3)
        screenClass = 0;
    const bool grey = mode == 2 || mode == 3;
    const int count = grey ? 1 : 4;
    const size_t planeBytes = static_cast<size_t>(input->height) * output->bytesPerLine;
    for (int p = 0; p < count; ++p) {
        const CMS_SCREEN screen = GDI1getditherthresh(grey ? 0 : 1, grey ? 3 : p, resolution, bits, screenClass);
        // Without a screen the plane stays as cleared: no toner.
        if (screen.width != 0 && screen.height != 0)
            screenPlane(planes[p], input->width, input->height, input->xOffset, input->yOffset, screen,
                        output->buffer + p * planeBytes, output->bytesPerLine);
        std::free(planes[p]);
        planes[p] = nullptr;
    }
    return 0;
}
