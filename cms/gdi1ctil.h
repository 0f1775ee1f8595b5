// Characterisation data of the printer: colour tables and tone curves.
// Defined in gdi1ctil.cpp, which tools/gen_cms generates.
#ifndef CMS_GDI1CTIL_H
#define CMS_GDI1CTIL_H

#include <cstdint>

// 17 x 17 x 17 nodes of C, M, Y, K; node (r, g, b) at r * 1156 + g * 68 + b * 4.
constexpr int kColorTableNodes = 17;
constexpr int kColorTableSize = kColorTableNodes * kColorTableNodes * kColorTableNodes * 4;

extern const uint8_t sRGBTable_ScreenMatch_600[kColorTableSize];
extern const uint8_t sRGBTable_ScreenMatch_1200[kColorTableSize];
extern const uint8_t sRGBTable_ScreenMatch_2400[kColorTableSize];
extern const uint8_t sRGBTable_Vivid_600[kColorTableSize];
extern const uint8_t sRGBTable_Vivid_1200[kColorTableSize];
extern const uint8_t sRGBTable_Vivid_2400[kColorTableSize];
extern const uint8_t sRGBTable_ImageRGB_600_1bit[kColorTableSize];

// Linearisation, one curve per toner and set.
extern const uint8_t linearcurveC_T[256], linearcurveM_T[256], linearcurveY_T[256], linearcurveK_T[256];
extern const uint8_t linearcurveC_1200_T[256], linearcurveM_1200_T[256], linearcurveY_1200_T[256],
    linearcurveK_1200_T[256];
extern const uint8_t linearcurveC_2400_T[256], linearcurveM_2400_T[256], linearcurveY_2400_T[256],
    linearcurveK_2400_T[256];
extern const uint8_t linearcurveC_T_600_1bit[256], linearcurveM_T_600_1bit[256], linearcurveY_T_600_1bit[256],
    linearcurveK_T_600_1bit[256];
extern const uint8_t linearcurveMono[256];
extern const uint8_t lightcurveColor[256];

// Calibration in force until a host passes valid curves.
extern const uint8_t defaultcalcurveC[256], defaultcalcurveM[256], defaultcalcurveY[256], defaultcalcurveK[256];

// Two-colour rendering.
extern const uint8_t red_curve[256];
extern const uint8_t black_curve[256];

#endif
