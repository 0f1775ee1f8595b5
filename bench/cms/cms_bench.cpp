// Converts page-wide 384-line bands (an A4 line at 600 dpi, about two
// million pixels) the way the colour filter does and prints the throughput,
// one band at a time and four at once.
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "VireoLib.h"

namespace {

constexpr int kWidth = 4960;
constexpr int kLines = 384;

struct Band {
    std::vector<uint8_t> image, curves = std::vector<uint8_t>(1024, 0), buffer;
    CMS_INPUT_PARAM in{};
    CMS_SETTINGS st{};
    CMS_CALIBRATIONS cal{};
    CMS_OUTPUT_PARAM out{};

    Band(bool colour, uint8_t saturation)
    {
        const int bpp = colour ? 3 : 1;
        image.resize(static_cast<size_t>(kWidth) * bpp * kLines);
        for (size_t i = 0; i < image.size(); ++i)
            image[i] = static_cast<uint8_t>(i * 131 / 7 + i / 4093);
        in.structSize = 41;
        in.isGray = colour ? 0 : 1;
        in.colorMode = colour ? 0 : 2;
        in.width = kWidth;
        in.height = kLines;
        in.bytesPerLine = static_cast<uint16_t>(kWidth * bpp);
        in.rgbOrder = 1;
        st.depthExp = 1;
        st.saturationLevel = saturation;
        st.contrastLevel = 0;
        st.lightnessLevel = 0;
        buffer.resize(static_cast<size_t>(kWidth) / 4 * kLines * (colour ? 4 : 1));
    }

    int run()
    {
        in.imageData = image.data();
        cal.HalfToneCurve = curves.data();
        out.structSize = 36;
        out.buffer = buffer.data();
        out.bufferSize = static_cast<uint32_t>(buffer.size());
        out.colorFormat = in.colorMode ? 1 : 0;
        return Vireomain(&in, &st, &cal, &out);
    }
};

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void measure(const char* what, bool colour, uint8_t saturation, int threads)
{
    constexpr int rounds = 3;
    std::vector<Band> bands;
    for (int t = 0; t < threads; ++t)
        bands.emplace_back(colour, saturation);
    auto start = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r) {
        std::vector<std::thread> pool;
        for (Band& b : bands)
            pool.emplace_back([&b] {
                if (b.run() != 0)
                    std::fprintf(stderr, "band failed\n");
            });
        for (auto& t : pool)
            t.join();
    }
    double s = seconds(start);
    double mpix = static_cast<double>(kWidth) * kLines * threads * rounds / 1e6;
    std::printf("%-40s %2d thread(s): %7.1f ms per band round, %6.1f Mpixel/s\n", what, threads,
                s * 1000 / rounds, mpix / s);
}

}  // namespace

int main()
{
    for (int threads : {1, 4}) {
        measure("RGB to CMYK, 2 bits", true, 3, threads);
        measure("RGB to CMYK with saturation, 2 bits", true, 5, threads);
        measure("grey, 2 bits", false, 3, threads);
    }
    return 0;
}
