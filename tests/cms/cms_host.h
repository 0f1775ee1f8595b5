// Test-side host of the colour library: builds the four records the way the
// colour filter does and loads the built library by path.
#ifndef TESTS_CMS_HOST_H
#define TESTS_CMS_HOST_H

#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "VireoLib.h"

namespace cmstest {

// dlopen handle of the library; closing it discards the installed curves.
class Library {
public:
    Library()
    {
        handle_ = dlopen(VIREOLIB_PATH, RTLD_LAZY);
        if (!handle_)
            throw std::runtime_error(std::string("dlopen: ") + dlerror());
        main_ = reinterpret_cast<VireomainFunc>(dlsym(handle_, "Vireomain"));
        version_ = reinterpret_cast<int32_t (*)()>(dlsym(handle_, "GetCMSDllVersion"));
        if (!main_ || !version_)
            throw std::runtime_error("missing entry point");
    }
    ~Library() { dlclose(handle_); }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    VireomainFunc main() const { return main_; }
    int32_t version() const { return version_(); }

private:
    void* handle_;
    VireomainFunc main_;
    int32_t (*version_)();
};

// A 1024-byte curve block: four curves, C, M, Y, K.
using CurveBlock = std::vector<uint8_t>;

inline CurveBlock zeroBlock()
{
    return CurveBlock(1024, 0);
}

// Every curve the same: f(i) for i in 0..255.
template <class F> CurveBlock uniformBlock(F f)
{
    CurveBlock b(1024);
    for (int p = 0; p < 4; ++p)
        for (int i = 0; i < 256; ++i)
            b[p * 256 + i] = static_cast<uint8_t>(f(i));
    return b;
}

// Curves that print nothing below full ink, or full ink for any ink at all.
inline uint8_t noInk(int i)
{
    return i == 255 ? 255 : 0;
}
inline uint8_t fullInk(int i)
{
    return i == 0 ? 0 : 255;
}

// One call's records with the filter's defaults, owning the band and buffer.
struct Call {
    CMS_INPUT_PARAM input{};
    CMS_SETTINGS settings{};
    CMS_CALIBRATIONS calibrations{};
    CMS_OUTPUT_PARAM output{};
    std::vector<uint8_t> image;
    CurveBlock curves = zeroBlock();
    std::vector<uint8_t> buffer;

    // A colour (mode 0, RGB) or grey (mode 2) band filled with one value per
    // byte, 2-bit output at 600 dpi, the host's settings for unset options.
    Call(bool colour, uint16_t width, uint16_t height, uint8_t fill = 255)
    {
        input.structSize = CMS_INPUT_PARAM_SIZE;
        input.isGray = colour ? 0 : 1;
        input.colorMode = colour ? 0 : 2;
        input.width = width;
        input.height = height;
        input.bytesPerLine = static_cast<uint16_t>(colour ? 3 * width : width);
        input.rgbOrder = 1;
        image.assign(static_cast<size_t>(input.bytesPerLine) * height, fill);
        input.imageSize = static_cast<uint32_t>(image.size());

        settings.structSize = CMS_SETTINGS_SIZE;
        settings.depthExp = 1;
        for (uint8_t* level : {&settings.cyanLevel, &settings.magentaLevel, &settings.yellowLevel, &settings.blackLevel,
                               &settings.contrastLevel, &settings.saturationLevel, &settings.lightnessLevel})
            *level = 0;

        output.structSize = CMS_OUTPUT_PARAM_SIZE;
        output.colorFormat = input.colorMode != 0 ? 1 : 0;
        output.depthExp = 1;
        sizeBuffer();
    }

    // Sizes the buffer for the current records (at most 4 planes of 2 bits).
    void sizeBuffer(size_t extra = 0)
    {
        size_t planes = (input.colorMode == 2 || input.colorMode == 3) ? 1 : 4;
        size_t bpl = static_cast<size_t>(input.width) * (settings.depthExp ? 2 : 1) / 8;
        buffer.assign(planes * bpl * input.height + extra, 0xAA);
        output.bufferSize = static_cast<uint32_t>(buffer.size());
    }

    // Sets pixel (x, y) of an RGB band (in the band's byte order).
    void setRgb(int x, int y, uint8_t r, uint8_t g, uint8_t b)
    {
        uint8_t* p = image.data() + static_cast<size_t>(y) * input.bytesPerLine + 3 * x;
        if (input.rgbOrder == 1)
            p[0] = r, p[1] = g, p[2] = b;
        else
            p[0] = b, p[1] = g, p[2] = r;
    }

    // Points the records at the band, the curves and the buffer.
    void prepare()
    {
        input.imageData = image.data();
        calibrations.HalfToneCurve = curves.data();
        output.buffer = buffer.data();
    }

    int32_t run(VireomainFunc f)
    {
        prepare();
        return f(&input, &settings, &calibrations, &output);
    }

    // Output plane p, as written by the library.
    std::vector<uint8_t> plane(int p) const
    {
        size_t n = static_cast<size_t>(output.bytesPerLine) * input.height;
        return {buffer.begin() + p * n, buffer.begin() + (p + 1) * n};
    }
};

inline bool allBytes(const std::vector<uint8_t>& v, uint8_t b)
{
    for (uint8_t x : v)
        if (x != b)
            return false;
    return true;
}

}  // namespace cmstest

#endif
