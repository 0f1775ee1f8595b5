// Vireomain's checks and steps with the conversion and screening passed in,
// so that the tests can run the reference stages the same way.
#ifndef CMS_VIREO_RUN_H
#define CMS_VIREO_RUN_H

#include <cstdint>

#include "VireoLib.h"
#include "htgdi.h"

typedef void (*CMS_CONVERT_FN)(const CMS_INPUT_PARAM* input, const CMS_SETTINGS* settings,
                               const CMS_CALIBRATIONS* calibrations, uint8_t* planes[4]);

// Converts and screens a checked band into the cleared output; 0, or -10
// when there is no memory for the working buffers.
typedef int32_t (*CMS_PROCESS_FN)(const CMS_INPUT_PARAM* input, const CMS_SETTINGS* settings,
                                  const CMS_CALIBRATIONS* calibrations, CMS_OUTPUT_PARAM* output);

int32_t VireoRun(CMS_INPUT_PARAM* input, CMS_SETTINGS* settings, CMS_CALIBRATIONS* calibrations,
                 CMS_OUTPUT_PARAM* output, CMS_PROCESS_FN process);

// Whole contone planes converted first and screened after, with the stages
// given.
int32_t ConvertAndScreenWhole(const CMS_INPUT_PARAM* input, const CMS_SETTINGS* settings,
                              const CMS_CALIBRATIONS* calibrations, CMS_OUTPUT_PARAM* output, CMS_CONVERT_FN convert,
                              CMS_SCREEN_PLANE_FN screenPlane);

#endif
