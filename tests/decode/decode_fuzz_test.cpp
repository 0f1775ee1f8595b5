// Mutated streams of every platform and framing: the reader must refuse or
// accept each one without crashing, and never read or allocate past its limits
// (the sanitizer build runs the same cases).
#include <gtest/gtest.h>

#include <random>

#include "gdi_decode.h"
#include "sample_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;
using gdi_sample::Bitmap;

Bitmap small_page(int bpp, unsigned seed)
{
    Bitmap b(48, 300, bpp);
    for (uint32_t y = 0; y < b.height; ++y)
        for (uint32_t x = 0; x < b.width; ++x)
            b.set(x, y, ((x ^ y) + seed) % 5 == 0 ? (1u << bpp) - 1 : 0);
    return b;
}

std::vector<Bytes> seeds()
{
    std::vector<Bytes> out;
    gdi_sample::JobOptions opt;
    opt.keepalive = true;
    opt.manual_pause_after = 1;
    for (int platform : {1, 2, 3}) {
        out.push_back(gdi_sample::mono_job(platform, {small_page(1, 1), small_page(1, 2)}, opt));
        gdi_sample::ColourPage c, blank;
        blank.blank_path = true;
        for (int i = 0; i < 4; ++i) {
            c.planes[i] = small_page(2, i);
            blank.planes[i] = Bitmap(48, 300, 2);
        }
        out.push_back(gdi_sample::colour_job(platform, {c, blank}));
    }
    out.push_back(gdi_sample::mono_job(3, {small_page(2, 3)}));
    return out;
}

// One random change of the kinds that damage streams: flipped bits, bytes set
// to edge values, wide fields overwritten, bytes cut out, inserted or repeated,
// and the stream cut short.
void mutate(Bytes& b, std::mt19937& rng)
{
    auto pick = [&](size_t n) { return n ? std::uniform_int_distribution<size_t>(0, n - 1)(rng) : 0; };
    if (b.empty()) {
        b.push_back(uint8_t(rng()));
        return;
    }
    static const uint8_t edges[] = {0x00, 0x01, 0x0B, 0x3F, 0x7F, 0x80, 0xFF, 0x02, 0x5A};
    switch (rng() % 7) {
    case 0:
        b[pick(b.size())] ^= uint8_t(1u << (rng() % 8));
        break;
    case 1:
        b[pick(b.size())] = edges[rng() % sizeof edges];
        break;
    case 2: {
        size_t at = pick(b.size());
        uint32_t v = rng() % 2 ? 0xFFFFFFFFu : uint32_t(rng());
        for (size_t i = 0; i < 4 && at + i < b.size(); ++i)
            b[at + i] = uint8_t(v >> (8 * i));
        break;
    }
    case 3: {
        size_t at = pick(b.size());
        b.erase(b.begin() + at, b.begin() + std::min(b.size(), at + 1 + pick(16)));
        break;
    }
    case 4:
        b.insert(b.begin() + pick(b.size() + 1), 1 + pick(8), uint8_t(rng()));
        break;
    case 5: {
        size_t at = pick(b.size()), n = std::min(b.size() - at, 1 + pick(64));
        Bytes chunk(b.begin() + at, b.begin() + at + n);
        b.insert(b.begin() + pick(b.size() + 1), chunk.begin(), chunk.end());
        break;
    }
    default:
        b.resize(pick(b.size()));
        break;
    }
}

TEST(DecodeFuzz, MutatedStreamsNeverCrash)
{
    const std::vector<Bytes> base = seeds();
    gdi_decode::Options opt;
    opt.max_page_bytes = 4u << 20;  // what a mutated size field may make us allocate
    std::mt19937 rng(20241216);
    int refused = 0, accepted = 0;
    for (int i = 0; i < 3000; ++i) {
        Bytes s = base[i % base.size()];
        int changes = 1 + int(rng() % 3);
        for (int k = 0; k < changes; ++k)
            mutate(s, rng);
        gdi_decode::Result r = gdi_decode::decode(s, opt);
        if (r.ok) {
            ++accepted;
            ASSERT_FALSE(r.pages.empty());
            for (const auto& p : r.pages) {
                ASSERT_GT(p.width, 0u);
                ASSERT_EQ(p.planes[gdi_decode::PLANE_K].size(), p.stride * p.height);
            }
        } else {
            ++refused;
            ASSERT_LE(r.error_offset, s.size()) << r.error;
            ASSERT_FALSE(r.error.empty());
        }
    }
    // Nearly every damage must be noticed; a few land where nothing checks
    // them (inside JBIG data, in free-valued fields).
    EXPECT_GT(refused, 2000);
    std::printf("%d refused, %d accepted\n", refused, accepted);
}

TEST(DecodeFuzz, RandomBytesAndEveryPrefix)
{
    std::mt19937 rng(7);
    for (int i = 0; i < 500; ++i) {
        Bytes s(rng() % 256);
        for (auto& b : s)
            b = uint8_t(rng());
        EXPECT_FALSE(gdi_decode::decode(s).ok);
    }
    for (const Bytes& s : seeds()) {
        ASSERT_TRUE(gdi_decode::decode(s).ok);
        for (size_t n = 0; n < s.size(); n += 1 + n / 16)
            EXPECT_FALSE(gdi_decode::decode(std::span<const uint8_t>(s.data(), n)).ok) << n;
    }
}

}  // namespace
