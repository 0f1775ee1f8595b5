// Coders running in several threads at once give, each, exactly what one
// coder gives alone: the call keeps all its state to itself.
#include <gtest/gtest.h>

#include <thread>

#include "jbig_oracle.h"

using namespace jbigtest;

TEST(Threads, ConcurrentCallsMatchSingleThreadedOutput)
{
    const std::vector<Bitmap> bitmaps = {text_like(800, 256, 41), random_dots(256, 256, 30, 42),
                                         random_dots(64, 512, 50, 43), blank(512, 256, 0xFF)};
    // The reference outputs are made before the first thread starts, so no other coder can touch
    // them.
    std::vector<Bytes> expected;
    for (const Bitmap& bm : bitmaps)
        expected.push_back(marvek(bm, 64).bytes());

    constexpr int kThreads = 4, kRounds = 3;
    std::vector<std::vector<Bytes>> got(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r)
                for (size_t i = 0; i < bitmaps.size(); ++i) {
                    // The start index is shifted by the thread number, so the threads tend to code
                    // different bitmaps at the same time.
                    const Bitmap& bm = bitmaps[(i + t) % bitmaps.size()];
                    // Each thread appends to its own element of a vector sized beforehand, so no
                    // lock is needed.
                    got[t].push_back(marvek(bm, 64).bytes());
                }
        });
    }
    for (auto& th : threads)
        th.join();
    // Undoes the shift: thread 3's call 5 was i = 1, so bitmap (1 + 3) % 4 = 0.
    for (int t = 0; t < kThreads; ++t)
        for (size_t k = 0; k < got[t].size(); ++k)
            EXPECT_TRUE(got[t][k] == expected[(k % bitmaps.size() + t) % bitmaps.size()])
                << "thread " << t << " call " << k;
}
