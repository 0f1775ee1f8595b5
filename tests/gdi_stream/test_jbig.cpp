// Page compression: what the coder produces must decode, with JBIG-KIT's own
// decoder, to the page that went in; bands, headers and checksums per platform.
#include <gtest/gtest.h>

extern "C" {
#include <jbig.h>
}

#include "stream_test_util.h"

namespace {

// The defaults mark a decode that failed: width, height and image are filled in after a complete
// decode, so a caller must look at status first.
struct Decoded {
    int status = -1;
    unsigned long width = 0, height = 0;
    Bytes image;
};

// Feeds one complete image to JBIG-KIT in a single call and copies the result out of the decoder.
Decoded Decode(const uint8_t* bie, std::size_t len)
{
    Decoded d;
    jbg_dec_state s;
    jbg_dec_init(&s);
    std::size_t used = 0;
    d.status = jbg_dec_in(&s, const_cast<unsigned char*>(bie), len, &used);
    if (d.status == JBG_EOK) {
        d.width = jbg_dec_getwidth(&s);
        d.height = jbg_dec_getheight(&s);
        // The pixels belong to the decoder and go away with jbg_dec_free, so they are copied into
        // d.image before the free below.
        const unsigned char* img = jbg_dec_getimage(&s, 0);
        d.image.assign(img, img + jbg_dec_getsize(&s));
    }
    jbg_dec_free(&s);
    return d;
}

// A page that looks printed: white margins and gaps, dense text-like runs.
Bytes Page(unsigned width, unsigned height, uint32_t seed = 1)
{
    const std::size_t row = (width + 7) / 8;
    Bytes b(row * height, 0);
    uint32_t x = seed;
    for (unsigned y = 0; y < height; ++y) {
        // Rows 30 to 39 of each group of 40 stay zero, which gives the coder blank stretches
        // between the lines of "text".
        if (y % 40 >= 30)
            continue;  // white line gaps
        // An eighth of the row is left white on both sides. A 640-pixel row has 80 bytes, so bytes
        // 10 to 69 are filled; rows under 8 bytes get no margin.
        for (std::size_t i = row / 8; i < row - row / 8; ++i) {
            x = x * 1103515245u + 12345u;
            // One bit of the generator picks a dense byte or one limited to the two middle bits.
            // The same seed gives the same page, so a failure can be repeated.
            b[y * row + i] = uint8_t((x >> 16) & ((x >> 8) & 1 ? 0xFF : 0x18));
        }
    }
    // At width 77 a row takes 10 bytes and the last holds 5 pixels: 0xFF << 3 gives 0xF8, which
    // keeps those 5 and clears the 3 padding bits. The round trip compares whole bytes, padding
    // included.
    if (width % 8)  // padding bits stay white
        for (unsigned y = 0; y < height; ++y)
            b[y * row + row - 1] &= uint8_t(0xFF << (8 - width % 8));
    return b;
}

// Plain byte sum, not reduced; callers take it modulo 256 themselves.
unsigned Sum(const uint8_t* p, std::size_t n)
{
    unsigned s = 0;
    for (std::size_t i = 0; i < n; ++i)
        s += p[i];
    return s;
}

// Sum of the bytes of UEL_C, 670 in all or 0x9E modulo 256. The expected page checksums below add
// it to the sum of the coded data.
const unsigned kUelSum = 0x1B + 0xFF + '-' + '1' + '2' + '3' + '4' + '5' + 'X';

// The result points into bitmap without copying it, so the bitmap must outlive the parameters and
// must not be resized while they are in use.
GDI_SEND_PAGE_PARAM SendParam(Bytes& bitmap, unsigned w, unsigned h, uint64_t rasH = 768)
{
    GDI_SEND_PAGE_PARAM p{};
    p.compression = 0x20;
    p.whlImgW = uint16_t(w);
    p.whlImgH = uint16_t(h);
    p.rasImgW = uint16_t(w);
    p.rasImgH = rasH;
    p.sendImgBuf = bitmap.data();
    return p;
}

// Builds the value byte by byte, so p needs no alignment and the host's byte order plays no part.
// The cast comes before the shift to keep a high top byte out of signed overflow.
uint32_t Le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint32_t Be32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

// The checksum is a global that page coding writes, so it is cleared before a test starts.
class Jbig : public ::testing::Test {
protected:
    void SetUp() override { ResetStreamState(); }
};

}  // namespace

TEST_F(Jbig, SingleImagePlatformsRoundTrip)
{
    struct Case {
        int platform;
        unsigned w, h;
        uint64_t rasH;
        uint32_t l0;
        int mx;
    };
    // l0 is the expected stripe height: platform C takes it from the raster height, while platform
    // M gets 256 with a raster height of 0. mx is 8 on C and 0 on M.
    const Case cases[] = {
        {GDI_PLATFORM_C, 640, 900, 768, 768, 8},
        {GDI_PLATFORM_C, 640, 900, 384, 384, 8},  // 1200 dpi stripes
        {GDI_PLATFORM_M, 640, 900, 0, 256, 0},
        {GDI_PLATFORM_M, 2 * 300, 70, 0, 256, 0},  // 2-bit page: already twice as wide
        {GDI_PLATFORM_C, 77, 33, 768, 768, 8},     // rows padded to whole bytes
    };
    for (const Case& c : cases) {
        Bytes page = Page(c.w, c.h);
        GDI_SEND_PAGE_PARAM p = SendParam(page, c.w, c.h, c.rasH);
        JBIG_BIH bih = GetPageJbigParam(&p, c.platform);
        std::vector<unsigned char> out;
        long n = OutputJbigkitCompressionTo(&p, &bih, out, c.platform);
        // The image header alone takes 20 bytes, so a page with coded data must come out longer.
        ASSERT_GT(n, 20) << c.platform;
        ASSERT_EQ(out.size(), std::size_t(n));
        // The image header as the encoder was told.
        EXPECT_EQ(out[0], 0);  // DL
        EXPECT_EQ(out[2], 1);  // planes
        // Multi-byte fields in the JBIG image header are big-endian, on platform Z too, where the
        // band header around it is little-endian.
        EXPECT_EQ(Be32(&out[4]), c.w);
        EXPECT_EQ(Be32(&out[8]), c.h);
        EXPECT_EQ(Be32(&out[12]), c.l0);
        EXPECT_EQ(out[16], c.mx);
        Decoded d = Decode(out.data(), out.size());
        ASSERT_EQ(d.status, JBG_EOK) << c.platform << " " << c.w;
        EXPECT_EQ(d.width, c.w);
        EXPECT_EQ(d.height, c.h);
        EXPECT_TRUE(d.image == page) << c.platform << " " << c.w << "x" << c.h;
        // The checksum covers the 20-byte header as well as the coded data, then the bytes of
        // UEL_C, cut to 8 bits.
        EXPECT_EQ(gImageChecksum, (Sum(out.data(), out.size()) + kUelSum) % 256);
    }
}

TEST_F(Jbig, AllWhitePageCodesShortAndItsChecksumIsSent)
{
    Bytes white(80 * 800, 0);
    GDI_SEND_PAGE_PARAM p = SendParam(white, 640, 800);
    JBIG_BIH bih = GetPageJbigParam(&p, GDI_PLATFORM_C);
    std::vector<unsigned char> out;
    long n = OutputJbigkitCompressionTo(&p, &bih, out, GDI_PLATFORM_C);
    ASSERT_GT(n, 0);
    // 64000 zero bytes must shrink to under 100, the 20-byte header included.
    EXPECT_LT(n, 100);
    EXPECT_EQ(kUelSum % 256, 0x9Eu);
    const unsigned expect = (Sum(out.data(), out.size()) + kUelSum) % 256;
    EXPECT_EQ(gImageChecksum, expect);
    EXPECT_EQ(Decode(out.data(), out.size()).image, white);

    // The same value leaves in the page end.
    GDI_END_PAGE_PARAM e{};
    Bytes sent = CaptureStdout([&] { Prnt_EndPage(&e, GDI_PLATFORM_C); });
    // The checksum record is the 6 bytes at offset 11: 0x0B, length 6, command 0x1A, the value's
    // low byte, a zero high byte and the record's own checksum.
    EXPECT_EQ(Bytes(sent.begin() + 11, sent.begin() + 17), Rec(0x1A, B({int(expect), 0})));
}

// Platform Z codes a page as separate JBIG images of up to 256 rows, each behind a 48-byte header.
// The test walks from header to header by the size found there, then joins the decoded bands and
// compares them with the page.
TEST_F(Jbig, PlatformZBands)
{
    struct Case {
        unsigned h;
        unsigned bands;
        unsigned lastHeight;
    };
    // 6780 rows are 26 full bands, 6656 rows, plus one of 124. 512 divides evenly and must not
    // produce an empty third band; 100 fits in a single short one.
    const Case cases[] = {{6780, 27, 124}, {512, 2, 256}, {300, 2, 44}, {100, 1, 100}};
    for (const Case& c : cases) {
        const unsigned w = 96;
        Bytes page = Page(w, c.h, c.h);
        GDI_SEND_PAGE_PARAM p = SendParam(page, w, c.h, 0);
        JBIG_BIH bih = GetPageJbigParam(&p, GDI_PLATFORM_Z);
        std::vector<unsigned char> out;
        long n = OutputJbigkitCompressionTo(&p, &bih, out, GDI_PLATFORM_Z);
        ASSERT_EQ(out.size(), std::size_t(n));

        Bytes decoded;
        std::size_t pos = 0;
        unsigned band = 0;
        unsigned lastSum = 0;
        while (pos < out.size()) {
            // Checked before the header is read, and again with k before the data is, so a wrong
            // size ends the test instead of reading past the buffer.
            ASSERT_LE(pos + 48, out.size());
            const uint8_t* h = &out[pos];
            const unsigned height = band + 1 == c.bands ? c.lastHeight : 256;
            EXPECT_EQ(Bytes(h, h + 7), B({0x0B, 0x30, 0x1A, 0, 0, 1, 0})) << band;
            EXPECT_EQ(Le32(h + 7), w);
            EXPECT_EQ(Le32(h + 11), height) << band;
            EXPECT_EQ(Le32(h + 15), height) << band;
            EXPECT_EQ(Bytes(h + 19, h + 23), B({0, 0, 0x03, 0x58}));
            // Size of this band's coded data without the 48 header bytes; the header carries it
            // twice.
            const uint32_t k = Le32(h + 23);
            EXPECT_EQ(Le32(h + 27), k);
            EXPECT_EQ(Le32(h + 31), 0u);
            EXPECT_EQ(Le32(h + 35), band * 256) << band;
            EXPECT_EQ(Le32(h + 39), 3u);
            EXPECT_EQ(Le32(h + 43), 0u);
            EXPECT_EQ(Sum(h, 48) % 256, 0u) << "header checksum of band " << band;
            ASSERT_LE(pos + 48 + k, out.size());
            Decoded d = Decode(h + 48, k);
            ASSERT_EQ(d.status, JBG_EOK) << band;
            EXPECT_EQ(d.height, height);
            // Bands hold whole rows, so joining their images end to end gives back the page's
            // layout.
            decoded = decoded + d.image;
            lastSum = Sum(h + 48, k);
            pos += 48 + k;
            ++band;
        }
        EXPECT_EQ(band, c.bands) << c.h;
        EXPECT_TRUE(decoded == page) << c.h;
        EXPECT_EQ(gImageChecksum, (lastSum + kUelSum) % 256);  // the last band's
    }
}

TEST_F(Jbig, OutputLargerThanTheEstimateGrowsTheBuffers)
{
    // One byte of raw data codes to more than its 20-byte image header.
    Bytes tiny = B({0xA5});
    GDI_SEND_PAGE_PARAM p = SendParam(tiny, 8, 1);
    for (int platform : {GDI_PLATFORM_C, GDI_PLATFORM_Z, GDI_PLATFORM_M}) {
        JBIG_BIH bih = GetPageJbigParam(&p, platform);
        std::vector<unsigned char> out;
        long n = OutputJbigkitCompressionTo(&p, &bih, out, platform);
        ASSERT_GT(n, 2) << platform;
        // On platform Z the image starts after the 48-byte band header; the other two begin with
        // the JBIG header itself.
        const std::size_t skip = platform == GDI_PLATFORM_Z ? 48 : 0;
        Decoded d = Decode(out.data() + skip, out.size() - skip);
        EXPECT_EQ(d.status, JBG_EOK);
        EXPECT_EQ(d.image, tiny) << platform;

        // A caller's buffer of twice the raw size cannot hold it: refused.
        char small[2];
        // The header parameters are taken afresh, so that nothing the first run may have changed
        // in them reaches the second.
        bih = GetPageJbigParam(&p, platform);
        EXPECT_EQ(OutputJbigkitCompression(&p, &bih, small, platform), -1);
    }
    // The page sender grows and sends it whole.
    Bytes sent = CaptureStdout([&] { EXPECT_EQ(Prnt_SendPage(&p, GDI_PLATFORM_C), 1); });
    // The raster record takes 18 bytes, and cmpImgBytes, filled in by the sender, must match what
    // follows it.
    ASSERT_EQ(sent.size(), 18u + std::size_t(p.cmpImgBytes));
    EXPECT_EQ(Decode(sent.data() + 18, sent.size() - 18).image, tiny);
}

TEST_F(Jbig, OutputIntoCallersBufferWhenItFits)
{
    Bytes page = Page(320, 300);
    GDI_SEND_PAGE_PARAM p = SendParam(page, 320, 300);
    JBIG_BIH bih = GetPageJbigParam(&p, GDI_PLATFORM_M);
    // The call takes no buffer size, so the caller has to provide twice the raw size: here 40
    // bytes by 300 rows, doubled to 24000.
    std::vector<char> buf(2 * page.size());
    long n = OutputJbigkitCompression(&p, &bih, buf.data(), GDI_PLATFORM_M);
    ASSERT_GT(n, 0);
    EXPECT_EQ(Decode(reinterpret_cast<uint8_t*>(buf.data()), std::size_t(n)).image, page);
}

TEST_F(Jbig, WholePageThroughTheSenderPerPlatform)
{
    const unsigned w = 256, h = 600;
    Bytes page = Page(w, h, 7);
    for (int platform : {GDI_PLATFORM_C, GDI_PLATFORM_Z, GDI_PLATFORM_M}) {
        // Clears what the previous platform left in the globals; SetUp runs once for the whole
        // loop.
        ResetStreamState();
        GDI_SEND_PAGE_PARAM p = SendParam(page, w, h, platform == GDI_PLATFORM_C ? 768 : 0);
        int rc = 0;
        Bytes sent = CaptureStdout([&] { rc = Prnt_SendPage(&p, platform); });
        ASSERT_EQ(rc, 1) << platform;
        Bytes decoded;
        if (platform == GDI_PLATFORM_C) {
            // Raster record announcing n, then the n bytes.
            ASSERT_GT(sent.size(), 18u);
            // The colour profile leaves the size out of the record.
            EXPECT_EQ(Le32(&sent[13]), kGdiColorProfile ? 0u : sent.size() - 18);
            EXPECT_EQ(uint32_t(p.cmpImgBytes), sent.size() - 18);
            decoded = Decode(&sent[18], sent.size() - 18).image;
        } else if (platform == GDI_PLATFORM_Z) {
            // Dot count, separator, raster record with size 0, bands.
            const std::size_t start = kGdiColorProfile ? 7 + 18 : 7 + 2 + 18;
            // The size field sits in the last 5 bytes of the raster record, 4 bytes of size and
            // the closing byte. It is 0 here because the band headers carry the sizes.
            EXPECT_EQ(Le32(&sent[start - 5]), 0u);
            EXPECT_EQ(p.cmpImgBytes, 0);
            // 600 rows arrive as bands of 256, 256 and 88, found by stepping over 48 + k bytes at
            // a time.
            for (std::size_t pos = start; pos < sent.size();) {
                const uint32_t k = Le32(&sent[pos + 23]);
                decoded = decoded + Decode(&sent[pos + 48], k).image;
                pos += 48 + k;
            }
        } else {
            // Parameters, one package, end.
            const uint32_t n = uint32_t(p.cmpImgBytes);
            // 36 bytes are a 16-byte header plus the 20-byte image header. The package has its own
            // 16-byte header, whose length counts itself and the n data bytes, and a bare 16-byte
            // header ends the page.
            ASSERT_EQ(sent.size(), 36u + 16u + n + 16u);
            EXPECT_EQ(Be32(&sent[36]), 16 + n);
            decoded = Decode(&sent[52], n).image;
        }
        EXPECT_TRUE(decoded == page) << platform;
    }
}
