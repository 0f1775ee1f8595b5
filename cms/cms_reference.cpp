// The plain per-pixel conversion and screening, kept as the reference the
// vectorised paths are checked against. Not part of the shipped library.
#include "cms_reference.h"

#include <algorithm>
#include <cstring>

#include "csgdi.h"
#include "gdi1ctil.h"
#include "htgdi.h"
#include "vireo_run.h"

namespace {

constexpr uint8_t kLevelUnchanged = 3;

// One plane at a fixed bit depth, so the threshold count is a constant.
template <int Bits>
void screenPlaneAt(const uint8_t* contone, int width, int height, int xOffset, int yOffset,
                   const CMS_SCREEN& screen, uint8_t* out, int outBytesPerLine)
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

void ScreenPlane_Reference(const uint8_t* contone, int width, int height, int xOffset, int yOffset,
                           const CMS_SCREEN& screen, uint8_t* out, int outBytesPerLine)
{
    if (screen.bits == 1)
        screenPlaneAt<1>(contone, width, height, xOffset, yOffset, screen, out, outBytesPerLine);
    else if (screen.bits == 2)
        screenPlaneAt<2>(contone, width, height, xOffset, yOffset, screen, out, outBytesPerLine);
}

void GDI_sRGB2CMYK_Reference(const CMS_INPUT_PARAM* input, const CMS_SETTINGS* settings,
                   const CMS_CALIBRATIONS* calibrations, uint8_t* planes[4])
{
    uint8_t cal[4][256];
    GetCalibrationCurves(calibrations->HalfToneCurve, cal);
    const CMS_COLOR_SELECTION sel = SelectColorTable(input, settings);

    // Adjustment tables, from this call's settings alone.
    uint8_t identity[256];
    for (int i = 0; i < 256; ++i)
        identity[i] = static_cast<uint8_t>(i);
    uint8_t contrast[256], lightness[256], balance[4][256];
    const bool doContrast = settings->contrastLevel != kLevelUnchanged;
    const bool doLightness = settings->lightnessLevel != kLevelUnchanged;
    const bool doSaturation = settings->saturationLevel != kLevelUnchanged;
    const uint8_t inkLevel[4] = {settings->cyanLevel, settings->magentaLevel, settings->yellowLevel,
                                 settings->blackLevel};
    std::memcpy(contrast, identity, 256);
    std::memcpy(lightness, identity, 256);
    for (auto& t : balance)
        std::memcpy(t, identity, 256);
    if (doContrast)
        ContrastLevelLut(ContrastChange(settings->contrastLevel), contrast);
    if (doLightness)
        BrightnessLevelLut(LightnessFactor(settings->lightnessLevel), lightness);
    if (std::any_of(inkLevel, inkLevel + 4, [](uint8_t l) { return l != kLevelUnchanged; })) {
        ColorBalanceLevelLut(ColorBalanceOffset(inkLevel[0]), ColorBalanceOffset(inkLevel[1]),
                             ColorBalanceOffset(inkLevel[2]), ColorBalanceOffset(inkLevel[3]), balance);
        for (int p = 0; p < 4; ++p)
            if (inkLevel[p] == kLevelUnchanged)
                std::memcpy(balance[p], identity, 256);
    }

    const int width = input->width;
    const int height = input->height;
    const size_t stride = (static_cast<size_t>(width) + 7) / 8 * 8;
    const uint8_t* image = input->imageData;
    const size_t srcStride = input->bytesPerLine;
    const int mode = input->colorMode;
    const bool rgbFirstIsRed = input->rgbOrder == 1;

    // Everything after the pixel converter collapses into one table per plane.
    uint8_t out[4][256];
    if (mode == 2 || mode == 3) {
        for (int v = 0; v < 256; ++v)
            out[3][v] = linearcurveMono[cal[3][v]];
    } else {
        for (int p = 0; p < 4; ++p)
            for (int v = 0; v < 256; ++v) {
                uint8_t x = sel.linear[p][cal[p][mode == 0 ? balance[p][v] : v]];
                out[p][v] = mode == 0 ? lightcurveColor[x] : x;
            }
    }

    // Contrast, then lightness, as one table.
    uint8_t tone[256];
    for (int i = 0; i < 256; ++i)
        tone[i] = lightness[contrast[i]];
    const bool doTone = doContrast || doLightness;
    const float satChange = SaturationChange(settings->saturationLevel);

    for (int y = 0; y < height; ++y) {
        const uint8_t* src = image + static_cast<size_t>(y) * srcStride;
        const size_t row = static_cast<size_t>(y) * stride;
        if (input->isGray) {
            for (int x = 0; x < width; ++x) {
                const uint8_t grey = src[x];
                if (mode == 2) {
                    planes[0][row + x] = out[3][MONOtoMONO(grey)];
                } else {
                    uint8_t ink[4];
                    MONOtoCMYK(grey, ink);
                    for (int p = 0; p < 4; ++p)
                        planes[p][row + x] = out[p][ink[p]];
                }
            }
            continue;
        }
        for (int x = 0; x < width; ++x) {
            const uint8_t* px = src + static_cast<size_t>(x) * 3;
            uint8_t r = rgbFirstIsRed ? px[0] : px[2];
            uint8_t g = px[1];
            uint8_t b = rgbFirstIsRed ? px[2] : px[0];
            uint8_t ink[4];
            switch (mode) {
            case 0:
                if (doSaturation && !(r == g && g == b)) {
                    float h, s, v;
                    RGB2HSV(r, g, b, &h, &s, &v);
                    HSV2RGB(h, s + satChange, v, &r, &g, &b);
                }
                if (doTone) {
                    r = tone[r];
                    g = tone[g];
                    b = tone[b];
                }
                RGBtoCMYK(r, g, b, sel.table, ink);
                for (int p = 0; p < 4; ++p)
                    planes[p][row + x] = out[p][ink[p]];
                break;
            case 3:
                planes[0][row + x] = out[3][RGBtoMONO(r, g, b)];
                break;
            default:  // 4 and 5
                RGBtoMYK(r, g, b, ink);
                for (int p = 0; p < 4; ++p)
                    planes[p][row + x] = out[p][ink[p]];
                break;
            }
        }
    }
}

int32_t Vireomain_Reference(CMS_INPUT_PARAM* input, CMS_SETTINGS* settings,
                            CMS_CALIBRATIONS* calibrations, CMS_OUTPUT_PARAM* output)
{
    return VireoRun(input, settings, calibrations, output,
                    [](const CMS_INPUT_PARAM* in, const CMS_SETTINGS* st, const CMS_CALIBRATIONS* cal,
                       CMS_OUTPUT_PARAM* out) {
                        return ConvertAndScreenWhole(in, st, cal, out, GDI_sRGB2CMYK_Reference,
                                                     ScreenPlane_Reference);
                    });
}
