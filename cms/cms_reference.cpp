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

}  // namespace

// Has the signature ConvertAndScreenWhole needs for its screening step; the work is left to
// ScreenPlaneFromMatrix.
void ScreenPlane_Reference(const uint8_t* contone, int width, int height, int xOffset, int yOffset,
                           const CMS_SCREEN& screen, uint8_t* out, int outBytesPerLine)
{
    ScreenPlaneFromMatrix(contone, width, height, xOffset, yOffset, screen, out, outBytesPerLine);
}

// Converts the band pixel by pixel into contone planes. It relies on VireoRun's checks: modes 1
// and 2 go with grey input, the rest with RGB. Modes 2 and 3 fill planes[0] alone, the others all
// four.
void GDI_sRGB2CMYK_Reference(const CMS_INPUT_PARAM* input, const CMS_SETTINGS* settings,
                             const CMS_CALIBRATIONS* calibrations, uint8_t* planes[4])
{
    CMS_CALL_TABLES tables;
    BuildCallTables(input, settings, calibrations, &tables);
    // Contrast and lightness share one tone table, so either level off 3 switches it on.
    const bool doTone = settings->contrastLevel != kLevelUnchanged || settings->lightnessLevel != kLevelUnchanged;
    const bool doSaturation = settings->saturationLevel != kLevelUnchanged;
    const uint8_t(&out)[4][256] = tables.out;
    const uint8_t(&tone)[256] = tables.tone;

    const int width = input->width;
    const int height = input->height;
    // Must equal the padded width ConvertAndScreenWhole allocates with; a width of 10 would give
    // 16, a multiple of 8 stays as it is.
    const size_t stride = (static_cast<size_t>(width) + 7) / 8 * 8;
    const uint8_t* image = input->imageData;
    const size_t srcStride = input->bytesPerLine;
    const int mode = input->colorMode;
    const bool rgbFirstIsRed = input->rgbOrder == 1;

    const float satChange = SaturationChange(settings->saturationLevel);

    for (int y = 0; y < height; ++y) {
        const uint8_t* src = image + static_cast<size_t>(y) * srcStride;
        const size_t row = static_cast<size_t>(y) * stride;
        if (input->isGray) {
            for (int x = 0; x < width; ++x) {
                const uint8_t grey = src[x];
                // The single grey plane still goes through the fourth output table, the one used
                // for K.
                if (mode == 2) {
                    planes[0][row + x] = out[3][MONOtoMONO(grey)];
                } else {
                    uint8_t ink[4];
                    MONOtoCMYK(grey, ink);
                    for (int p = 0; p < 4; ++p)
                        planes[p][row + x] = out[p][ink[p]];
                }
            }
            // Grey lines end here; the loop below would read three bytes per pixel.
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
                // Equal channels have no hue, so raising their saturation would tint a neutral
                // grey.
                if (doSaturation && !(r == g && g == b)) {
                    float h, s, v;
                    RGB2HSV(r, g, b, &h, &s, &v);
                    HSV2RGB(h, s + satChange, v, &r, &g, &b);
                }
                // Tone follows saturation and so acts on the adjusted colour.
                if (doTone) {
                    r = tone[r];
                    g = tone[g];
                    b = tone[b];
                }
                RGBtoCMYK(r, g, b, tables.table, ink);
                for (int p = 0; p < 4; ++p)
                    planes[p][row + x] = out[p][ink[p]];
                break;
            case 3:
                // Called from ConvertAndScreenWhole, planes[1] to planes[3] are null in this mode.
                planes[0][row + x] = out[3][RGBtoMONO(r, g, b)];
                break;
            // The saturation and tone steps are skipped here, as in mode 3.
            default:  // 4 and 5
                RGBtoMYK(r, g, b, ink);
                for (int p = 0; p < 4; ++p)
                    planes[p][row + x] = out[p][ink[p]];
                break;
            }
        }
    }
}

int32_t Vireomain_Reference(CMS_INPUT_PARAM* input, CMS_SETTINGS* settings, CMS_CALIBRATIONS* calibrations,
                            CMS_OUTPUT_PARAM* output)
{
    // Same checks and output setup as Vireomain; the band is converted as whole planes and then
    // screened, where Vireomain works in strips of eight lines.
    return VireoRun(
        input, settings, calibrations, output,
        [](const CMS_INPUT_PARAM* in, const CMS_SETTINGS* st, const CMS_CALIBRATIONS* cal, CMS_OUTPUT_PARAM* out) {
            return ConvertAndScreenWhole(in, st, cal, out, GDI_sRGB2CMYK_Reference, ScreenPlane_Reference);
        });
}
