// Megapixels per second for the page utilities on a full A4 page (platform Z
// image size, 4736 x 6780); a page per second needs about 32 MP/s.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "common.h"
#include "prnt.h"

namespace {

// Times halftoning and page rotation on a synthetic grey page. Each benchmark builds its page
// before the timed loop, so filling it is not measured, and calls Pixels after the loop, when the
// iteration count is final.
constexpr unsigned kW = 4736, kH = 6780;

std::vector<unsigned char> GreyPage()
{
    std::vector<unsigned char> page(static_cast<size_t>(kW) * kH);
    // Steps of 8 x 8 pixels brighten along both axes; the sum reaches 847 + 591 = 1438, so the
    // mask makes the ramp wrap at 256.
    for (unsigned r = 0; r < kH; ++r)
        for (unsigned c = 0; c < kW; ++c)
            page[static_cast<size_t>(r) * kW + c] = static_cast<unsigned char>((r / 8 + c / 8) & 0xFF);
    return page;
}

void Pixels(benchmark::State& state)
{
    state.counters["MP/s"] =
        benchmark::Counter(double(kW) * kH * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

void BM_Halftone(benchmark::State& state, int platform, int dpi1200, const char* model)
{
    std::snprintf(gPPDFile, sizeof gPPDFile, "%s", model);
    auto page = GreyPage();
    // A quarter byte per pixel, 8,027,520 bytes, is room for 2 bits per pixel.
    std::vector<unsigned char> out(static_cast<size_t>(kW) * kH / 4);
    // One DEBUG line per page goes to standard error; keep it off the screen.
    std::fflush(stderr);
    const int saved = dup(2);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    for (auto _ : state) {
        HalftoneDither(page.data(), kW, kH, out.data(), kW, 0, dpi1200, platform);
        benchmark::DoNotOptimize(out.data());
    }
    // Flush while descriptor 2 still points at /dev/null; after the restore, buffered text would
    // reach the screen.
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    close(null);
    Pixels(state);
}
BENCHMARK_CAPTURE(BM_Halftone, platformZ, 2, 0, "Marvek Rowan Series")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Halftone, platformZ_laurel, 2, 0, "Marvek Laurel Series")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Halftone, platformM_2bit, 3, 1, "Marvek Acacia Series")->Unit(benchmark::kMillisecond);

void BM_Rotate90(benchmark::State& state)
{
    auto page = GreyPage();
    unsigned w = kW, h = kH;
    for (auto _ : state) {
        Rotate90(page.data(), w, h);
        // Each pass turns the previous result, so the sides trade places: 4736 x 6780, then 6780 x
        // 4736. The pixel count stays the same, which keeps the rate in Pixels right.
        SwapUINT(&w, &h);
    }
    Pixels(state);
}
BENCHMARK(BM_Rotate90)->Unit(benchmark::kMillisecond);

void BM_Rotate180(benchmark::State& state)
{
    auto page = GreyPage();
    for (auto _ : state)
        Rotate180(reinterpret_cast<char*>(page.data()), kW, kH);
    Pixels(state);
}
BENCHMARK(BM_Rotate180)->Unit(benchmark::kMillisecond);

}  // namespace
