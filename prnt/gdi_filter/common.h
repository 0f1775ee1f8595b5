// Page utilities of the raster filters: turning pages and screening the grey
// page of the monochrome filter into the printer's bit-packed format.
#pragma once

#include <cstddef>
#include <cstdint>

// Turns a page by 180 degrees by reversing its byte order.
// Returns 1, or 0 for a null buffer, a zero size or no work buffer.
int Rotate180(char* imgBuf, unsigned int widthBytes, unsigned int heightPixels);

#ifdef GDI_COLOR_FILTER
// Quarter turn clockwise of a page of whole pixels of widthBytes / widthPixels
// bytes each; afterwards the page has heightPixels pixels per row.
int Rotate90(unsigned char* imgBuf, unsigned int widthBytes, unsigned int heightPixels, unsigned int widthPixels);
#else
// Quarter turn clockwise of a page of one byte per pixel; afterwards the page
// has heightPixels bytes per row and widthBytes rows.
int Rotate90(unsigned char* imgBuf, unsigned int widthBytes, unsigned int heightPixels);
#endif

// A monochrome screen: a threshold table read n x n (stride bytes a row) on
// platforms C and Z, where black dots are counted; platform M's fixed
// one- and two-bit screens.
struct HalftoneScreen {
    enum Kind { kCounting, kOneBit, kTwoBit } kind;
    const unsigned char* table;
    size_t stride;
    unsigned int n;
    bool laurel = false;  // the model's own finer screen
};
// The screen of a platform, resolution and model name.
HalftoneScreen SelectHalftoneScreen(int platform, int b1200dpi, const char* model);
// Screens a grey page (one byte per pixel, 0 black) into dst, which the caller
// zero-fills; returns the black dots counted (0 on platform M's screens).
// With bNegative, counting screens invert the bytes left of realWidth.
uint64_t ScreenGrayPage(const HalftoneScreen& screen, const unsigned char* src, unsigned int width, unsigned int height,
                        unsigned char* dst, unsigned int realWidth, int bNegative);

// Screens a grey page (one byte per pixel, 0 black) into pTarImgData, which
// the caller zero-fills: one bit per pixel, or two on platform M with
// b1200dpi. Adds the page's black dots to gImageCoverage on platforms C and Z.
int HalftoneDither(unsigned char* pSrcImgData, unsigned int srcImgWbytes, unsigned int srcImgHpixels,
                   unsigned char* pTarImgData, unsigned int realImgWByte, int bNegative, int b1200dpi, int platform);

void SwapUINT(unsigned int* a, unsigned int* b);
void SwapUSHORT(unsigned short* a, unsigned short* b);

// Threshold matrices (generated, ht_tables.cpp): a grey value v is black
// where v is below the threshold.
extern const unsigned char HT_TABLE_600[16][16];
extern const unsigned char HT_TABLE_1200_Z[16][16];
extern const unsigned char HT_TABLE_1200_C[28][28];  // only [0..15][0..15] is read
extern const unsigned char NEW_HT_TABLE_600_Z_M[96][96];
extern const unsigned char NEW_HT_HALFTONE_1200_Z[96][96];
// 2-bit level (0 white to 3 black) for max(0, 255 - v - threshold).
extern const unsigned char HT_TABLE_2BIG[256];
