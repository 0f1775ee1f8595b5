// The bundled sample PDF through the real CUPS chain (cupsfilter with a
// shipped PPD and the built filter) down to the printer stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <span>
#include <string>

#include "filter_harness.h"
#include "gdi_catalog.h"
#include "gdi_decode.h"

using namespace mono_test;

namespace {

std::string PpdOf(GDI_MODEL_GROUP group)
{
    for (size_t i = 0; i < gGdiModelCount; i++) {
        const GDI_MODEL_INFO& m = gGdiModels[i];
        if (m.group == group && !m.color && FindGdiModel(m.modelName, false)) {
            std::string name = m.modelName;
            std::replace(name.begin(), name.end(), ' ', '-');
            return std::string(MARVEK_PPD_DIR) + "/" + name + ".ppd";
        }
    }
    return "";
}

std::string Slurp(const std::string& path)
{
    std::vector<uint8_t> b = ReadFile(path);
    return std::string(b.begin(), b.end());
}

TEST(MonoCupsfilter, SamplePdfBecomesTwoPrintedPages)
{
    struct Case {
        GDI_MODEL_GROUP group;
        gdi_decode::Platform platform;
        unsigned w, h;  // A4 on that platform
    } cases[] = {
        {GDI_GROUP_TEAK_SPRUCE, gdi_decode::Platform::Z, 4736, 6780},
        {GDI_GROUP_WILLOW, gdi_decode::Platform::C, 4800, 6780},
    };
    for (const Case& c : cases) {
        std::string ppd = PpdOf(c.group);
        SCOPED_TRACE(ppd);
        TempDir dir;
        // cupsfilter gives the filters no side channel: descriptor 4 stays closed.
        std::string cmd = std::string(MARVEK_CUPSFILTER_CHAIN) + " -B '" + MARVEK_BUILD_DIR + "' -p '" + ppd +
                          "' -n 1 -t sample -L '" + dir.file("log") + "' '" + MARVEK_SAMPLE_PDF + "' '" +
                          dir.file("job.prn") + "' 4>&-";
        int status = std::system(cmd.c_str());
        std::string log = Slurp(dir.file("log"));
        ASSERT_EQ(status, 0) << log;
        EXPECT_NE(log.find("PAGE: 2 1"), std::string::npos) << log;

        std::vector<uint8_t> stream = ReadFile(dir.file("job.prn"));
        gdi_decode::Result d = gdi_decode::decode(std::span<const uint8_t>(stream));
        ASSERT_TRUE(d.ok) << d.error << " at " << d.error_offset;
        EXPECT_EQ(d.platform, c.platform);
        ASSERT_EQ(d.pages.size(), 2u);
        for (const gdi_decode::Page& p : d.pages) {
            EXPECT_EQ(p.width, c.w);
            EXPECT_EQ(p.height, c.h);
            // Text, rules and grey ramps: a good deal of toner, far from all of it.
            size_t black = 0;
            for (uint8_t b : p.planes[gdi_decode::PLANE_K])
                black += __builtin_popcount(b);
            double share = static_cast<double>(black) / (static_cast<double>(p.width) * p.height);
            EXPECT_GT(share, 0.01);
            EXPECT_LT(share, 0.30);
        }
    }
}

}  // namespace
