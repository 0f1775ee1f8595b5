// The straightforward per-pixel paths of the library, for the tests that
// check the fast paths byte for byte against them.
#ifndef CMS_REFERENCE_H
#define CMS_REFERENCE_H

#include <cstdint>

#include "VireoLib.h"
#include "htgdi.h"

void GDI_sRGB2CMYK_Reference(const CMS_INPUT_PARAM* input, const CMS_SETTINGS* settings,
                             const CMS_CALIBRATIONS* calibrations, uint8_t* planes[4]);
void ScreenPlane_Reference(const uint8_t* contone, int width, int height, int xOffset, int yOffset,
                           const CMS_SCREEN& screen, uint8_t* out, int outBytesPerLine);

// Vireomain with the reference conversion and screening.
int32_t Vireomain_Reference(CMS_INPUT_PARAM* input, CMS_SETTINGS* settings, CMS_CALIBRATIONS* calibrations,
                            CMS_OUTPUT_PARAM* output);

#endif
