// Preconditions stop the process naming the condition; a block that cannot
// be allocated ends the call with 0 and never hands on a partial stripe.
#include <gtest/gtest.h>

#include "jbig_oracle.h"
#include "marvekjbig/jbig_qm.h"

using namespace jbigtest;
using namespace marvekjbig;

namespace {

void ignore(unsigned char*, size_t, void*) {}

// A negative width once passed every check and read far past the line.
TEST(PreconditionDeathTest, NegativeWidthIsRefusedWithValidArguments)
{
    unsigned char data[16] = {};
    int ctx = 0;
    for (int32_t width : {-8, -16, INT32_MIN})
        EXPECT_DEATH(marvek_compress(width, 1, 1, data, &ctx, ignore), "marvek_compress.*width > 0") << width;
}

TEST(PreconditionDeathTest, EachViolationIsNamedInOrder)
{
    unsigned char data[16] = {};
    int ctx = 0;
    // Each case breaks its own condition and every later one, so the message
    // must name the first condition in the checking order.
    EXPECT_DEATH(marvek_compress(0, 0, 0, nullptr, nullptr, nullptr), "marvek_compress.*width != 0");
    EXPECT_DEATH(marvek_compress(-8, 0, 0, nullptr, nullptr, nullptr), "marvek_compress.*width > 0");
    EXPECT_DEATH(marvek_compress(12, 0, 0, nullptr, nullptr, nullptr), "marvek_compress.*height != 0");
    EXPECT_DEATH(marvek_compress(12, 1, 0, nullptr, nullptr, nullptr), "marvek_compress.*\\(width & 0b0111\\) == 0");
    EXPECT_DEATH(marvek_compress(8, 1, 0, nullptr, nullptr, nullptr), "marvek_compress.*data != NULL");
    EXPECT_DEATH(marvek_compress(8, 1, 0, data, nullptr, nullptr), "marvek_compress.*data_out_ctx != NULL");
    EXPECT_DEATH(marvek_compress(8, 1, 0, data, &ctx, nullptr), "marvek_compress.*cb != NULL");
    EXPECT_DEATH(marvek_compress(8, 1, 0, data, &ctx, ignore), "marvek_compress.*stripe_lines != 0");
}

// Hands out `budget` blocks, then none; counts what is still held.
struct Budget {
    int budget;
    int live = 0;
    static qm_buf* alloc(void* ctx)
    {
        Budget* b = static_cast<Budget*>(ctx);
        if (b->budget == 0)
            return nullptr;
        --b->budget;
        ++b->live;
        return static_cast<qm_buf*>(::operator new(sizeof(qm_buf)));
    }
    static void release(qm_buf* block, void* ctx)
    {
        --static_cast<Budget*>(ctx)->live;
        ::operator delete(block);
    }
};

Output compress_with_budget(const Bitmap& bm, uint32_t stripe_lines, int budget, int* live)
{
    Budget b{budget};
    const qm_allocator allocator{Budget::alloc, Budget::release, &b};
    Output out;
    out.result = marvek_compress_with(
        static_cast<int32_t>(bm.width), bm.height, stripe_lines, bm.data.data(), &out,
        [](unsigned char* d, size_t len, void* ctx) { static_cast<Output*>(ctx)->blocks.emplace_back(d, d + len); },
        &allocator);
    *live = b.live;
    return out;
}

TEST(AllocationFailure, EndsTheCallKeepingOnlyWholeStripes)
{
    // Three stripes of random dots, each more than two blocks of coded data.
    const Bitmap bm = random_dots(640, 360, 50, 31);
    const Output full = marvek(bm, 120);
    ASSERT_EQ(full.result, 1);
    ASSERT_EQ(full.blocks.size(), 9u) << "the test wants three blocks per stripe";
    struct {
        int budget;
        size_t blocks_delivered;  // whole stripes only
    } cases[] = {
        {0, 0},  // first block of the first stripe
        {1, 0},  // second block, in the middle of the first stripe
        {3, 3},  // first block of the second stripe
        {5, 3},  // last block of the second stripe
        {8, 6},  // in the middle of the last stripe
        {9, 9},  // enough
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.budget);
        int live = -1;
        const Output out = compress_with_budget(bm, 120, c.budget, &live);
        EXPECT_EQ(out.result, c.blocks_delivered == 9 ? 1 : 0);
        EXPECT_EQ(live, 0) << "blocks not freed";
        ASSERT_EQ(out.blocks.size(), c.blocks_delivered);
        for (size_t i = 0; i < out.blocks.size(); ++i)
            EXPECT_TRUE(out.blocks[i] == full.blocks[i]) << i;
    }
}

}  // namespace
