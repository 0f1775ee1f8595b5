/*
 * Checks the in-place half and quarter turns of byte pages by comparing them with slow reference
 * turns that write into a second buffer. Pages are filled from a seeded generator, copied, turned
 * in place and compared with the reference result for the untouched copy, over a shared list of
 * sizes. Small hand-written pages pin the direction of each turn, and further tests cover refused
 * arguments, failed allocations and the swap helpers that callers need between quarter turns.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "common.h"
#include "prnt.h"

namespace {

std::vector<unsigned char> RandomPage(unsigned w, unsigned h, unsigned seed)
{
    std::mt19937 rng(seed);
    std::vector<unsigned char> page(static_cast<size_t>(w) * h);
    for (auto& b : page)
        b = static_cast<unsigned char>(rng());
    return page;
}

// Quarter turn clockwise written straight from its definition: result row j,
// column k holds source row h-1-k, column j.
std::vector<unsigned char> NaiveRotate90(const std::vector<unsigned char>& src, unsigned w, unsigned h)
{
    std::vector<unsigned char> dst(src.size());
    for (unsigned j = 0; j < w; ++j)
        for (unsigned k = 0; k < h; ++k)
            dst[static_cast<size_t>(j) * h + k] = src[static_cast<size_t>(h - 1 - k) * w + j];
    return dst;
}

// Moves row i, column j to row h-1-i, column w-1-j, which reverses the page as one run of bytes:
// offset 0 goes to w*h-1. Width and height stay as they were.
std::vector<unsigned char> NaiveRotate180(const std::vector<unsigned char>& src, unsigned w, unsigned h)
{
    std::vector<unsigned char> dst(src.size());
    for (unsigned i = 0; i < h; ++i)
        for (unsigned j = 0; j < w; ++j)
            dst[static_cast<size_t>(h - 1 - i) * w + (w - 1 - j)] = src[static_cast<size_t>(i) * w + j];
    return dst;
}

struct Size {
    unsigned w, h;
};

// Odd sizes, sizes around and across the 64-pixel tiles, single rows/columns.
const Size kSizes[] = {{1, 1},   {3, 2},    {2, 3},     {7, 5},   {63, 64}, {64, 64},
                       {65, 63}, {130, 67}, {128, 129}, {1, 200}, {200, 1}, {4736, 3}};

TEST(Rotate180, TurnsATwoByTwoPage)
{
    char page[] = {1, 2, 3, 4};
    ASSERT_EQ(Rotate180(page, 2, 2), 1);
    EXPECT_EQ(std::string(page, 4), std::string("\x04\x03\x02\x01", 4));
}

TEST(Rotate180, MatchesNaiveTurnAndUndoesItself)
{
    for (const Size& s : kSizes) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        const auto orig = RandomPage(s.w, s.h, s.w * 1000 + s.h);
        auto page = orig;
        ASSERT_EQ(Rotate180(reinterpret_cast<char*>(page.data()), s.w, s.h), 1);
        EXPECT_EQ(page, NaiveRotate180(orig, s.w, s.h));
        // The second turn works on the result of the first, so the original must come back.
        ASSERT_EQ(Rotate180(reinterpret_cast<char*>(page.data()), s.w, s.h), 1);
        EXPECT_EQ(page, orig);
    }
}

TEST(Rotate180, RefusesNullAndEmptyPages)
{
    char page[4] = {1, 2, 3, 4};
    EXPECT_EQ(Rotate180(nullptr, 2, 2), 0);
    EXPECT_EQ(Rotate180(page, 0, 2), 0);
    EXPECT_EQ(Rotate180(page, 2, 0), 0);
    // A refused call must leave the page as it was.
    EXPECT_EQ(std::string(page, 4), std::string("\x01\x02\x03\x04", 4));
}

// A page too large for any work buffer: nothing is touched and the failure
// text replaces what was there.
TEST(Rotate180, ReportsAFailedWorkBuffer)
{
    char page[4] = {1, 2, 3, 4};
    std::strcpy(prntLastError, "older message\n");
    // The byte count is 0xFFFFFFFE00000001, which no allocator can supply. Worked out in 32 bits
    // it would wrap to 1 and the allocation could succeed.
    EXPECT_EQ(Rotate180(page, 0xFFFFFFFFu, 0xFFFFFFFFu), 0);
    EXPECT_STREQ(prntLastError, "Rotate180() :: malloc memory Fail. \n");
    EXPECT_EQ(std::string(page, 4), std::string("\x01\x02\x03\x04", 4));
}

TEST(Rotate90, TurnsAThreeByTwoPageClockwise)
{
    unsigned char page[] = {'a', 'b', 'c', 'd', 'e', 'f'};
    ASSERT_EQ(Rotate90(page, 3, 2), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(page), 6), "daebfc");
}

TEST(Rotate90, MatchesNaiveTurnAtEverySize)
{
    for (const Size& s : kSizes) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        const auto orig = RandomPage(s.w, s.h, s.w * 7 + s.h);
        auto page = orig;
        // Without a fourth argument a pixel is one byte.
        ASSERT_EQ(Rotate90(page.data(), s.w, s.h), 1);
        EXPECT_EQ(page, NaiveRotate90(orig, s.w, s.h));
    }
}

// Four quarter turns, exchanging width and height after each as the page loop
// does, give the page back; two give the half turn.
TEST(Rotate90, FourTurnsAreIdentityAndTwoAreAHalfTurn)
{
    for (const Size& s : kSizes) {
        SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
        const auto orig = RandomPage(s.w, s.h, s.w + s.h);
        auto page = orig;
        unsigned w = s.w, h = s.h;
        for (int turn = 1; turn <= 4; ++turn) {
            ASSERT_EQ(Rotate90(page.data(), w, h), 1);
            // The turned page has rows of h bytes, so the next call needs the two sizes exchanged.
            // A 3 x 2 page goes in as (3, 2), then (2, 3), then (3, 2) again.
            SwapUINT(&w, &h);
            // After two exchanges the page has its first width and height again, so the reference
            // can use the original sizes.
            if (turn == 2) {
                EXPECT_EQ(page, NaiveRotate180(orig, s.w, s.h));
            }
        }
        EXPECT_EQ(w, s.w);
        EXPECT_EQ(page, orig);
    }
}

TEST(Rotate90, RefusesNullEmptyAndUnallocatablePages)
{
    unsigned char page[] = {1, 2, 3, 4};
    EXPECT_EQ(Rotate90(nullptr, 2, 2), 0);
    EXPECT_EQ(Rotate90(page, 0, 2), 0);
    EXPECT_EQ(Rotate90(page, 2, 0), 0);
    EXPECT_EQ(Rotate90(page, 0xFFFFFFFFu, 0xFFFFFFFFu), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(page), 4), std::string("\x01\x02\x03\x04", 4));
}

TEST(Swap, ExchangesValues)
{
    unsigned int a = 4736, b = 6780;
    SwapUINT(&a, &b);
    EXPECT_EQ(a, 6780u);
    EXPECT_EQ(b, 4736u);
    // 0xFFFF fills all 16 bits, so a swap that lost the high byte would show.
    unsigned short c = 94, d = 0xFFFF;
    SwapUSHORT(&c, &d);
    EXPECT_EQ(c, 0xFFFF);
    EXPECT_EQ(d, 94);
}

}  // namespace
