// Halftoning: contone planes to packed 1- or 2-bit planes with clustered-dot
// screens anchored to the page.
#ifndef CMS_HTGDI_H
#define CMS_HTGDI_H

#include <cstddef>
#include <cstdint>

#include "VireoLib.h"

// A selected screen; width = height = 0 when none fits the request.
struct CMS_SCREEN {
    const uint8_t* matrix;
    uint16_t width;
    uint16_t height;
    uint16_t bits;
};

// isColor: 0 for the grey modes; plane: 0 C, 1 M, 2 Y, 3 K; resolution: 600
// or 1200; bits: 1 or 2; screenClass: 0-3.
CMS_SCREEN GDI1getditherthresh(int isColor, int plane, int resolution, int bits, int screenClass);

// A screen's thresholds rearranged for screening whole runs of a line: per
// matrix row and threshold, one byte per column (0 raised to 1), each row
// continued past its end by its first columns.
struct CMS_SCREEN_ROWS {
    CMS_SCREEN screen;
    uint8_t* data;
    int stride;
    int subs;
    const uint8_t* row(int matrixRow, int t) const
    {
        return data + (static_cast<size_t>(matrixRow) * subs + t) * stride;
    }
};

// Bytes of the rows of a screen of 1 or 2 bits (0 for any other).
size_t ScreenRowsBytes(const CMS_SCREEN& screen);
// Builds the rows in `memory` (ScreenRowsBytes long). With `remap`, each
// threshold t (0 raised to 1) becomes remap[t]: screening a value v against
// remap[t] then gives what screening f(v) against t gives, when remap[t] is
// the least v with f(v) >= t for a non-decreasing f.
void FillScreenRows(const CMS_SCREEN& screen, const uint8_t* remap, uint8_t* memory, CMS_SCREEN_ROWS* rows);

// Screens `lines` contone lines (contoneStride apart) that are band lines
// firstLine onwards into output lines outBytesPerLine apart.
void ScreenLines(const CMS_SCREEN_ROWS& rows, const uint8_t* contone, size_t contoneStride, int width, int firstLine,
                 int lines, int xOffset, int yOffset, uint8_t* out, int outBytesPerLine);

// Screens one contone plane (width a non-zero multiple of 8, lines of width
// bytes) into one output plane of outBytesPerLine bytes per line.
void ScreenPlane(const uint8_t* contone, int width, int height, int xOffset, int yOffset, const CMS_SCREEN& screen,
                 uint8_t* out, int outBytesPerLine);

// ScreenPlane straight from the matrix, one threshold at a time: the plain
// path, for when the row copies cannot be allocated and for the tests.
void ScreenPlaneFromMatrix(const uint8_t* contone, int width, int height, int xOffset, int yOffset,
                           const CMS_SCREEN& screen, uint8_t* out, int outBytesPerLine);

typedef void (*CMS_SCREEN_PLANE_FN)(const uint8_t* contone, int width, int height, int xOffset, int yOffset,
                                    const CMS_SCREEN& screen, uint8_t* out, int outBytesPerLine);

// Screens the one or four contone planes, packs them into the output buffer
// and frees each plane (malloc'ed) as soon as it is done. Returns 0.
int GDI_ht(const CMS_INPUT_PARAM* input, const CMS_SETTINGS* settings, uint8_t* planes[4], CMS_OUTPUT_PARAM* output,
           CMS_SCREEN_PLANE_FN screenPlane = ScreenPlane);

#endif
