// The threaded page against the same page made one worker at a time: the
// bytes sent and the checksum left must not depend on how the workers ran;
// a page streamed band by band from a line source sends what the whole page
// image sends. Also built under ThreadSanitizer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "hazel_bands.h"
#include "pipeline_test_util.h"
#include "stream_test_util.h"

using namespace pipeline_test;

namespace {

// A page run with the test library and a set worker count; the process
// settings go back to the filter's own afterwards.
struct RunSettings {
    explicit RunSettings(int maxWorkers)
    {
        ResetStreamState("Marvek Rowan Series");
        gHazelSettings.vireoLibPath = VIREOLIB_PATH;
        gHazelSettings.trcUsb = &kNoUsb;
        gHazelSettings.maxWorkers = maxWorkers;
    }
    ~RunSettings() { gHazelSettings = HazelSettings{}; }
};

struct PageRun {
    int rc = -1;
    Bytes bytes;
    uint64_t checksum = 0;
};

PageRun SendWith(Image& im, int maxWorkers)
{
    const RunSettings settings(maxWorkers);
    PageRun r;
    GDI_COLOR_SEND_PAGE_PARAM p = PageParam(im);
    CMS_SETTINGS s = DefaultSettings();
    r.bytes = CaptureStdout([&] { r.rc = Prnt_SendPage_Hazel(&p, GDI_PLATFORM_Z, &s, im.colorType); });
    r.checksum = gImageChecksum;
    return r;
}

TEST(ColorPipelineThreads, ThreadedPageEqualsOneWorkerAtATime)
{
    // Two full page bands and a short one: four conversion and three
    // compression workers at once, then one and one.
    for (int colorType : {HAZEL_RGB, HAZEL_GREY}) {
        SCOPED_TRACE(colorType);
        Image im = MakeImage(128, 3100, colorType, Photo);
        PageRun threaded = SendWith(im, 0);
        PageRun single = SendWith(im, 1);
        ASSERT_EQ(threaded.rc, 1);
        ASSERT_EQ(single.rc, 1);
        EXPECT_GT(threaded.bytes.size(), 25u);
        EXPECT_TRUE(threaded.bytes == single.bytes);
        EXPECT_EQ(threaded.checksum, single.checksum);
        EXPECT_EQ(threaded.checksum, UnitChecksum(ParseSentPage(threaded.bytes).bands.back().data));
    }
}

// Hands out the page's lines as a raster reader would: copied into the room
// it is given, and records what was asked for.
class CopyingSource : public HazelLineSource {
public:
    explicit CopyingSource(const Image& im) : im_(im) {}
    const unsigned char* Lines(uint64_t y, uint64_t count, unsigned char* room) override
    {
        const size_t bpl = im_.bytesPerLine();
        if (y != next || y + count > im_.height)
            ordered = false;
        next = y + count;
        std::memcpy(room, im_.bytes.data() + y * bpl, count * bpl);
        if (stopAt && next >= stopAt)
            return nullptr;
        return room;
    }
    uint64_t next = 0;
    bool ordered = true;
    uint64_t stopAt = 0;

private:
    const Image& im_;
};

PageRun Stream(Image& im, HazelBandBuffers& buffers, int maxWorkers, uint64_t stopAt = 0, uint64_t* linesRead = nullptr)
{
    const RunSettings settings(maxWorkers);
    PageRun r;
    GDI_COLOR_SEND_PAGE_PARAM p = PageParam(im);
    p.sendImgBuf = nullptr;  // nothing may be read from a page image
    CMS_SETTINGS s = DefaultSettings();
    CopyingSource source(im);
    source.stopAt = stopAt;
    r.bytes = CaptureStdout([&] { r.rc = Prnt_SendPageStream_Hazel(&p, &s, im.colorType, source, buffers); });
    r.checksum = gImageChecksum;
    EXPECT_TRUE(source.ordered);
    if (linesRead) {
        *linesRead = source.next;
    } else if (r.rc == 1) {
        EXPECT_EQ(source.next, im.height);
    }
    return r;
}

TEST(ColorPipelineStream, BandsFromALineSourceEqualTheWholeImage)
{
    // One band exactly, one line over (a 1-line band), several bands with a
    // short last one, and two pages of different sizes through the same
    // buffers, which are kept and not grown by the smaller page.
    struct Case {
        uint32_t w, h;
        int colorType;
    };
    const Case cases[] = {
        {128, 1536, HAZEL_RGB}, {64, 1537, HAZEL_GREY}, {128, 3100, HAZEL_BGR}, {96, 4700, HAZEL_GREY}};
    for (int maxWorkers : {0, 1}) {
        HazelBandBuffers kept;
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << c.w << "x" << c.h << " type " << c.colorType << " workers " << maxWorkers);
            Image im = MakeImage(c.w, c.h, c.colorType, Photo);
            PageRun whole = SendWith(im, maxWorkers);
            PageRun streamed = Stream(im, kept, maxWorkers);
            ASSERT_EQ(whole.rc, 1);
            ASSERT_EQ(streamed.rc, 1);
            EXPECT_TRUE(whole.bytes == streamed.bytes);
            EXPECT_EQ(whole.checksum, streamed.checksum);
        }
        // A smaller page again: the planes of the first band stay where they were.
        unsigned char* planes = kept.planes[0].Get(1);
        Image im = MakeImage(64, 800, HAZEL_RGB, Photo);
        PageRun again = Stream(im, kept, maxWorkers);
        EXPECT_EQ(again.rc, 1);
        EXPECT_EQ(kept.planes[0].Get(64 * 800), planes);
    }
}

TEST(ColorPipelineStream, ASourceThatStopsEndsThePageAfterTheBandsBefore)
{
    // The source gives up inside the third band: the first two bands are sent
    // whole, in the same bytes as the whole page's, and nothing after them.
    Image im = MakeImage(128, 4000, HAZEL_RGB, Photo);
    PageRun whole = SendWith(im, 0);
    HazelBandBuffers buffers;
    uint64_t read = 0;
    PageRun stopped = Stream(im, buffers, 0, 2 * 1536 + 100, &read);
    EXPECT_EQ(stopped.rc, 0);
    EXPECT_LE(read, 2 * 1536 + 384u);
    SentPage full = ParseSentPage(whole.bytes);
    SentPage part = ParseSentPage(stopped.bytes);
    size_t bandsBefore = 0;
    for (const auto& b : full.bands)
        if (b.posVert < 2 * 1536)
            bandsBefore++;
    ASSERT_EQ(part.bands.size(), bandsBefore);
    EXPECT_TRUE(std::equal(stopped.bytes.begin(), stopped.bytes.end(), whole.bytes.begin()));
}

}  // namespace
