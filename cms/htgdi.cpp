// Halftoning with clustered-dot threshold matrices.
#include "htgdi.h"

#include <cstdlib>

#include "clusthresh.h"

namespace {

CMS_SCREEN screenOf(const uint8_t* matrix, const uint16_t dims[3])
{
    return {matrix, dims[0], dims[1], dims[2]};
}

#define SCREEN(name) screenOf(name, name##_dims)

}  // namespace

CMS_SCREEN GDI1getditherthresh(int isColor, int plane, int resolution, int bits, int screenClass)
{
    const CMS_SCREEN none{nullptr, 0, 0, 0};
    if ((resolution != 600 && resolution != 1200) || (bits != 1 && bits != 2))
        return none;
    if (!isColor) {
        if (bits == 1)
            return SCREEN(bi_highLPI_K_cluster_thresh);
        return resolution == 600 ? SCREEN(con2_MedLPI_K_cluster_thresh)
                                 : SCREEN(con2_HighLPI_K_cluster_thresh);
    }
    if (bits == 1) {
        switch (plane) {
        case 0: return SCREEN(bi_highLPI_C_cluster_thresh);
        case 1: return SCREEN(bi_highLPI_M_cluster_thresh);
        case 2: return SCREEN(bi_highLPI_Y_cluster_thresh);
        case 3: return SCREEN(bi_highLPI_K_cluster_thresh);
        default: return none;
        }
    }
    // Two bits: 1200 dpi always takes the high frequency; at 600 dpi the
    // screen class decides, cyan switching over at class 2 or 3, the others
    // at class 2 only.
    const bool high = resolution == 1200 || screenClass == 2 || (plane == 0 && screenClass == 3);
    switch (plane) {
    case 0: return high ? SCREEN(con2_HighLPI_C_cluster_thresh) : SCREEN(con2_MedLPI_C_cluster_thresh);
    case 1: return high ? SCREEN(con2_HighLPI_M_cluster_thresh) : SCREEN(con2_MedLPI_M_cluster_thresh);
    case 2: return high ? SCREEN(con2_HighLPI_Y_cluster_thresh) : SCREEN(con2_MedLPI_Y_cluster_thresh);
    case 3: return high ? SCREEN(con2_HighLPI_K_cluster_thresh) : SCREEN(con2_MedLPI_K_cluster_thresh);
    default: return none;
    }
}

namespace {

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

void ScreenPlane(const uint8_t* contone, int width, int height, int xOffset, int yOffset,
                 const CMS_SCREEN& screen, uint8_t* out, int outBytesPerLine)
{
    if (screen.bits == 1)
        screenPlaneAt<1>(contone, width, height, xOffset, yOffset, screen, out, outBytesPerLine);
    else if (screen.bits == 2)
        screenPlaneAt<2>(contone, width, height, xOffset, yOffset, screen, out, outBytesPerLine);
}

int GDI_ht(const CMS_INPUT_PARAM* input, const CMS_SETTINGS* settings, uint8_t* planes[4],
           CMS_OUTPUT_PARAM* output)
{
    const int mode = input->colorMode;
    output->colorFormat = mode <= 1 ? 0 : mode <= 3 ? 1 : 2;
    const int resolution = settings->resolution == 1 ? 1200 : 600;
    const int bits = settings->depthExp == 0 ? 1 : 2;
    int screenClass = static_cast<int>(input->renderMode);
    if (settings->blackByKOnly == 1 && screenClass == 3)
        screenClass = 0;
    const bool grey = mode == 2 || mode == 3;
    const int count = grey ? 1 : 4;
    const size_t planeBytes = static_cast<size_t>(input->height) * output->bytesPerLine;
    for (int p = 0; p < count; ++p) {
        const CMS_SCREEN screen = GDI1getditherthresh(grey ? 0 : 1, grey ? 3 : p, resolution, bits,
                                                      screenClass);
        // Without a screen the plane stays as cleared: no toner.
        if (screen.width != 0 && screen.height != 0)
            ScreenPlane(planes[p], input->width, input->height, input->xOffset, input->yOffset, screen,
                        output->buffer + p * planeBytes, output->bytesPerLine);
        std::free(planes[p]);
        planes[p] = nullptr;
    }
    return 0;
}
