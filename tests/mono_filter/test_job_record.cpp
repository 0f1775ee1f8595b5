// Jobs run one after another in one process leave nothing behind for the
// next: each one's stream and exit status are those of a fresh process.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "filter_harness.h"
#include "raster_job_in_process.h"
#include "rastertoMarvek.h"

using namespace mono_test;

namespace {

// The PJL job time ("mm:hh:DD:MM:YYYY\r\n") differs between two runs that
// straddle a minute; nothing else may.
void MaskJobTime(std::vector<uint8_t>& s)
{
    const char* shape = "99:99:99:99:9999\r\n";
    const size_t n = 18;
    for (size_t i = 0; i + n <= s.size(); i++) {
        bool match = true;
        for (size_t k = 0; k < n && match; k++)
            match = shape[k] == '9' ? (s[i + k] >= '0' && s[i + k] <= '9') : s[i + k] == uint8_t(shape[k]);
        if (match)
            std::fill(s.begin() + i, s.begin() + i + 16, uint8_t('#'));
    }
}

struct JobCase {
    const char* name;
    const char* platform;
    bool manualDuplexPpd;
    const char* options;
    int pages;
    unsigned copies;
    unsigned dpi;
    unsigned duplex;  // header Duplex
};

TEST(MonoJobRecord, JobsInOneProcessMatchFreshRuns)
{
    // Each job leaves state the next one must not see: the 2-bit mode and
    // copies of platform M, the manual duplex of platform Z with its spools
    // and reverse order, a duplex job's blank page, then plain jobs again.
    const JobCase jobs[] = {
        {"M 1200 dpi collated copies", "PLATFORM_M", false, "DPI1200=True Collate=True", 2, 3, 1200, 0},
        {"Z duplex turned manual, reversed", "PLATFORM_Z", true, "outputorder=Reverse TonerMode=True", 3, 2, 600, 1},
        {"M plain", "PLATFORM_M", false, "", 2, 1, 600, 0},
        {"C copies", "PLATFORM_C", true, "Density=4", 1, 2, 600, 0},
        {"Z plain", "PLATFORM_Z", false, "", 1, 1, 600, 0},
    };
    setenv("MARVEK_MANUAL_DUPLEX_PAUSE", "0", 1);
    TempDir dir;
    const std::string tmp = dir.file("tmp");
    mkdir(tmp.c_str(), 0700);

    std::vector<job_test::InProcessResult> inProcess;
    std::vector<std::string> ppds, rasters;
    for (size_t i = 0; i < std::size(jobs); i++) {
        const JobCase& j = jobs[i];
        PpdSpec spec;
        spec.platform = j.platform;
        spec.manualDuplex = j.manualDuplexPpd;
        ppds.push_back(dir.file("job" + std::to_string(i) + ".ppd"));
        WritePpd(ppds.back(), spec);
        std::vector<RasterPage> pages;
        for (int p = 0; p < j.pages; p++) {
            pages.push_back(PatternPage(100, 120, 833 * j.dpi / 600, 1000 * j.dpi / 600, j.dpi, p + 3 * i));
            pages.back().header.NumCopies = j.copies;
            pages.back().header.Duplex = static_cast<cups_bool_t>(j.duplex);
        }
        rasters.push_back(dir.file("job" + std::to_string(i) + ".ras"));
        WriteRaster(rasters.back(), pages);

        MonoScreenProducer producer;
        inProcess.push_back(
            job_test::RunInProcess(producer, {{"4", "u", "t", "1", j.options}, rasters.back(), ppds.back(), tmp, -1}));
    }
    for (size_t i = 0; i < std::size(jobs); i++) {
        SCOPED_TRACE(jobs[i].name);
        RunSpec fresh;
        fresh.args = {"4", "u", "t", "1", jobs[i].options};
        fresh.input = rasters[i];
        fresh.ppd = ppds[i];
        fresh.tmpdir = tmp;
        RunResult r = RunFilter(fresh);
        ASSERT_EQ(inProcess[i].exitStatus, 0) << inProcess[i].err;
        EXPECT_EQ(r.exitStatus, inProcess[i].exitStatus) << r.err;
        MaskJobTime(r.out);
        MaskJobTime(inProcess[i].out);
        EXPECT_GT(r.out.size(), 1000u);
        EXPECT_TRUE(r.out == inProcess[i].out)
            << "fresh " << r.out.size() << " bytes, in-process " << inProcess[i].out.size();
    }
    EXPECT_TRUE(DirEntries(tmp).empty()) << "spool files left behind";
    unsetenv("MARVEK_MANUAL_DUPLEX_PAUSE");
}

}  // namespace
