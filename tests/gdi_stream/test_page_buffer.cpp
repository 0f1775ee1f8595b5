// The buffers the raster filters keep from page to page.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>

#include "page_buffer.h"

namespace {

constexpr size_t kMB = size_t(1) << 20;

TEST(PageBuffer, LargeBuffersStartOnAHugePageAndAreWhollyUsable)
{
    // None of these sizes is a multiple of 2 MiB, and the last is not even a whole number of 4 KiB
    // pages, so both ends of the block get tested.
    for (size_t n : {kMB + 1, 3 * kMB, 7 * kMB + 4095}) {
        PageBuffer b;
        unsigned char* p = b.Get(n);
        ASSERT_NE(p, nullptr) << n;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % (2 * kMB), 0u) << n;
        ASSERT_GE(b.size, n);
        // A mapping cut short by the trimming would fault here.
        std::memset(p, 0xA5, b.size);
        EXPECT_EQ(p[b.size - 1], 0xA5) << n;
    }
}

TEST(PageBuffer, KeepsItsMemoryUntilAskedForMore)
{
    PageBuffer b;
    // A request for zero bytes must still give a usable pointer, not null.
    ASSERT_NE(b.Get(0), nullptr);
    unsigned char* p = b.Get(3 * kMB);
    ASSERT_NE(p, nullptr);
    p[3 * kMB - 1] = 7;
    EXPECT_EQ(b.Get(kMB), p);
    EXPECT_EQ(b.Get(3 * kMB), p);
    EXPECT_EQ(p[3 * kMB - 1], 7);

    // One byte more than the real capacity, which may exceed the size asked for, forces a new
    // allocation.
    unsigned char* q = b.Get(b.size + 1);
    ASSERT_NE(q, nullptr);
    q[b.size - 1] = 1;

    PageBuffer moved = std::move(b);
    EXPECT_EQ(moved.data, q);
    // The source must give up its pointer, or two objects would hold the same memory.
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(b.size, 0u);
}

}  // namespace
