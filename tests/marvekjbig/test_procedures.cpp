// The T.82 encoder procedures one decision at a time: register for register
// against JBIG-KIT's arithmetic coder, and as an independent model of the
// two-line template that marvek_compress's faster line coder must match.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

extern "C" {
#include <jbig_ar.h>
}

#include "jbig_oracle.h"
#include "marvekjbig/jbig_qm.h"

using namespace jbigtest;
using namespace marvekjbig;

namespace {

Bytes chain_bytes(const qm_buf* first)
{
    Bytes out;
    for (const qm_buf* b = first; b; b = b->next)
        out.insert(out.end(), b->d, b->d + b->len);
    return out;
}

size_t chain_blocks(const qm_buf* first)
{
    size_t n = 0;
    for (const qm_buf* b = first; b; b = b->next)
        ++n;
    return n;
}

void collect_byte(int byte, void* ctx)
{
    static_cast<Bytes*>(ctx)->push_back(static_cast<uint8_t>(byte));
}

// Both coders side by side.
struct Pair {
    qm_enc_state s;
    jbg_arenc_state e;
    Bytes kit;

    Pair()
    {
        qm_reset_statistics(&s);
        EXPECT_TRUE(qm_start_stripe(&s, &qm_malloc_allocator));
        arith_encode_init(&e, 0);
        e.byte_out = collect_byte;
        e.file = &kit;
    }
    ~Pair() { buff_free(s.first, &qm_malloc_allocator); }

    void code(int cx, int pix)
    {
        ENCODE(&s, cx, pix);
        arith_encode(&e, cx, pix);
    }
    void finish()
    {
        CLEARBITS(&s);
        FINALWRITES(&s);
        arith_encode_flush(&e);
    }
    // Registers and statistics agree (libjbig keeps the MPS in bit 7 of st).
    ::testing::AssertionResult same_state(int cx) const
    {
        if (s.a != e.a || s.c != e.c || s.sc != e.sc || s.ct != e.ct || s.buffer != e.buffer)
            return ::testing::AssertionFailure()
                   << std::hex << "A " << s.a << "/" << e.a << " C " << s.c << "/" << e.c << std::dec << " SC " << s.sc
                   << "/" << e.sc << " CT " << s.ct << "/" << e.ct << " BUFFER " << s.buffer << "/" << e.buffer;
        if ((s.st[cx] | s.mps[cx] << 7) != e.st[cx])
            return ::testing::AssertionFailure() << "statistics of context " << cx;
        return ::testing::AssertionSuccess();
    }
};

TEST(Procedures, EveryDecisionMatchesJbigKitsCoder)
{
    // Skewed sources in a few contexts: long MPS runs, LPS bursts, MPS
    // exchanges and carries, over several thousand output bytes.
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(seed);
        Pair p;
        std::mt19937 rng(seed);
        for (int i = 0; i < 200000; ++i) {
            const int cx = static_cast<int>(rng() % 6) * 170;
            const uint32_t skew = 1 + cx / 170 * 12;  // percent of ones
            const int pix = rng() % 100 < skew ? 1 : 0;
            p.code(cx, pix);
            ASSERT_TRUE(p.same_state(cx)) << "decision " << i;
        }
        p.finish();
        ASSERT_GT(p.kit.size(), 4096u);
        EXPECT_TRUE(chain_bytes(p.s.first) == p.kit);
    }
}

// What FLUSH must leave: the coded bytes without trailing zeros, the STUFF
// of a final 0xFF put back, then ESC SDNORM.
Bytes flushed(Bytes coded)
{
    while (!coded.empty() && coded.back() == 0)
        coded.pop_back();
    if (!coded.empty() && coded.back() == 0xFF)
        coded.push_back(0x00);
    coded.insert(coded.end(), {0xFF, 0x02});
    return coded;
}

TEST(Procedures, FlushDropsTrailingZerosAndRestuffsAFinalEsc)
{
    // Short random streams; some of them end in 0xFF once the zeros are gone.
    int ending_in_esc = 0;
    for (uint32_t seed = 1; seed <= 3000; ++seed) {
        Pair p;
        std::mt19937 rng(seed);
        const int n = 20 + static_cast<int>(rng() % 200);
        for (int i = 0; i < n; ++i)
            p.code(static_cast<int>(rng() % 4), rng() % 3 == 0);
        p.finish();
        FLUSH(&p.s);
        const Bytes expected = flushed(p.kit);
        ASSERT_EQ(chain_bytes(p.s.first), expected) << "seed " << seed;
        if (expected.size() >= 4 && expected.end()[-4] == 0xFF)
            ++ending_in_esc;
    }
    EXPECT_GT(ending_in_esc, 0) << "no stream ended in 0xFF: the case is not covered";
}

TEST(Procedures, TrailingZerosGoEvenWhenTheyFillSeveralBlocks)
{
    // A few random decisions, then MPS decisions in a fast-adapting state that
    // never exchange: C only shifts, and thousands of zero bytes follow.
    Pair p;
    std::mt19937 rng(11);
    for (int i = 0; i < 500; ++i)
        p.code(3, rng() & 1);
    for (int i = 0; i < 400000; ++i) {
        p.s.st[5] = 1;  // LSZ 0x2586: A - LSZ stays above LSZ
        p.e.st[5] = 1;
        p.code(5, 0);
    }
    p.finish();
    ASSERT_GE(chain_blocks(p.s.first), 3u);
    FLUSH(&p.s);
    const Bytes expected = flushed(p.kit);
    ASSERT_LT(expected.size(), 4096u);
    EXPECT_EQ(chain_bytes(p.s.first), expected);
}

// The template written out dot by dot, coded through ENCODE.  Counts carries
// that reach bytes held back as 0xFF.
struct Reference {
    Bytes bytes;
    int carries_into_held = 0;
};

Reference reference_code(const Bitmap& bm, uint32_t stripe_lines)
{
    Reference r;
    qm_enc_state s;
    qm_reset_statistics(&s);
    int ltp_old = 0;
    auto encode = [&](int cx, int pix) {
        const int32_t sc = s.sc;
        const int16_t buffer = s.buffer;
        const qm_buf* block = s.last;
        const int16_t len = block->len;
        ENCODE(&s, cx, pix);
        if (sc > 0 && buffer >= 0 && (block != s.last || block->len != len)) {
            // Without a carry the held byte goes out unchanged; with one, plus one.
            const uint8_t written = len < QM_BLOCK_SIZE ? block->d[len] : block->next->d[0];
            if (written == ((buffer + 1) & 0xFF))
                ++r.carries_into_held;
        }
    };
    for (uint32_t y0 = 0; y0 < bm.height; y0 += stripe_lines) {
        EXPECT_TRUE(qm_start_stripe(&s, &qm_malloc_allocator));
        for (uint32_t y = y0; y < bm.height && y < y0 + stripe_lines; ++y) {
            bool ltp = true;
            for (uint32_t x = 0; x < bm.width; ++x)
                ltp = ltp && bm.dot(x, y) == bm.dot(x, long(y) - 1);
            encode(QM_CX_TPB, ltp == (ltp_old != 0));
            ltp_old = ltp;
            if (ltp)
                continue;
            for (long x = 0; x < long(bm.width); ++x) {
                int cx = 0;
                for (long dx = -3; dx <= 2; ++dx)
                    cx = cx << 1 | bm.dot(x + dx, long(y) - 1);
                for (long dx = -4; dx <= -1; ++dx)
                    cx = cx << 1 | bm.dot(x + dx, y);
                encode(cx, bm.dot(x, y));
            }
        }
        qm_end_stripe(&s);
        const Bytes stripe = chain_bytes(s.first);
        r.bytes.insert(r.bytes.end(), stripe.begin(), stripe.end());
        buff_free(s.first, &qm_malloc_allocator);
    }
    return r;
}

// Lines of white, black and mixed stretches from one byte to a few dozen,
// each line a variation of the one above, so that runs of one colour start
// and stop at every alignment against the line above, at the line ends too.
Bitmap stretches(uint32_t width, uint32_t height, uint32_t seed)
{
    Bitmap bm = blank(width, height);
    std::mt19937 rng(seed);
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* line = bm.line(y);
        if (y > 0 && rng() % 3 != 0)
            std::copy(bm.line(y - 1), bm.line(y - 1) + bm.bpl(), line);
        for (size_t x = rng() % 4; x < bm.bpl();) {
            const size_t len = std::min<size_t>(1 + rng() % 40, bm.bpl() - x);
            const unsigned kind = rng() % 4;
            for (size_t i = x; i < x + len; ++i)
                line[i] = kind == 0 ? 0x00 : kind == 1 ? 0xFF : kind == 2 ? line[i] : static_cast<uint8_t>(rng());
            x += len + rng() % 8;
        }
    }
    return bm;
}

TEST(Procedures, LineCoderMatchesTheDotByDotTemplate)
{
    struct {
        const char* name;
        Bitmap bm;
        uint32_t stripe_lines;
    } cases[] = {
        {"text", text_like(320, 120, 21), 50},
        {"random", random_dots(72, 80, 40, 22), 30},
        {"one_byte_wide", random_dots(8, 64, 50, 23), 64},
        {"sparse", random_dots(400, 60, 2, 24), 60},
        {"solid_black_runs", blank(256, 30, 0xFF), 10},
        {"stretches", stretches(1200, 90, 25), 40},
        {"stretches_narrow", stretches(136, 200, 26), 200},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Edit the bitmap so that black and white runs meet mid-line.
        for (uint32_t y = 5; y < c.bm.height; y += 7)
            c.bm.line(y)[c.bm.bpl() / 2] ^= 0x5A;
        EXPECT_TRUE(marvek(c.bm, c.stripe_lines).bytes() == reference_code(c.bm, c.stripe_lines).bytes);
    }
}

TEST(Procedures, CarryBitmapCarriesIntoHeldBackBytes)
{
    // The "carries" bitmap of the round-trip table must really exercise the
    // carry into held-back 0xFF bytes, and the line coder must agree there.
    const Bitmap bm = random_dots(128, 256, 25, 16);
    const Reference r = reference_code(bm, 256);
    EXPECT_GT(r.carries_into_held, 0);
    EXPECT_TRUE(marvek(bm, 256).bytes() == r.bytes);
}

}  // namespace
