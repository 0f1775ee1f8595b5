// Page turning and monochrome screening.
#include "common.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "gdi_cmd.h"
#include "prnt.h"

namespace {

// Bytes of a page, or 0 when the product does not fit in memory's address range.
size_t PageBytes(unsigned int widthBytes, unsigned int heightPixels)
{
    size_t n = static_cast<size_t>(widthBytes) * heightPixels;
    if (heightPixels != 0 && n / heightPixels != widthBytes)
        return 0;
    return n;
}

}  // namespace

void SwapUINT(unsigned int* a, unsigned int* b)
{
    unsigned int t = *a;
    *a = *b;
    *b = t;
}

void SwapUSHORT(unsigned short* a, unsigned short* b)
{
    unsigned short t = *a;
    *a = *b;
    *b = t;
}

int Rotate180(char* imgBuf, unsigned int widthBytes, unsigned int heightPixels)
{
    if (imgBuf == nullptr || widthBytes == 0 || heightPixels == 0)
        return 0;
    const size_t size = PageBytes(widthBytes, heightPixels);
    char* work = size ? static_cast<char*>(std::malloc(size)) : nullptr;
    if (work == nullptr) {
        std::snprintf(prntLastError, sizeof prntLastError, "%s", "Rotate180() :: malloc memory Fail. \n");
        return 0;
    }
    for (size_t i = 0; i < size; ++i)
        work[size - 1 - i] = imgBuf[i];
    std::memcpy(imgBuf, work, size);
    std::free(work);
    return 1;
}

#ifndef GDI_COLOR_FILTER

int Rotate90(unsigned char* imgBuf, unsigned int widthBytes, unsigned int heightPixels)
{
    if (imgBuf == nullptr || widthBytes == 0 || heightPixels == 0)
        return 0;
    const size_t size = PageBytes(widthBytes, heightPixels);
    unsigned char* work = size ? static_cast<unsigned char*>(std::malloc(size)) : nullptr;
    if (work == nullptr)
        return 0;

    const size_t W = widthBytes;
    const size_t H = heightPixels;
    // Source row i, column j lands in result row j, column H - 1 - i. Walking
    // 64 x 64 tiles keeps both the 64 source rows and the 64 result rows hot.
    constexpr size_t kTile = 64;
    for (size_t i0 = 0; i0 < H; i0 += kTile) {
        const size_t i1 = i0 + kTile < H ? i0 + kTile : H;
        for (size_t j0 = 0; j0 < W; j0 += kTile) {
            const size_t j1 = j0 + kTile < W ? j0 + kTile : W;
            for (size_t i = i0; i < i1; ++i) {
                const unsigned char* src = imgBuf + i * W;
                unsigned char* dst = work + (H - 1 - i);
                for (size_t j = j0; j < j1; ++j)
                    dst[j * H] = src[j];
            }
        }
    }
    std::memcpy(imgBuf, work, size);
    std::free(work);
    return 1;
}

#else

int Rotate90(unsigned char* imgBuf, unsigned int widthBytes, unsigned int heightPixels, unsigned int widthPixels)
{
    if (imgBuf == nullptr || widthBytes == 0 || heightPixels == 0 || widthPixels == 0 || widthPixels > widthBytes)
        return 0;
    const size_t size = PageBytes(widthBytes, heightPixels);
    unsigned char* work = size ? static_cast<unsigned char*>(std::calloc(size, 1)) : nullptr;
    if (work == nullptr)
        return 0;

    const size_t bpp = widthBytes / widthPixels;
    const size_t W = widthBytes;
    const size_t H = heightPixels;
    for (size_t i = 0; i < H; ++i) {
        const unsigned char* src = imgBuf + i * W;
        for (size_t j = 0; j < widthPixels; ++j)
            std::memcpy(work + (j * H + (H - 1 - i)) * bpp, src + j * bpp, bpp);
    }
    std::memcpy(imgBuf, work, size);
    std::free(work);
    return 1;
}

#endif

namespace {

constexpr std::array<unsigned char, 256> MakeReverse()
{
    std::array<unsigned char, 256> t{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned r = 0;
        for (unsigned b = 0; b < 8; ++b)
            r |= ((i >> b) & 1u) << (7 - b);
        t[i] = static_cast<unsigned char>(r);
    }
    return t;
}

constexpr std::array<unsigned char, 256> MakePopCount()
{
    std::array<unsigned char, 256> t{};
    for (unsigned i = 0; i < 256; ++i)
        for (unsigned b = i; b != 0; b >>= 1)
            t[i] = static_cast<unsigned char>(t[i] + (b & 1u));
    return t;
}

// The mask of a vector compare has the first pixel in its lowest bit; the
// page wants it in the highest.
[[maybe_unused]] constexpr std::array<unsigned char, 256> kReverse = MakeReverse();
// The baseline x86-64 instruction set has no popcount instruction.
constexpr std::array<unsigned char, 256> kPopCount = MakePopCount();

// Output bytes screened per pass, so a row never needs a buffer of its size.
constexpr unsigned int kChunkBytes = 256;

// One output byte: 8 pixels against the threshold row from column tc on.
inline unsigned int ScreenByte(const unsigned char* row, const unsigned char* trow, unsigned int n, unsigned int& tc)
{
    unsigned int b = 0;
    for (unsigned int i = 0; i < 8; ++i) {
        b = (b << 1) | (row[i] < trow[tc] ? 1u : 0u);
        tc = tc + 1 == n ? 0 : tc + 1;
    }
    return b;
}

// Screens `bytes` whole bytes (8 pixels each) of a row: a bit is 1 where the
// pixel is below its threshold, first pixel in the most significant bit. The
// threshold row repeats every n pixels (a multiple of 16); tc is the column
// within it and is carried on. kMerge: the bytes are ORed into dst and their
// bits counted, else they are stored and 0 is returned.
template <bool kMerge>
uint64_t ScreenBytes(const unsigned char* row, const unsigned char* trow, unsigned int n, unsigned int bytes,
                     unsigned char* dst, unsigned int& tc)
{
    uint64_t dots = 0;
    unsigned int k = 0;
    auto put = [&](unsigned int b) {
        if constexpr (kMerge) {
            dst[k] = static_cast<unsigned char>(dst[k] | b);
            dots += kPopCount[b];
        } else {
            dst[k] = static_cast<unsigned char>(b);
        }
    };
#ifdef __SSE2__
    if (tc % 16 != 0 && k < bytes) {  // back in step with the 16-pixel groups
        put(ScreenByte(row, trow, n, tc));
        ++k;
        row += 8;
    }
    // Unsigned bytes compare as signed ones with their top bits flipped.
    const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
    // Black pixels counted per lane, each lane summed before it can overflow.
    __m128i count = _mm_setzero_si128();
    unsigned int pending = 0;
    auto flush = [&] {
        const __m128i sums = _mm_sad_epu8(count, _mm_setzero_si128());
        dots += static_cast<uint64_t>(_mm_cvtsi128_si32(sums)) +
                static_cast<uint64_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
        count = _mm_setzero_si128();
        pending = 0;
    };
    for (; k + 2 <= bytes && tc % 16 == 0; k += 2, row += 16) {
        const __m128i v = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row)), bias);
        const __m128i t = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(trow + tc)), bias);
        const __m128i black = _mm_cmplt_epi8(v, t);
        const unsigned int m = static_cast<unsigned int>(_mm_movemask_epi8(black));
        if constexpr (kMerge) {
            dst[k] = static_cast<unsigned char>(dst[k] | kReverse[m & 0xFFu]);
            dst[k + 1] = static_cast<unsigned char>(dst[k + 1] | kReverse[m >> 8]);
            count = _mm_sub_epi8(count, black);  // black lanes are -1
            if (++pending == 255)
                flush();
        } else {
            dst[k] = kReverse[m & 0xFFu];
            dst[k + 1] = kReverse[m >> 8];
        }
        tc = tc + 16 == n ? 0 : tc + 16;
    }
    if constexpr (kMerge)
        flush();
#endif
    for (; k < bytes; ++k, row += 8)
        put(ScreenByte(row, trow, n, tc));
    return dots;
}

// Platforms C and Z: one bit per pixel, black dots counted. With bNegative the
// finished bytes left of the real image width are inverted, and the count
// follows the inverted pixels there.
uint64_t DitherCountingDots(const unsigned char* src, unsigned int width, unsigned int height, unsigned char* out,
                            unsigned int realWidth, bool negative, const unsigned char* table, size_t stride,
                            unsigned int n)
{
    uint64_t dots = 0;
    unsigned int acc = 0;
    unsigned int nbits = 0;
    unsigned char screened[kChunkBytes];
    for (unsigned int r = 0; r < height; ++r) {
        const unsigned char* row = src + static_cast<size_t>(r) * width;
        const unsigned char* trow = table + (r % n) * stride;
        unsigned int c = 0;
        unsigned int tc = 0;
        // Whole bytes while the output is byte-aligned (every row when the
        // width is a multiple of 8).
        if (nbits == 0) {
            const unsigned int whole = width / 8;
            // Bytes that start left of the real width are inverted on a
            // negative page.
            const unsigned int inverted =
                negative ? static_cast<unsigned int>(std::min<uint64_t>(whole, (uint64_t{realWidth} + 7) / 8)) : 0;
            while (c / 8 < inverted) {
                const unsigned int bytes = std::min(inverted - c / 8, kChunkBytes);
                ScreenBytes<false>(row + c, trow, n, bytes, screened, tc);
                for (unsigned int k = 0; k < bytes; ++k, c += 8, out++) {
                    const unsigned int b = screened[k];
                    const unsigned char v = static_cast<unsigned char>(*out | b);
                    if (c + 7 < realWidth) {
                        dots += 8u - kPopCount[b];
                        *out = static_cast<unsigned char>(~v);
                    } else {
                        // The byte straddles the real width: pixels left of it
                        // count inverted, the byte itself stays as screened.
                        const unsigned int inside = realWidth - c;
                        dots += inside - kPopCount[b >> (8 - inside)];
                        dots += kPopCount[b & (0xFFu >> inside)];
                        *out = v;
                    }
                }
            }
            if (c / 8 < whole) {
                dots += ScreenBytes<true>(row + c, trow, n, whole - c / 8, out, tc);
                out += whole - c / 8;
                c = whole * 8;
            }
        }
        for (; c < width; ++c) {
            const unsigned int bit = row[c] < trow[tc] ? 1u : 0u;
            tc = tc + 1 == n ? 0 : tc + 1;
            const bool inverted = negative && c < realWidth;
            dots += inverted ? (bit ^ 1u) : bit;
            acc = (acc << 1) | bit;
            if (++nbits == 8) {
                const unsigned char v = static_cast<unsigned char>(*out | acc);
                *out++ = inverted ? static_cast<unsigned char>(~v) : v;
                acc = 0;
                nbits = 0;
            }
        }
    }
    if (nbits != 0)
        *out |= static_cast<unsigned char>(acc << (8 - nbits));
    return dots;
}

// Platform M, one bit per pixel; bNegative flips every pixel.
void DitherPlatformM(const unsigned char* src, unsigned int width, unsigned int height, unsigned char* out,
                     bool negative)
{
    const unsigned int flip = negative ? 1u : 0u;
    const unsigned char flipByte = negative ? 0xFF : 0x00;
    unsigned int acc = 0;
    unsigned int nbits = 0;
    unsigned char screened[kChunkBytes];
    for (unsigned int r = 0; r < height; ++r) {
        const unsigned char* row = src + static_cast<size_t>(r) * width;
        const unsigned char* trow = HT_TABLE_600[r % 16];
        unsigned int c = 0;
        unsigned int tc = 0;
        if (nbits == 0) {
            while (c + 8 <= width) {
                const unsigned int bytes = std::min((width - c) / 8, kChunkBytes);
                ScreenBytes<false>(row + c, trow, 16, bytes, screened, tc);
                for (unsigned int k = 0; k < bytes; ++k)
                    *out++ |= static_cast<unsigned char>(screened[k] ^ flipByte);
                c += bytes * 8;
            }
        }
        for (; c < width; ++c) {
            acc = (acc << 1) | ((row[c] < trow[c % 16] ? 1u : 0u) ^ flip);
            if (++nbits == 8) {
                *out++ |= static_cast<unsigned char>(acc);
                acc = 0;
                nbits = 0;
            }
        }
    }
    if (nbits != 0)
        *out |= static_cast<unsigned char>(acc << (8 - nbits));
}

// The 2-bit level of an index as three steps: level = number of steps[k] at
// or below the index. False when the level table does not rise that way.
[[maybe_unused]] bool LevelSteps(unsigned char steps[3])
{
    unsigned int k = 0;
    for (unsigned int i = 0; i < 256; ++i) {
        const unsigned int level = HT_TABLE_2BIG[i];
        if (level > 3 || level < k)
            return false;
        for (; k < level; ++k)
            steps[k] = static_cast<unsigned char>(i);
    }
    return k == 3;  // every level is reached
}

// Platform M, two bits per pixel (0 white to 3 black).
void DitherPlatformM2Bit(const unsigned char* src, unsigned int width, unsigned int height, unsigned char* out,
                         bool negative)
{
    unsigned int acc = 0;
    unsigned int npix = 0;
#ifdef __SSE2__
    unsigned char steps[3] = {0, 0, 0};
    const bool vector = LevelSteps(steps);
    const __m128i s1 = _mm_set1_epi8(static_cast<char>(steps[0]));
    const __m128i s2 = _mm_set1_epi8(static_cast<char>(steps[1]));
    const __m128i s3 = _mm_set1_epi8(static_cast<char>(steps[2]));
    const __m128i three = _mm_set1_epi8(3);
    const __m128i flip = negative ? three : _mm_setzero_si128();
    const __m128i low4 = _mm_set1_epi16(0x000F);
    const __m128i low8 = _mm_set1_epi32(0x000000FF);
#endif
    for (unsigned int r = 0; r < height; ++r) {
        const unsigned char* row = src + static_cast<size_t>(r) * width;
        const unsigned char* trow = HT_TABLE_600[r % 16];
        unsigned int c = 0;
#ifdef __SSE2__
        if (vector && npix == 0) {
            for (; c + 16 <= width; c += 16, out += 4) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + c));
                const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(trow));
                // max(0, 255 - v - t) is the saturating difference of ~v and t.
                const __m128i i = _mm_subs_epu8(_mm_xor_si128(v, _mm_set1_epi8(-1)), t);
                // An index at or above a step is one level darker.
                const __m128i ge1 = _mm_cmpeq_epi8(_mm_max_epu8(i, s1), i);
                const __m128i ge2 = _mm_cmpeq_epi8(_mm_max_epu8(i, s2), i);
                const __m128i ge3 = _mm_cmpeq_epi8(_mm_max_epu8(i, s3), i);
                __m128i q = _mm_sub_epi8(_mm_setzero_si128(), _mm_add_epi8(ge1, _mm_add_epi8(ge2, ge3)));
                q = _mm_or_si128(q, _mm_and_si128(_mm_cmpeq_epi8(v, _mm_setzero_si128()), three));
                q = _mm_xor_si128(q, flip);
                // Four levels to a byte, first pixel highest: pairs, then quads.
                const __m128i pairs = _mm_and_si128(_mm_or_si128(_mm_slli_epi16(q, 2), _mm_srli_epi16(q, 8)), low4);
                const __m128i quads =
                    _mm_and_si128(_mm_or_si128(_mm_slli_epi32(pairs, 4), _mm_srli_epi32(pairs, 16)), low8);
                const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(quads, quads), _mm_setzero_si128());
                const uint32_t word = static_cast<uint32_t>(_mm_cvtsi128_si32(packed));
                for (unsigned int k = 0; k < 4; ++k)  // lowest lane first
                    out[k] |= static_cast<unsigned char>(word >> (8 * k));
            }
        }
#endif
        for (; c < width; ++c) {
            const int v = row[c];
            const int i = 255 - v - trow[c % 16];
            unsigned int q = v == 0 ? 3u : HT_TABLE_2BIG[i > 0 ? i : 0];
            if (negative)
                q = 3u - q;
            acc = (acc << 2) | q;
            if (++npix == 4) {
                *out++ |= static_cast<unsigned char>(acc);
                acc = 0;
                npix = 0;
            }
        }
    }
    if (npix != 0)
        *out |= static_cast<unsigned char>(acc << (8 - 2 * npix));
}

}  // namespace

HalftoneScreen SelectHalftoneScreen(int platform, int b1200dpi, const char* model)
{
    HalftoneScreen screen;
    screen.kind = HalftoneScreen::kCounting;
    screen.table = &HT_TABLE_600[0][0];
    screen.stride = 16;
    screen.n = 16;
    if (platform == GDI_PLATFORM_M) {
        screen.kind = b1200dpi ? HalftoneScreen::kTwoBit : HalftoneScreen::kOneBit;
    } else if (platform == GDI_PLATFORM_C && b1200dpi) {
        // A 28-column table of which only the first 16 rows and columns are
        // used, so the screen repeats every 16 pixels.
        screen.table = &HT_TABLE_1200_C[0][0];
        screen.stride = 28;
    } else if (platform == GDI_PLATFORM_Z && model &&
               std::strncmp(model, kGdiModelLaurel, sizeof kGdiModelLaurel - 1) == 0) {
        screen.table = b1200dpi ? &NEW_HT_HALFTONE_1200_Z[0][0] : &NEW_HT_TABLE_600_Z_M[0][0];
        screen.stride = 96;
        screen.n = 96;
        screen.laurel = true;
    } else if (platform == GDI_PLATFORM_Z && b1200dpi) {
        screen.table = &HT_TABLE_1200_Z[0][0];
    }
    return screen;
}

uint64_t ScreenGrayPage(const HalftoneScreen& screen, const unsigned char* src, unsigned int width, unsigned int height,
                        unsigned char* dst, unsigned int realWidth, int bNegative)
{
    const bool negative = bNegative != 0;
    switch (screen.kind) {
    case HalftoneScreen::kOneBit:
        DitherPlatformM(src, width, height, dst, negative);
        return 0;
    case HalftoneScreen::kTwoBit:
        DitherPlatformM2Bit(src, width, height, dst, negative);
        return 0;
    default:
        return DitherCountingDots(src, width, height, dst, realWidth, negative, screen.table, screen.stride, screen.n);
    }
}

int HalftoneDither(unsigned char* pSrcImgData, unsigned int srcImgWbytes, unsigned int srcImgHpixels,
                   unsigned char* pTarImgData, unsigned int realImgWByte, int bNegative, int b1200dpi, int platform)
{
    const HalftoneScreen screen = SelectHalftoneScreen(platform, b1200dpi, gPPDFile);
    std::fputs(screen.laurel ? "DEBUG: EXTERNAL IMPORT NEW_HALFTONE\n"
                             : "DEBUG: NO NEED TO EXTERNAL IMPORT NEW_HALFTONE\n",
               stderr);

    if (pSrcImgData == nullptr || pTarImgData == nullptr)
        return 0;
    if (platform != GDI_PLATFORM_C && platform != GDI_PLATFORM_Z && platform != GDI_PLATFORM_M)
        return 0;
    if (srcImgHpixels == 0)
        return 1;
    gImageCoverage +=
        ScreenGrayPage(screen, pSrcImgData, srcImgWbytes, srcImgHpixels, pTarImgData, realImgWByte, bNegative);
    return 1;
}
