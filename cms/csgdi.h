// Colour conversion: band pixels to contone planes (one byte of ink per pixel).
#ifndef CMS_CSGDI_H
#define CMS_CSGDI_H

#include <cstdint>

#include "VireoLib.h"

// The colour table and linearisation set of one call.
struct CMS_COLOR_SELECTION {
    const uint8_t* table;
    const uint8_t* linear[4];  // C, M, Y, K
};

// Picks the table and set from blackByKOnly, renderMode, resolution and depth.
CMS_COLOR_SELECTION SelectColorTable(const CMS_INPUT_PARAM* input, const CMS_SETTINGS* settings);

// Installs the block's curves when it is valid, then copies the current
// curves (C, M, Y, K) for the call; both under the process-wide lock.
void GetCalibrationCurves(const uint8_t* block, uint8_t curves[4][256]);
bool IsValidCurveBlock(const uint8_t* block);

// For each grid axis and channel value (after contrast and lightness): the
// byte offset of the lower node in the colour table and the fraction.
struct CMS_GRID_AXES {
    int32_t off[3][256];
    int32_t f[3][256];
};

// Everything a call's conversion needs, prepared once per call.
struct CMS_CONVERTER {
    int mode;
    bool redFirst;
    bool saturate;        // the saturation step is on
    float change;         // its change of S
    bool vector;          // the vector paths are used
    bool toneIdentity;    // contrast and lightness leave every value as it is
    int32_t tone32[256];  // contrast, then lightness
    const uint8_t* table;
    uint8_t out[4][256];  // per plane: ink value to contone byte (grey modes: grey byte to contone)
    uint8_t grey[4][256];
    CMS_GRID_AXES axes;
    // Mode 0 with every plane table non-decreasing and reaching 255: the
    // planes receive the interpolated inks themselves and the screens take
    // the tables in their thresholds instead (threshold[p][t], the least ink
    // whose table entry reaches t), which gives the same dots.
    bool inksDirect;
    uint8_t threshold[4][256];
};

// What one call's settings and curves make of the tables: the colour table,
// contrast then lightness as one tone table, and per plane everything after
// the pixel converter as one table (grey modes 2 and 3: plane 3 only).
struct CMS_CALL_TABLES {
    const uint8_t* table;
    uint8_t tone[256];
    uint8_t out[4][256];  // ink value to contone byte
};
// Installs the curves when the block is valid, then builds the tables.
void BuildCallTables(const CMS_INPUT_PARAM* input, const CMS_SETTINGS* settings, const CMS_CALIBRATIONS* calibrations,
                     CMS_CALL_TABLES* t);

// Installs the curves when the block is valid and builds the call's tables.
void PrepareConversion(const CMS_INPUT_PARAM* input, const CMS_SETTINGS* settings, const CMS_CALIBRATIONS* calibrations,
                       CMS_CONVERTER* conv);
// Converts band lines y0 .. y0 + lines - 1 into planes[p] (line y0 at
// planes[p], lines `stride` bytes apart).
void ConvertLines(const CMS_CONVERTER* conv, const CMS_INPUT_PARAM* input, int y0, int lines, uint8_t* const planes[4],
                  size_t stride);

// Set by the tests to run the portable paths on a machine with vector units.
extern bool gCmsPortableOnly;

// The saturation step over a run of pixels (channels as ints, in place),
// exact greys left alone; vectorised where the machine allows.
void SaturateRun(int32_t* r, int32_t* g, int32_t* b, int n, float change);

// Fills the one (modes 2 and 3) or four contone planes of the band.
void GDI_sRGB2CMYK(const CMS_INPUT_PARAM* input, const CMS_SETTINGS* settings, const CMS_CALIBRATIONS* calibrations,
                   uint8_t* planes[4]);

// Converters of one pixel.
void RGBtoCMYK(uint8_t r, uint8_t g, uint8_t b, const uint8_t* table, uint8_t cmyk[4]);
void MONOtoCMYK(uint8_t grey, uint8_t cmyk[4]);
uint8_t MONOtoMONO(uint8_t grey);
uint8_t RGBtoMONO(uint8_t r, uint8_t g, uint8_t b);
void RGBtoMYK(uint8_t r, uint8_t g, uint8_t b, uint8_t cmyk[4]);
void RGBtoRK(uint8_t r, uint8_t g, uint8_t b, uint8_t cmyk[4]);
void RGB2HSV(uint8_t r, uint8_t g, uint8_t b, float* h, float* s, float* v);
void HSV2RGB(float h, float s, float v, uint8_t* r, uint8_t* g, uint8_t* b);

// Adjustment tables; entries 0 and 255 never move.
void ContrastLevelLut(float c, uint8_t lut[256]);
void BrightnessLevelLut(float k, uint8_t lut[256]);
void ColorBalanceLevelLut(float c, float m, float y, float k, uint8_t luts[4][256]);

// The level tables, indexed by a settings level; levels above 5 act as 5.
float SaturationChange(uint8_t level);
float ContrastChange(uint8_t level);
float LightnessFactor(uint8_t level);
float ColorBalanceOffset(uint8_t level);

#endif
