// The stream reader against jobs written from the record layouts: accepted
// jobs give back their pictures, damaged ones are refused at the right place.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "gdi_decode.h"
#include "sample_writer.h"

namespace {

using gdi_decode::Page;
using gdi_decode::Result;
using gdi_sample::Bitmap;
using gdi_sample::ColourPage;
using Bytes = std::vector<uint8_t>;

Bitmap pattern(uint32_t w, uint32_t h, int bpp, unsigned seed)
{
    Bitmap b(w, h, bpp);
    const unsigned full = (1u << bpp) - 1;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            unsigned v = ((x * 7 + y * 3 + seed) / 11) % (full + 2);  // runs of every level and white
            if ((y / 40 + seed) % 3 == 0)
                v = 0;  // whole white lines: typical prediction
            b.set(x, y, v > full ? 0 : v);
        }
    return b;
}

// Builds four planes of equal size, with K at index 3. When four is false the other planes stay
// white but keep their size, so callers can index them freely. The seeds lie 5 apart so that two
// planes exchanged by the reader would not compare equal.
ColourPage colour_page(uint32_t w, uint32_t h, bool four, unsigned seed, bool blank_path = false)
{
    ColourPage p;
    p.four = four;
    p.blank_path = blank_path;
    for (int i = 0; i < 4; ++i)
        p.planes[i] = (four || i == 3) ? pattern(w, h, 2, seed + 5 * i) : Bitmap(w, h, 2);
    return p;
}

// The size checks are fatal because comparing the bits means little once the dimensions differ. A
// failed ASSERT leaves this helper only, so the calling test carries on with its next page.
void expect_page_is(const Page& page, const Bitmap& want)
{
    ASSERT_EQ(page.width, want.width);
    ASSERT_EQ(page.height, want.height);
    ASSERT_EQ(page.bpp, want.bpp);
    EXPECT_FALSE(page.colour);
    EXPECT_EQ(page.planes[gdi_decode::PLANE_K], want.bits);
}

void expect_colour_page_is(const Page& page, const ColourPage& want)
{
    ASSERT_EQ(page.width, want.planes[3].width);
    ASSERT_EQ(page.height, want.planes[3].height);
    ASSERT_EQ(page.bpp, 2);
    ASSERT_EQ(page.colour, want.four);
    for (int i = 0; i < 4; ++i) {
        // On a K-only page nothing is claimed about what the reader leaves in the other three
        // planes, so they are passed over.
        if (!want.four && i != 3)
            continue;
        EXPECT_EQ(page.planes[i], want.planes[i].bits) << "plane " << i;
    }
}

// Text for the assertion messages: empty on success, otherwise the offset and the reader's own
// words.
std::string failure(const Result& r)
{
    return r.ok ? "" : "offset " + std::to_string(r.error_offset) + ": " + r.error;
}

// Finds a record by the start of its text, counting matches from zero. The count goes down only
// when the prefix matches, because && skips its right side otherwise. The pointer leads into
// r.records, so r must outlive it, and a null return means there were too few matches.
const gdi_decode::Record* find(const Result& r, const std::string& prefix, int nth = 0)
{
    for (const auto& rec : r.records)
        if (rec.text.rfind(prefix, 0) == 0 && nth-- == 0)
            return &rec;
    return nullptr;
}

// ---- accepted streams ---------------------------------------------------------

struct MonoCase {
    int platform;
    uint32_t width, height;
    int bpp;
};

// GoogleTest picks this up by argument type and prints the case in words instead of raw bytes when
// a test fails.
void PrintTo(const MonoCase& c, std::ostream* os)
{
    *os << "platform " << c.platform << ", " << c.width << " x " << c.height << " at " << c.bpp << " bit";
}

class MonoRoundTrip : public ::testing::TestWithParam<MonoCase> {};

TEST_P(MonoRoundTrip, PagesComeBackAsSent)
{
    const MonoCase c = GetParam();
    // Two different patterns reveal pages that come back swapped or repeated, and the blank third
    // page covers data with no black pixels at all.
    std::vector<Bitmap> pages{pattern(c.width, c.height, c.bpp, 1), pattern(c.width, c.height, c.bpp, 2),
                              Bitmap(c.width, c.height, c.bpp)};
    Result r = gdi_decode::decode(gdi_sample::mono_job(c.platform, pages));
    ASSERT_TRUE(r.ok) << failure(r);
    EXPECT_EQ(int(r.platform), c.platform);
    EXPECT_EQ(r.profile, gdi_decode::Profile::Mono);
    // Must be fatal, since the loop below indexes r.pages by the number of pages sent.
    ASSERT_EQ(r.pages.size(), pages.size());
    for (size_t i = 0; i < pages.size(); ++i)
        expect_page_is(r.pages[i], pages[i]);
}

INSTANTIATE_TEST_SUITE_P(Platforms, MonoRoundTrip,
                         ::testing::Values(MonoCase{1, 200, 300, 1},  // one stripe: L0 768
                                           MonoCase{1, 96, 1000, 1},  // two stripes
                                           MonoCase{2, 200, 600, 1},  // bands of 256, 256, 88
                                           MonoCase{2, 64, 512, 1},   // exactly two bands
                                           MonoCase{3, 200, 300, 1},
                                           MonoCase{3, 120, 200, 2}));  // 2-bit: twice as wide in JBIG

TEST(MonoRoundTrip, PlatformMPackagesOf65536Bytes)
{
    // Noise that does not compress, so the JBIG data spans several packages.
    Bitmap noise(1024, 1100, 1);
    // A fixed start value gives the same noise on each run, so a failure can be repeated.
    uint32_t s = 12345;
    for (auto& b : noise.bits) {
        s = s * 1103515245 + 12345;
        // Takes bits 16 to 23 because the low bits of such a generator repeat after short periods
        // and could compress. The picture holds 128 x 1100 = 140800 bytes, more than two full
        // packages of 65536.
        b = uint8_t(s >> 16);
    }
    Bytes job = gdi_sample::mono_job(3, {noise});
    Result r = gdi_decode::decode(job);
    ASSERT_TRUE(r.ok) << failure(r);
    // Proves that the data really was split. Without this check the test would still pass if the
    // noise fitted into one package, and joining packages would go untested.
    ASSERT_NE(find(r, "JBIG_DATA_CMD package 2"), nullptr);
    ASSERT_EQ(r.pages.size(), 1u);
    expect_page_is(r.pages[0], noise);
}

TEST(MonoRoundTrip, KeepAliveAndDuplexCommandsAreAccepted)
{
    std::vector<Bitmap> pages{pattern(64, 100, 1, 1), pattern(64, 100, 1, 2), pattern(64, 100, 1, 3)};
    for (int platform : {1, 2, 3}) {
        gdi_sample::JobOptions opt;
        opt.keepalive = true;
        // With three pages, the pause falls between the second and the third, so the reader has to
        // take up page records again after it.
        opt.manual_pause_after = 2;
        opt.machine_duplex = platform == 1;
        Result r = gdi_decode::decode(gdi_sample::mono_job(platform, pages, opt));
        ASSERT_TRUE(r.ok) << "platform " << platform << ": " << failure(r);
        // The extra commands must not be counted as pages or swallow one.
        EXPECT_EQ(r.pages.size(), 3u);
        if (platform == 1) {
            EXPECT_NE(find(r, "machineDuplexCmd"), nullptr);
        }
    }
}

TEST(MonoRoundTrip, PagesCanBeHandedOverOneByOne)
{
    std::vector<Bitmap> pages{pattern(64, 100, 1, 1), pattern(64, 100, 1, 2)};
    std::vector<Page> got;
    gdi_decode::Options opt;
    // Each page is moved out of the reader into got, which is captured by reference and therefore
    // has to live until decode returns.
    opt.on_page = [&](Page&& p) { got.push_back(std::move(p)); };
    Result r = gdi_decode::decode(gdi_sample::mono_job(2, pages), opt);
    ASSERT_TRUE(r.ok) << failure(r);
    // Pages handed to the callback are not kept in the result as well, so a caller can process a
    // long job without holding all of it.
    EXPECT_TRUE(r.pages.empty());
    ASSERT_EQ(got.size(), 2u);
    expect_page_is(got[0], pages[0]);
    expect_page_is(got[1], pages[1]);
}

struct ColourCase {
    int platform;
    bool four;
    bool blank_path;
};

void PrintTo(const ColourCase& c, std::ostream* os)
{
    *os << "platform " << c.platform << (c.four ? ", CMYK" : ", K only") << (c.blank_path ? ", blank-page path" : "");
}

class ColourRoundTrip : public ::testing::TestWithParam<ColourCase> {};

TEST_P(ColourRoundTrip, PlanesComeBackAsSent)
{
    const ColourCase c = GetParam();
    // The heights differ within one job, so a size remembered from the first page would show up in
    // the second. 600 lines make bands of 256, 256 and 88, while 256 lines fill exactly one.
    std::vector<ColourPage> pages{colour_page(96, 600, c.four, 1, c.blank_path),
                                  colour_page(96, 256, c.four, 7, c.blank_path)};
    Result r = gdi_decode::decode(gdi_sample::colour_job(c.platform, pages));
    ASSERT_TRUE(r.ok) << failure(r);
    EXPECT_EQ(r.profile, gdi_decode::Profile::Colour);
    ASSERT_EQ(r.pages.size(), 2u);
    for (size_t i = 0; i < pages.size(); ++i)
        expect_colour_page_is(r.pages[i], pages[i]);
}

INSTANTIATE_TEST_SUITE_P(Framings, ColourRoundTrip,
                         ::testing::Values(ColourCase{1, true, false}, ColourCase{2, true, false},
                                           ColourCase{3, true, false}, ColourCase{2, false, false},
                                           ColourCase{1, false, false},
                                           // The blank-page path: bare planes on C and M, bands on Z.
                                           ColourCase{1, true, true}, ColourCase{2, true, true},
                                           ColourCase{3, true, true}, ColourCase{3, false, true}));

TEST(ColourFraming, BandRecordsCarryStripesWithoutHeader)
{
    Result r = gdi_decode::decode(gdi_sample::colour_job(2, {colour_page(64, 300, true, 3)}));
    ASSERT_TRUE(r.ok) << failure(r);
    // Two coded bands of four planes each: K, Y, M, C.
    int headers = 0;
    for (const auto& rec : r.records)
        if (rec.text.rfind("GDI_BAND_HEADER", 0) == 0)
            ++headers;
    // 300 lines split into 256 and 44, so 2 bands x 4 planes = 8 headers.
    EXPECT_EQ(headers, 8);
    const auto* first = find(r, "coded stripes");
    ASSERT_NE(first, nullptr);
    // The coded data starts right behind its header, which is 48 bytes long, with no JBIG header
    // between them.
    EXPECT_EQ(first->offset, find(r, "GDI_BAND_HEADER")->offset + 48);
    // Plane number 3 in the first header shows that K leads.
    EXPECT_NE(find(r, "GDI_BAND_HEADER")->text.find("plane=3"), std::string::npos);
}

TEST(ColourFraming, WhitePageIsTwoBytesPerStripe)
{
    ColourPage white;
    for (auto& p : white.planes)
        p = Bitmap(64, 300, 2);
    Result r = gdi_decode::decode(gdi_sample::colour_job(1, {white}));
    ASSERT_TRUE(r.ok) << failure(r);
    // The space and the word after the number belong to the prefix, so a record of 20 bytes would
    // not match. Finding one such record is enough here, as the comparison below covers the whole
    // page.
    EXPECT_NE(find(r, "coded stripes: 2 bytes"), nullptr);
    expect_colour_page_is(r.pages[0], white);
}

TEST(ColourFraming, ColourStreamReadAsMonoIsRefused)
{
    Bytes job = gdi_sample::colour_job(1, {colour_page(64, 100, true, 1)});
    gdi_decode::Options opt;
    // Left to itself the reader recognises a colour job, as the round trips above show, so the
    // wrong profile has to be forced.
    opt.profile = gdi_decode::Profile::Mono;
    Result r = gdi_decode::decode(job, opt);
    EXPECT_FALSE(r.ok);
}

// ---- refused streams ----------------------------------------------------------

Bytes good_job(int platform)
{
    // Two pages give the tables below a second page record to name, and 300 lines give more than
    // one band on platform 2.
    return gdi_sample::mono_job(platform, {pattern(64, 300, 1, 1), pattern(64, 300, 1, 2)});
}

Bytes good_colour_job(int platform)
{
    // One four-plane page and one K-only page, so both page kinds stand in the same job.
    return gdi_sample::colour_job(platform, {colour_page(64, 300, true, 1), colour_page(64, 300, false, 2)});
}

struct Where {
    int platform;
    const char* record;  // text prefix of the record in the good stream
    // Counted from zero, as in find: 1 is the second match.
    int nth;
    bool colour = false;
};

void PrintTo(const Where& w, std::ostream* os)
{
    *os << "platform " << w.platform << (w.colour ? " colour" : " mono") << ", " << w.record << " #" << w.nth;
}

// Uses the records of an intact job as a map. Changing a byte in place moves nothing, so offsets
// and lengths found in the good stream also hold for the damaged copy.
class FlippedByte : public ::testing::TestWithParam<Where> {};

// Every byte of a checked record, flipped alone, is found, and the error names
// a place between the record's start and the flipped byte.
TEST_P(FlippedByte, IsFoundInItsRecord)
{
    const Where w = GetParam();
    Bytes job = w.colour ? good_colour_job(w.platform) : good_job(w.platform);
    Result good = gdi_decode::decode(job);
    ASSERT_TRUE(good.ok) << failure(good);
    const auto* rec = find(good, w.record, w.nth);
    ASSERT_NE(rec, nullptr) << w.record;
    for (size_t i = 0; i < rec->length; ++i) {
        Bytes bad = job;
        // Flips bits 0 and 6, so the byte always changes: 0x0B becomes 0x4A. Its value moves by 63
        // or 65 either way, never by a multiple of 256, so a checksum built on the sum of the
        // bytes changes too.
        bad[rec->offset + i] ^= 0x41;
        Result r = gdi_decode::decode(bad);
        ASSERT_FALSE(r.ok) << w.record << " byte " << i;
        // The place is a range because a failed checksum is reported at the record's start, while
        // a wrong fixed value can be reported at the byte itself. An offset past the flipped byte
        // would mean that the reader had accepted it.
        EXPECT_GE(r.error_offset, rec->offset) << r.error;
        EXPECT_LE(r.error_offset, rec->offset + i) << r.error;
    }
}

// Names are compared from the first character of the record's text, so the two leading spaces of
// the VIDEO_DEPTH_PARAM entry are part of it.
INSTANTIATE_TEST_SUITE_P(
    Records, FlippedByte,
    ::testing::Values(Where{1, "UEL_CMD_C", 0}, Where{1, "GDI_JOB_SPEC_C", 0}, Where{1, "GDI_SYSTEM_DATE", 0},
                      Where{1, "GDI_PAGE_SPEC", 1}, Where{1, "GDI_RASTER_IMAGE", 0},
                      Where{1, "GDI_IMAGE_DATA_CHECKSUM", 0}, Where{1, "GDI_COVERAGE_C", 1}, Where{1, "endOfJobCmd", 1},
                      Where{2, "job time", 0}, Where{2, "GDI_JOB_SPEC_Z", 0}, Where{2, "GDI_COVERAGE_Z", 1},
                      Where{2, "GDI_BAND_HEADER", 1}, Where{2, "GDI_CUSTOM_PAPER", 0}, Where{3, "TONER_PARAM", 0},
                      Where{3, "START_DOC_CMD", 0}, Where{3, "START_PAGE_CMD", 1},
                      Where{3, "  param VIDEO_DEPTH_PARAM", 0}, Where{3, "JBIG_PARAM_CMD", 0},
                      Where{3, "JBIG_END_CMD", 0}, Where{3, "END_PAGE_CMD", 1}, Where{3, "END_DOC_CMD", 0},
                      // The colour profile: computed checksums and fixed contents.
                      Where{1, "GDI_JOB_SPEC_C", 0, true}, Where{1, "GDI_BAND_HEADER", 5, true},
                      Where{1, "GDI_IMAGE_DATA_CHECKSUM", 1, true}, Where{2, "GDI_TONER_PARAM_Teak", 0, true},
                      Where{2, "GDI_BAND_HEADER", 0, true}, Where{3, "START_PAGE_CMD", 0, true}));

TEST(Refused, WrongChecksumIsReportedAtItsRecord)
{
    for (const char* name : {"GDI_PAGE_SPEC", "GDI_BAND_HEADER", "GDI_DENSITY_PARAM"}) {
        Bytes job = good_job(2);
        Result good = gdi_decode::decode(job);
        const auto* rec = find(good, name);
        ASSERT_NE(rec, nullptr);
        // Touches just the last byte and leaves the fields before it intact, so the checksum is
        // what fails. At 255 the byte wraps to 0, which is still a change.
        job[rec->offset + rec->length - 1] += 1;
        Result r = gdi_decode::decode(job);
        ASSERT_FALSE(r.ok) << name;
        // A checksum covers the whole record and cannot tell which byte is wrong, so the start of
        // the record is the expected place.
        EXPECT_EQ(r.error_offset, rec->offset) << r.error;
        EXPECT_NE(r.error.find("checksum"), std::string::npos) << r.error;
    }
}

TEST(Refused, ImageChecksumMustMatchThePageData)
{
    Bytes job = good_job(1);
    Result good = gdi_decode::decode(job);
    const auto* rec = find(good, "GDI_IMAGE_DATA_CHECKSUM");
    ASSERT_NE(rec, nullptr);
    // A record that is well formed in itself but carries another value.
    job[rec->offset + 3] += 1;
    // Undoes the first change in the sum of the bytes: 0x20 and 0x90 become 0x21 and 0x8F, still
    // 0xB0 together. The record passes its own check and only the comparison with the page data
    // can fail.
    job[rec->offset + 5] -= 1;
    Result r = gdi_decode::decode(job);
    ASSERT_FALSE(r.ok);
    // Pointing at the value instead of the record's start tells this error apart from a failed
    // record checksum.
    EXPECT_EQ(r.error_offset, rec->offset + 3) << r.error;
}

TEST(Refused, TruncatedStreamsAnywhere)
{
    for (int platform : {1, 2, 3}) {
        Bytes job = good_job(platform);
        Result good = gdi_decode::decode(job);
        ASSERT_TRUE(good.ok);
        // Cut inside and at the end of every record.
        for (const auto& rec : good.records) {
            // Each cut is the number of bytes kept. For a record of 12 bytes at offset 100 the
            // stream ends after 106 and after 111 bytes, the second lacking just the record's last
            // byte.
            for (size_t cut : {rec.offset + rec.length / 2, rec.offset + rec.length - 1}) {
                // A record of one byte gives cuts at its own start, which is outside the record,
                // so they are left out.
                if (cut <= rec.offset)
                    continue;
                Result r = gdi_decode::decode(std::span<const uint8_t>(job.data(), cut));
                ASSERT_FALSE(r.ok) << "platform " << platform << " cut at " << cut << " in " << rec.text;
                // An offset equal to the cut is allowed: it names the first byte that was expected
                // but is not there.
                EXPECT_LE(r.error_offset, cut);
            }
        }
    }
}

TEST(Refused, RecordsOutOfSequence)
{
    struct Swap {
        int platform;
        const char* first;
        const char* second;  // moved in front of `first`
    };
    for (const Swap s : {Swap{1, "GDI_TONER_SAVE", "GDI_DENSITY_PARAM"}, Swap{1, "GDI_CUSTOM_PAPER", "hostUseCmd"},
                         Swap{2, "GDI_FINEMODE", "GDI_JOB_SPEC_Z"}, Swap{2, "GDI_COVERAGE_Z", "GDI_RASTER_IMAGE"},
                         Swap{3, "JBIG_END_CMD", "END_PAGE_CMD"}, Swap{3, "UEL_CMD", "pjlJZJZ_Quince"}}) {
        Bytes job = good_job(s.platform);
        Result good = gdi_decode::decode(job);
        const auto* a = find(good, s.first);
        const auto* b = find(good, s.second);
        ASSERT_TRUE(a && b) << s.first;
        // The move below relies on this order. Record b lies behind a, so taking b out leaves a's
        // offset valid.
        ASSERT_LT(a->offset, b->offset);
        // Move record b to a's place.
        Bytes moved(job.begin() + b->offset, job.begin() + b->offset + b->length);
        job.erase(job.begin() + b->offset, job.begin() + b->offset + b->length);
        job.insert(job.begin() + a->offset, moved.begin(), moved.end());
        Result r = gdi_decode::decode(job);
        ASSERT_FALSE(r.ok) << s.second << " before " << s.first;
        // The fault must be found inside the moved record at its new place. If a starts at 100 and
        // b is 12 bytes long, offsets 100 to 111 are accepted.
        EXPECT_GE(r.error_offset, a->offset) << r.error;
        EXPECT_LT(r.error_offset, a->offset + b->length) << r.error;
    }
}

TEST(Refused, MissingAndExtraRecords)
{
    // No page at all.
    Bytes none = gdi_sample::mono_job(3, {});
    EXPECT_FALSE(gdi_decode::decode(none).ok);
    // A second manual-duplex pause.
    for (int platform : {1, 2, 3}) {
        gdi_sample::JobOptions opt;
        opt.manual_pause_after = 1;
        Bytes job = gdi_sample::mono_job(platform, {pattern(64, 64, 1, 1), pattern(64, 64, 1, 1)}, opt);
        ASSERT_TRUE(gdi_decode::decode(job).ok);
        Result good = gdi_decode::decode(job);
        const gdi_decode::Record* pause = nullptr;
        // The spelling varies between platforms, so the fragment leaves out the first letter to
        // match either case, with a second search for capitals. If several records match, the last
        // one is kept.
        for (const auto& rec : good.records)
            if (rec.text.find("anual") != std::string::npos || rec.text.find("MANUAL") != std::string::npos)
                pause = &rec;
        ASSERT_NE(pause, nullptr);
        Bytes twice = job;
        // Copies from job and not from twice, because a vector must not be given a range of its
        // own elements to insert.
        twice.insert(twice.begin() + pause->offset, job.begin() + pause->offset,
                     job.begin() + pause->offset + pause->length);
        Result r = gdi_decode::decode(twice);
        EXPECT_FALSE(r.ok);
        // The first pause is still legal where it stands, so the error belongs to the start of the
        // second: a pause at 500 of 12 bytes gives 512.
        EXPECT_EQ(r.error_offset, pause->offset + pause->length) << r.error;
    }
    // Trailing bytes after the end of the job.
    Bytes tail = good_job(1);
    tail.push_back(0x0B);
    Result r = gdi_decode::decode(tail);
    EXPECT_FALSE(r.ok);
    // The index of the added byte itself, so the whole job before it was accepted.
    EXPECT_EQ(r.error_offset, tail.size() - 1);
}

TEST(Refused, DamagedJbigDataOrOversizedImages)
{
    // The mono platform-C page: the JBIG header says a different height.
    Bytes job = good_job(1);
    Result good = gdi_decode::decode(job);
    const auto* img = find(good, "JBIG image");
    ASSERT_NE(img, nullptr);
    Bytes bad = job;
    // Byte 11 is the low byte of the big-endian height in bytes 8 to 11 of the JBIG header, so 300
    // becomes 301. The error is expected at the start of that field.
    bad[img->offset + 11] ^= 1;
    Result r = gdi_decode::decode(bad);
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.error_offset, img->offset + 8) << r.error;
    // A stray marker inside the coded data.
    bad = job;
    // Offset 25 lies behind the 20-byte JBIG header. 0xFF is the escape byte of JBIG and the byte
    // after it gives its meaning, so both are set.
    bad[img->offset + 25] = 0xFF;
    bad[img->offset + 26] = 0x7F;
    r = gdi_decode::decode(bad);
    EXPECT_FALSE(r.ok);
    // Only a lower bound, since where the reader notices the damage depends on the coded data.
    EXPECT_GE(r.error_offset, img->offset);
    // A page larger than the memory budget is refused before any allocation.
    gdi_decode::Options small;
    // A page of 64 x 300 pixels at one bit needs 8 x 300 = 2400 bytes. The intact job is used, so
    // the budget is the sole reason to refuse it.
    small.max_page_bytes = 1000;
    r = gdi_decode::decode(job, small);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("budget"), std::string::npos) << r.error;
}

// ---- pictures -----------------------------------------------------------------

TEST(Picture, LevelsMapToGreyAndColour)
{
    Page grey;
    grey.width = 4;
    grey.height = 1;
    grey.bpp = 2;
    grey.stride = 1;
    // The leftmost pixel sits in the highest two bits, so this byte holds levels 0, 1, 2 and 3.
    // Each level takes 85 off white: 255, 170, 85, 0.
    grey.planes[gdi_decode::PLANE_K] = {0b00011011};
    // Room for four pixels of three bytes, as the colour page below needs. The grey page fills
    // just the first four bytes.
    uint8_t line[12];
    gdi_decode::render_line(grey, 0, line);
    EXPECT_EQ(std::vector<uint8_t>(line, line + 4), (std::vector<uint8_t>{255, 170, 85, 0}));

    Page colour = grey;
    colour.colour = true;
    colour.planes[gdi_decode::PLANE_K] = {0b00000000};
    colour.planes[gdi_decode::PLANE_C] = {0b11000000};  // pixel 0 cyan
    colour.planes[gdi_decode::PLANE_M] = {0b00110000};  // pixel 1 magenta
    colour.planes[gdi_decode::PLANE_Y] = {0b00001100};  // pixel 2 yellow
    colour.planes[gdi_decode::PLANE_K] = {0b00000011};  // pixel 3 black
    gdi_decode::render_line(colour, 0, line);
    // Full ink in one plane removes one channel: cyan takes red, magenta green and yellow blue,
    // while black clears all three.
    EXPECT_EQ(std::vector<uint8_t>(line, line + 12),
              (std::vector<uint8_t>{0, 255, 255, 255, 0, 255, 255, 255, 0, 0, 0, 0}));
}

TEST(Picture, PngHoldsThePage)
{
    Result r = gdi_decode::decode(gdi_sample::colour_job(2, {colour_page(40, 30, true, 2)}));
    ASSERT_TRUE(r.ok) << failure(r);
    std::string path = ::testing::TempDir() + "/decode_test_page.png";
    std::string err;
    ASSERT_TRUE(gdi_decode::write_png(r.pages[0], path, err)) << err;

    png_image img{};
    // The simplified libpng interface wants a zeroed structure with its version set before the
    // first call.
    img.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&img, path.c_str()));
    EXPECT_EQ(img.width, 40u);
    EXPECT_EQ(img.height, 30u);
    // Has to come after the header is read, which fills in the file's own format, and before the
    // size is computed, which depends on it: 40 x 30 x 3 = 3600 bytes.
    img.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(img));
    ASSERT_TRUE(png_image_finish_read(&img, nullptr, pixels.data(), 0, nullptr));
    std::vector<uint8_t> want(40 * 3);
    for (uint32_t y = 0; y < 30; ++y) {
        // The expected line comes from the same renderer, so this checks how the file is written,
        // and the test above checks the colours. Rows are packed, so line y starts at y x 120.
        gdi_decode::render_line(r.pages[0], y, want.data());
        ASSERT_TRUE(std::equal(want.begin(), want.end(), pixels.begin() + y * 120)) << "line " << y;
    }
    std::filesystem::remove(path);
}

}  // namespace
