// Sends an A4 page at 600 dpi through Prnt_SendPage on each platform, with
// standard output on /dev/null, and codes the same bitmap with JBIG-KIT alone
// for comparison. Counters: coded bytes per page and the code's share of the
// raw bitmap.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

extern "C" {
#include <jbig.h>
}

#include "jbigCompress.h"
#include "prnt.h"

namespace {

constexpr unsigned kWidth = 4736, kHeight = 6780;

// Text-like page: 30 black-ish lines out of every 40, white margins.
std::vector<unsigned char> Page()
{
    // 592 bytes a line, of which the loop below leaves 74 blank on each side.
    const std::size_t row = kWidth / 8;
    std::vector<unsigned char> b(row * kHeight, 0);
    uint32_t x = 1;
    for (unsigned y = 200; y < kHeight - 200; ++y) {
        if (y % 40 >= 30)
            continue;
        for (std::size_t i = row / 8; i < row - row / 8; ++i) {
            // A linear congruential step that wraps at 32 bits; starting from 1, it gives the same
            // page on every call.
            x = x * 1103515245u + 12345u;
            // One bit of x picks the mask: either the whole byte is kept or just its two middle
            // bits, which mixes dense and sparse spots.
            b[y * row + i] = uint8_t((x >> 16) & ((x >> 8) & 1 ? 0xFF : 0x18));
        }
    }
    return b;
}

struct DevNull {
    // Initialised before the constructor body runs, so it holds the real standard output before
    // that is redirected; the destructor puts it back.
    int saved = dup(STDOUT_FILENO);
    DevNull()
    {
        int fd = open("/dev/null", O_WRONLY);
        dup2(fd, STDOUT_FILENO);
        close(fd);
    }
    ~DevNull()
    {
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }
};

void BM_SendPage(benchmark::State& state)
{
    const int platform = int(state.range(0));
    std::vector<unsigned char> page = Page();
    GDI_SEND_PAGE_PARAM p{};
    p.compression = 0x20;
    p.whlImgW = kWidth;
    p.whlImgH = kHeight;
    p.rasImgW = kWidth;
    p.rasImgH = platform == GDI_PLATFORM_C ? 768 : 0;
    p.sendImgBuf = page.data();
    // Lasts until the function returns, so the sent stream is swallowed but the report printed
    // later is not.
    DevNull quiet;
    long coded = 0;
    for (auto _ : state) {
        if (!Prnt_SendPage(&p, platform))
            state.SkipWithError("send failed");
        coded = p.cmpImgBytes;
    }
    // No coded size is reported for platform Z.
    if (platform != GDI_PLATFORM_Z)
        state.counters["coded_bytes"] = double(coded);
    state.counters["raw_bytes"] = double(page.size());
}
BENCHMARK(BM_SendPage)->Arg(GDI_PLATFORM_C)->Arg(GDI_PLATFORM_Z)->Arg(GDI_PLATFORM_M)->Unit(benchmark::kMillisecond);

void Discard(unsigned char*, std::size_t len, void* total)
{
    *static_cast<std::size_t*>(total) += len;
}

void BM_EncoderAlone(benchmark::State& state)
{
    std::vector<unsigned char> page = Page();
    unsigned char* planes[1] = {page.data()};
    std::size_t total = 0;
    for (auto _ : state) {
        // Starts again for each iteration, so the counter shows one page and not the sum.
        total = 0;
        jbg_enc_state s;
        jbg_enc_init(&s, kWidth, kHeight, 1, planes, Discard, &total);
        jbg_enc_layers(&s, 0);
        // The whole page is coded as one image in stripes of 256 lines.
        jbg_enc_options(&s, 0x03, 0x5C, 256, 0, 0);
        jbg_enc_out(&s);
        jbg_enc_free(&s);
    }
    state.counters["coded_bytes"] = double(total);
}
BENCHMARK(BM_EncoderAlone)->Unit(benchmark::kMillisecond);

}  // namespace
