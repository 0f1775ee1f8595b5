// Page utilities of the raster filters: turning pages and screening the grey
// page of the monochrome filter into the printer's bit-packed format.
#pragma once

// Turns a page by 180 degrees by reversing its byte order.
// Returns 1, or 0 for a null buffer, a zero size or no work buffer.
int Rotate180(char* imgBuf, unsigned int widthBytes, unsigned int heightPixels);

#ifdef GDI_COLOR_FILTER
// Quarter turn clockwise of a page of whole pixels of widthBytes / widthPixels
// bytes each; afterwards the page has heightPixels pixels per row.
int Rotate90(unsigned char* imgBuf, unsigned int widthBytes, unsigned int heightPixels,
             unsigned int widthPixels);
#else
// Quarter turn clockwise of a page of one byte per pixel; afterwards the page
// has heightPixels bytes per row and widthBytes rows.
int Rotate90(unsigned char* imgBuf, unsigned int widthBytes, unsigned int heightPixels);
#endif

// Screens a grey page (one byte per pixel, 0 black) into pTarImgData, which
// the caller zero-fills: one bit per pixel, or two on platform M with
// b1200dpi. Adds the page's black dots to gImageCoverage on platforms C and Z.
int HalftoneDither(unsigned char* pSrcImgData, unsigned int srcImgWbytes,
                   unsigned int srcImgHpixels, unsigned char* pTarImgData,
                   unsigned int realImgWByte, int bNegative, int b1200dpi, int platform);

void SwapUINT(unsigned int* a, unsigned int* b);
void SwapUSHORT(unsigned short* a, unsigned short* b);

// Threshold matrices (generated, ht_tables.cpp): a grey value v is black
// where v is below the threshold.
extern const unsigned char HT_TABLE_600[16][16];
extern const unsigned char HT_TABLE_1200_Z[16][16];
extern const unsigned char HT_TABLE_1200_C[28][28];      // only [0..15][0..15] is read
extern const unsigned char NEW_HT_TABLE_600_Z_M[96][96];
extern const unsigned char NEW_HT_HALFTONE_1200_Z[96][96];
// 2-bit level (0 white to 3 black) for max(0, 255 - v - threshold).
extern const unsigned char HT_TABLE_2BIG[256];
