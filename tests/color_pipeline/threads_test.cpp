// The threaded page against the same page made one worker at a time: the
// bytes sent and the checksum left must not depend on how the workers ran.
// Also built under ThreadSanitizer.
#include <gtest/gtest.h>

#include <cstdio>

#include "pipeline_test_util.h"
#include "stream_test_util.h"

using namespace pipeline_test;

namespace {

struct PageRun {
    int rc = -1;
    Bytes bytes;
    uint64_t checksum = 0;
};

PageRun SendWith(Image& im, int maxWorkers)
{
    ResetStreamState("Marvek Rowan Series");
    std::snprintf(gVireoLibPath, sizeof gVireoLibPath, "%s", VIREOLIB_PATH);
    gTrcUsb = kNoUsb;
    gHazelMaxWorkers = maxWorkers;
    PageRun r;
    GDI_COLOR_SEND_PAGE_PARAM p = PageParam(im);
    CMS_SETTINGS s = DefaultSettings();
    r.bytes = CaptureStdout([&] { r.rc = Prnt_SendPage_Hazel(&p, GDI_PLATFORM_Z, &s, im.colorType); });
    r.checksum = gImageChecksum;
    gHazelMaxWorkers = 0;
    gTrcUsb = kLibusbTrcOps;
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

}  // namespace
