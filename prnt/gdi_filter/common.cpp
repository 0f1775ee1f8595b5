// Page turning and monochrome screening.
#include "common.h"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

constexpr unsigned int kTile = 64;

} // namespace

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

int Rotate90(unsigned char* imgBuf, unsigned int widthBytes, unsigned int heightPixels,
             unsigned int widthPixels)
{
    if (imgBuf == nullptr || widthBytes == 0 || heightPixels == 0 || widthPixels == 0 ||
        widthPixels > widthBytes)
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

// Platforms C and Z: one bit per pixel, black dots counted. With bNegative the
// finished bytes left of the real image width are inverted, and the count
// follows the inverted pixels there.
void DitherCountingDots(const unsigned char* src, unsigned int width, unsigned int height,
                        unsigned char* out, unsigned int realWidth, bool negative,
                        const unsigned char* table, size_t stride, unsigned int n)
{
    uint64_t dots = 0;
    unsigned int acc = 0;
    unsigned int nbits = 0;
    for (unsigned int r = 0; r < height; ++r) {
        const unsigned char* row = src + static_cast<size_t>(r) * width;
        const unsigned char* trow = table + (r % n) * stride;
        unsigned int c = 0;
        unsigned int tc = 0;
        // Whole bytes while the output is byte-aligned (every row when the
        // width is a multiple of 8).
        if (nbits == 0) {
            for (; c + 8 <= width; c += 8, out++) {
                unsigned int b = 0;
                for (unsigned int k = 0; k < 8; ++k) {
                    b = (b << 1) | (row[c + k] < trow[tc] ? 1u : 0u);
                    tc = tc + 1 == n ? 0 : tc + 1;
                }
                const unsigned char v = static_cast<unsigned char>(*out | b);
                if (!negative || c >= realWidth) {
                    dots += static_cast<unsigned int>(std::popcount(b));
                    *out = v;
                } else if (c + 7 < realWidth) {
                    dots += 8 - static_cast<unsigned int>(std::popcount(b));
                    *out = static_cast<unsigned char>(~v);
                } else {
                    // The byte straddles the real width: pixels left of it count
                    // inverted, the byte itself stays as screened.
                    unsigned int inside = realWidth - c;
                    unsigned int head = b >> (8 - inside);
                    dots += inside - static_cast<unsigned int>(std::popcount(head));
                    dots += static_cast<unsigned int>(std::popcount(b & (0xFFu >> inside)));
                    *out = v;
                }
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
    gImageCoverage += dots;
}

// Platform M, one bit per pixel; bNegative flips every pixel.
void DitherPlatformM(const unsigned char* src, unsigned int width, unsigned int height,
                     unsigned char* out, bool negative)
{
    const unsigned int flip = negative ? 1u : 0u;
    unsigned int acc = 0;
    unsigned int nbits = 0;
    for (unsigned int r = 0; r < height; ++r) {
        const unsigned char* row = src + static_cast<size_t>(r) * width;
        const unsigned char* trow = HT_TABLE_600[r % 16];
        for (unsigned int c = 0; c < width; ++c) {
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

// Platform M, two bits per pixel (0 white to 3 black).
void DitherPlatformM2Bit(const unsigned char* src, unsigned int width, unsigned int height,
                         unsigned char* out, bool negative)
{
    unsigned int acc = 0;
    unsigned int npix = 0;
    for (unsigned int r = 0; r < height; ++r) {
        const unsigned char* row = src + static_cast<size_t>(r) * width;
        const unsigned char* trow = HT_TABLE_600[r % 16];
        for (unsigned int c = 0; c < width; ++c) {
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

} // namespace

int HalftoneDither(unsigned char* pSrcImgData, unsigned int srcImgWbytes,
                   unsigned int srcImgHpixels, unsigned char* pTarImgData,
                   unsigned int realImgWByte, int bNegative, int b1200dpi, int platform)
{
    static const char kLaurel[] = "Marvek Laurel Series";
    const bool laurel = platform == GDI_PLATFORM_Z &&
                        std::strncmp(gPPDFile, kLaurel, sizeof kLaurel - 1) == 0;
    std::fputs(laurel ? "DEBUG: EXTERNAL IMPORT NEW_HALFTONE\n"
                      : "DEBUG: NO NEED TO EXTERNAL IMPORT NEW_HALFTONE\n",
               stderr);

    if (pSrcImgData == nullptr || pTarImgData == nullptr)
        return 0;
    if (platform != GDI_PLATFORM_C && platform != GDI_PLATFORM_Z && platform != GDI_PLATFORM_M)
        return 0;
    if (srcImgHpixels == 0)
        return 1;

    const bool negative = bNegative != 0;
    if (platform == GDI_PLATFORM_M) {
        if (b1200dpi)
            DitherPlatformM2Bit(pSrcImgData, srcImgWbytes, srcImgHpixels, pTarImgData, negative);
        else
            DitherPlatformM(pSrcImgData, srcImgWbytes, srcImgHpixels, pTarImgData, negative);
        return 1;
    }

    const unsigned char* table = &HT_TABLE_600[0][0];
    size_t stride = 16;
    unsigned int n = 16;
    if (platform == GDI_PLATFORM_C && b1200dpi) {
        // A 28-column table of which only the first 16 rows and columns are
        // used, so the screen repeats every 16 pixels.
        table = &HT_TABLE_1200_C[0][0];
        stride = 28;
    } else if (platform == GDI_PLATFORM_Z && laurel) {
        table = b1200dpi ? &NEW_HT_HALFTONE_1200_Z[0][0] : &NEW_HT_TABLE_600_Z_M[0][0];
        stride = 96;
        n = 96;
    } else if (platform == GDI_PLATFORM_Z && b1200dpi) {
        table = &HT_TABLE_1200_Z[0][0];
    }
    DitherCountingDots(pSrcImgData, srcImgWbytes, srcImgHpixels, pTarImgData, realImgWByte,
                       negative, table, stride, n);
    return 1;
}
