// The keep-alive separator may land between records, never inside one: run a
// long job while keep-alives fire from a fast timer or from another thread,
// and check that the stream is the plain job with only 00 00 pairs added at
// the points where the filter was between calls.
#include <gtest/gtest.h>

#include <sys/time.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "stream_test_util.h"

namespace {

const Bytes kData(3000, 0x5A);

long FakeCoder(void*, PGDI_SEND_PAGE_PARAM, JBIG_BIH*, std::vector<unsigned char>& out, int)
{
    out.insert(out.end(), kData.begin(), kData.end());
    return long(kData.size());
}

// Time between calls, spent in a system call so that a pending signal is
// taken there (also under the thread sanitizer, which defers signals).
void Idle(std::chrono::microseconds d)
{
    if (d.count() > 0)
        std::this_thread::sleep_for(d);
}

// A job of many pages, called as the filter calls it: the flag is raised
// before each call and lowered after it. Returns the output lengths at which
// the filter was between calls.
std::vector<std::size_t> RunJob(int platform, int pages, std::chrono::microseconds idle,
                                const std::function<std::size_t()>& written)
{
    std::vector<std::size_t> gaps;
    std::vector<unsigned char> bitmap(8 * 16, 0);
    GDI_START_DOC_PARAM doc{};
    doc.jobID = 42;
    GDI_START_PAGE_PARAM page{};
    page.paperSize = 1;
    GDI_SEND_PAGE_PARAM send{};
    send.whlImgW = 64;
    send.whlImgH = 16;
    send.sendImgBuf = bitmap.data();
    GDI_END_PAGE_PARAM end{};
    GDI_END_DOC_PARAM endDoc{};
    auto call = [&](const std::function<void()>& f) {
        g_ismiddlepage = 1;
        f();
        std::fflush(stdout);
        g_ismiddlepage = 0;
        gaps.push_back(written());
        Idle(idle);
    };
    call([&] { Prnt_StartDoc(&doc, platform); });
    for (int i = 1; i <= pages; ++i) {
        g_page = i;
        page.pageNum = uint16_t(i);
        call([&] { Prnt_StartPage(&page, platform); });
        call([&] { Prnt_SendPage(&send, platform); });
        call([&] { Prnt_EndPage(&end, platform); });
    }
    call([&] { Prnt_EndDoc(&endDoc, platform); });
    return gaps;
}

// Matches `got` against `plain` with 00 00 pairs allowed only at the gaps;
// returns the number of pairs found, or -1 when bytes appear anywhere else.
long CountKeepAlives(const Bytes& plain, const std::vector<std::size_t>& gaps, const Bytes& got)
{
    std::size_t p = 0, g = 0;
    long pairs = 0;
    for (std::size_t i = 0; i < gaps.size(); ++i) {
        const std::size_t gap = gaps[i];
        const std::size_t len = gap - p;
        if (g + len > got.size() ||
            !std::equal(plain.begin() + long(p), plain.begin() + long(gap), got.begin() + long(g)))
            return -1;
        p = gap;
        g += len;
        // Pairs up to where the next call's bytes start.
        const std::size_t next = i + 1 < gaps.size() ? gaps[i + 1] : plain.size();
        const std::size_t nextLen = std::min<std::size_t>(next - p, 8);
        auto nextStartsAt = [&](std::size_t at) {
            return nextLen > 0 && at + nextLen <= got.size() &&
                   std::equal(plain.begin() + long(p), plain.begin() + long(p + nextLen), got.begin() + long(at));
        };
        while (g + 2 <= got.size() && got[g] == 0 && got[g + 1] == 0 && !nextStartsAt(g)) {
            g += 2;
            ++pairs;
        }
    }
    return p == plain.size() && g == got.size() ? pairs : -1;
}

class KeepAlive : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        ResetStreamState("Marvek Rowan Series");
        gPageCoder = FakeCoder;
    }
    void TearDown() override { ResetStreamState(); }
};

}  // namespace

TEST_P(KeepAlive, FromATimerSignal)
{
    const int platform = GetParam();
    TempFile plainFile;
    std::vector<std::size_t> gaps;
    Bytes plain = CaptureStdout([&] {
        gaps = RunJob(platform, 60, std::chrono::microseconds(0), [] { return std::size_t(lseek(1, 0, SEEK_CUR)); });
    });

    ResetStreamState("Marvek Rowan Series");
    gPageCoder = FakeCoder;
    struct sigaction sa {
    }, old{};
    sa.sa_handler = SendDummyCommand;  // no SA_RESTART: writes see EINTR too
    sigemptyset(&sa.sa_mask);
    sigaction(SIGALRM, &sa, &old);
    // A timer much faster than the pauses between calls starves the pauses
    // themselves (every sleep is cut short before it can end) on an idle
    // machine; twice per pause is enough to land keep-alives in most gaps.
    itimerval fast{{0, 1000}, {0, 1000}}, off{};
    Bytes got = CaptureStdout([&] {
        setitimer(ITIMER_REAL, &fast, nullptr);
        RunJob(platform, 60, std::chrono::microseconds(2000), [] { return std::size_t(0); });
        setitimer(ITIMER_REAL, &off, nullptr);
    });
    sigaction(SIGALRM, &old, nullptr);

    long pairs = CountKeepAlives(plain, gaps, got);
    EXPECT_GT(pairs, 0) << "no keep-alive fired";
    EXPECT_NE(pairs, -1) << "a keep-alive landed inside a record";
}

TEST_P(KeepAlive, FromAnotherThread)
{
    const int platform = GetParam();
    std::vector<std::size_t> gaps;
    Bytes plain = CaptureStdout([&] {
        gaps = RunJob(platform, 60, std::chrono::microseconds(0), [] { return std::size_t(lseek(1, 0, SEEK_CUR)); });
    });

    ResetStreamState("Marvek Rowan Series");
    gPageCoder = FakeCoder;
    std::atomic<bool> stop{false};
    Bytes got = CaptureStdout([&] {
        std::thread keeper([&] {
            while (!stop.load())
                SendDummyCommand();
        });
        RunJob(platform, 60, std::chrono::microseconds(20), [] { return std::size_t(0); });
        stop = true;
        keeper.join();
    });

    long pairs = CountKeepAlives(plain, gaps, got);
    EXPECT_GT(pairs, 0) << "no keep-alive fired";
    EXPECT_NE(pairs, -1) << "a keep-alive landed inside a record";
}

INSTANTIATE_TEST_SUITE_P(Platforms, KeepAlive, ::testing::Values(GDI_PLATFORM_C, GDI_PLATFORM_Z),
                         [](const auto& info) { return info.param == GDI_PLATFORM_C ? "C" : "Z"; });
