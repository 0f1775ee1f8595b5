// Entry point of the colour-management library: checks the host's records,
// sizes and clears the output, converts the band and screens it.
#include "VireoLib.h"

#include <cstdlib>
#include <cstring>

#include "csgdi.h"
#include "htgdi.h"
#include "vireo_run.h"

#define CMS_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr uint16_t kMaxXOffset = 5153;
constexpr uint16_t kMaxYOffset = 8513;

}  // namespace

CMS_EXPORT int32_t GetCMSDllVersion(void)
{
    return CMS_DLL_VERSION;
}

int32_t VireoRun(CMS_INPUT_PARAM* input, CMS_SETTINGS* settings, CMS_CALIBRATIONS* calibrations,
                 CMS_OUTPUT_PARAM* output, CMS_PROCESS_FN process)
{
    if (!input || !input->imageData || !settings || !calibrations || !calibrations->HalfToneCurve || !output)
        return CMS_ERR_NO_BUFFER;
    if (input->xOffset >= kMaxXOffset || input->yOffset >= kMaxYOffset)
        return CMS_ERR_OFFSET;
    if (input->width == 0 || input->width % 8 != 0)
        return CMS_ERR_WIDTH;
    if (input->height == 0)
        return CMS_ERR_HEIGHT;
    // The band has to fit the page coordinates the screens are anchored to.
    if (input->xOffset + input->width > 0xFFFF || input->yOffset + input->height > 0xFFFF)
        return CMS_ERR_OFFSET;
    const uint8_t mode = input->colorMode;
    if (input->isGray == 0) {
        if (mode == 1 || mode == 2) {
            input->isGray = 0;
            input->colorMode = 0;
            return CMS_ERR_COLOR_MODE;
        }
        if (mode >= 6)
            return CMS_ERR_COLOR_MODE;
    } else if (input->isGray == 1) {
        if (mode != 1 && mode != 2) {
            input->isGray = 0;
            input->colorMode = 0;
            return CMS_ERR_COLOR_MODE;
        }
    } else {
        return CMS_ERR_IS_GRAY;
    }
    if (input->rgbOrder >= 2)
        return CMS_ERR_RGB_ORDER;
    if (input->renderMode >= 4)
        return CMS_ERR_RENDER_MODE;
    if (input->bytesPerLine == 0)
        return CMS_ERR_LINE_BYTES;
    // Every line read has to lie inside the caller's image: a line stride
    // shorter than a line of pixels, or an image shorter than the band,
    // would send the conversion past its end.
    const uint32_t lineBytes = static_cast<uint32_t>(input->width) * (input->isGray ? 1u : 3u);
    if (input->bytesPerLine < lineBytes)
        return CMS_ERR_LINE_BYTES;
    // imageSize 0 is "not given", as a caller may leave it: then the image is
    // taken to hold bytesPerLine x height bytes, as the interface says.
    const uint64_t bandBytes = static_cast<uint64_t>(input->height - 1) * input->bytesPerLine + lineBytes;
    const uint64_t imageBytes =
        input->imageSize ? input->imageSize : static_cast<uint64_t>(input->bytesPerLine) * input->height;
    if (imageBytes < bandBytes)
        return CMS_ERR_LINE_BYTES;
    // Only 1 and 2 bits per pixel have screens.
    if (settings->depthExp >= 2)
        return CMS_ERR_DEPTH;

    output->structSize = CMS_OUTPUT_PARAM_SIZE;
    const uint32_t paddedWidth = (static_cast<uint32_t>(input->width) + 7) / 8 * 8;
    const uint32_t bytesPerLine = paddedWidth * (1u << settings->depthExp) / 8;
    output->bytesPerLine = static_cast<uint16_t>(bytesPerLine);
    const bool grey = mode == 2 || mode == 3;
    const int planeCount = grey ? 1 : 4;
    // At most 65535 lines of 16384 bytes in four planes: just fits 32 bits.
    const uint64_t required = static_cast<uint64_t>(input->height) * bytesPerLine * planeCount;
    if (output->bufferSize < required) {
        output->bufferSize = static_cast<uint32_t>(required);
        return CMS_ERR_BUFFER_SIZE;
    }
    if (!output->buffer) {
        output->bufferSize = static_cast<uint32_t>(required);
        return CMS_ERR_NO_BUFFER;
    }
    std::memset(output->buffer, 0, output->bufferSize);
    if (output->colorFormat >= 4)
        return CMS_ERR_COLOR_FORMAT;
    output->xOffset = input->xOffset;
    output->yOffset = input->yOffset;
    output->width = input->width;
    output->height = input->height;
    output->depthExp = settings->depthExp;

    return process(input, settings, calibrations, output);
}

int32_t ConvertAndScreenWhole(const CMS_INPUT_PARAM* input, const CMS_SETTINGS* settings,
                              const CMS_CALIBRATIONS* calibrations, CMS_OUTPUT_PARAM* output, CMS_CONVERT_FN convert,
                              CMS_SCREEN_PLANE_FN screenPlane)
{
    const int mode = input->colorMode;
    const int planeCount = (mode == 2 || mode == 3) ? 1 : 4;
    const size_t paddedWidth = (static_cast<size_t>(input->width) + 7) / 8 * 8;
    uint8_t* planes[4] = {nullptr, nullptr, nullptr, nullptr};
    const size_t planeBytes = paddedWidth * input->height;
    for (int p = 0; p < planeCount; ++p) {
        planes[p] = static_cast<uint8_t*>(std::malloc(planeBytes));
        if (!planes[p]) {
            for (int q = 0; q < p; ++q)
                std::free(planes[q]);
            return CMS_ERR_BUFFER_SIZE;
        }
    }
    convert(input, settings, calibrations, planes);
    return GDI_ht(input, settings, planes, output, screenPlane);
}

namespace {

// Lines converted and screened at a time: the contone lines of a strip stay
// in the cache between the two steps instead of going through memory.
constexpr int kStripLines = 8;

// The band strip by strip: the same conversion and screens as converting
// whole planes and then screening them.
int32_t convertAndScreenStrips(const CMS_INPUT_PARAM* input, const CMS_SETTINGS* settings,
                               const CMS_CALIBRATIONS* calibrations, CMS_OUTPUT_PARAM* output)
{
    const int mode = input->colorMode;
    const bool grey = mode == 2 || mode == 3;
    const int planeCount = grey ? 1 : 4;
    const size_t stride = (static_cast<size_t>(input->width) + 7) / 8 * 8;
    const int resolution = settings->resolution == 1 ? 1200 : 600;
    const int bits = settings->depthExp == 0 ? 1 : 2;
    int screenClass = static_cast<int>(input->renderMode);
    if (settings->blackByKOnly == 1 && screenClass == 3)
        screenClass = 0;

    // All working memory first: a call without it changes nothing, not
    // even the installed curves.
    CMS_SCREEN screens[4] = {};
    size_t rowBytes[4] = {0, 0, 0, 0};
    size_t total = stride * kStripLines * planeCount;
    for (int p = 0; p < planeCount; ++p) {
        screens[p] = GDI1getditherthresh(grey ? 0 : 1, grey ? 3 : p, resolution, bits, screenClass);
        // Without a screen the plane stays as cleared: no toner.
        if (screens[p].width != 0 && screens[p].height != 0)
            rowBytes[p] = ScreenRowsBytes(screens[p]);
        total += rowBytes[p];
    }
    uint8_t* memory = static_cast<uint8_t*>(std::malloc(total));
    if (!memory)
        return CMS_ERR_BUFFER_SIZE;
    uint8_t* strip = memory;

    CMS_CONVERTER conv;
    PrepareConversion(input, settings, calibrations, &conv);
    CMS_SCREEN_ROWS rows[4] = {};
    uint8_t* next = memory + stride * kStripLines * planeCount;
    for (int p = 0; p < planeCount; ++p)
        if (rowBytes[p]) {
            FillScreenRows(screens[p], conv.inksDirect ? conv.threshold[p] : nullptr, next, &rows[p]);
            next += rowBytes[p];
        }
    output->colorFormat = mode <= 1 ? 0 : mode <= 3 ? 1 : 2;
    uint8_t* const planes[4] = {strip, strip + stride * kStripLines * (planeCount > 1),
                                strip + 2 * stride * kStripLines * (planeCount > 1),
                                strip + 3 * stride * kStripLines * (planeCount > 1)};
    const size_t planeBytes = static_cast<size_t>(input->height) * output->bytesPerLine;
    for (int y0 = 0; y0 < input->height; y0 += kStripLines) {
        const int lines = input->height - y0 < kStripLines ? input->height - y0 : kStripLines;
        ConvertLines(&conv, input, y0, lines, planes, stride);
        for (int p = 0; p < planeCount; ++p)
            if (rowBytes[p])
                ScreenLines(rows[p], planes[p], stride, input->width, y0, lines, input->xOffset, input->yOffset,
                            output->buffer + p * planeBytes + static_cast<size_t>(y0) * output->bytesPerLine,
                            output->bytesPerLine);
    }
    std::free(memory);
    return CMS_OK;
}

}  // namespace

CMS_EXPORT int32_t Vireomain(CMS_INPUT_PARAM* input, CMS_SETTINGS* settings, CMS_CALIBRATIONS* calibrations,
                             CMS_OUTPUT_PARAM* output)
{
    return VireoRun(input, settings, calibrations, output, convertAndScreenStrips);
}
