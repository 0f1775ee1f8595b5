// Many bands converted at once, as the colour filter's workers do: every
// result must equal the same call made alone, and no call may see a half
// installed set of calibration curves.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "cms_host.h"

using cmstest::Call;
using cmstest::CurveBlock;
using cmstest::Library;

namespace {

// A spread of jobs: every mode, both depths and resolutions, adjustments on.
std::vector<Call> makeJobs(const CurveBlock& valid)
{
    std::vector<Call> jobs;
    for (int i = 0; i < 12; ++i) {
        const uint8_t mode = static_cast<uint8_t>(i % 6);
        const bool grey = mode == 1 || mode == 2;
        Call c(!grey, 128, 48);
        c.input.colorMode = mode;
        c.settings.depthExp = static_cast<uint8_t>(i % 4 == 3 ? 0 : 1);
        c.settings.resolution = static_cast<uint8_t>(i / 6);
        c.settings.blackByKOnly = static_cast<uint8_t>(i % 2);
        c.settings.saturationLevel = static_cast<uint8_t>(i % 6);
        c.settings.contrastLevel = static_cast<uint8_t>((i + 1) % 6);
        c.settings.lightnessLevel = static_cast<uint8_t>((i + 2) % 6);
        c.settings.cyanLevel = static_cast<uint8_t>((i + 3) % 6);
        c.settings.blackLevel = static_cast<uint8_t>((i + 4) % 6);
        c.input.yOffset = static_cast<uint16_t>(48 * i);
        for (size_t b = 0; b < c.image.size(); ++b)
            c.image[b] = static_cast<uint8_t>(b * 7 + i * 31 + b / 97);
        c.curves = i % 3 == 0 ? cmstest::zeroBlock() : valid;
        c.sizeBuffer();
        jobs.push_back(std::move(c));
    }
    return jobs;
}

// A valid block different from the built-in curves in every plane.
CurveBlock customBlock()
{
    return cmstest::uniformBlock([](int i) { return i < 128 ? i / 2 : 2 * i - 255; });
}

std::vector<std::vector<uint8_t>> runAlone(Library& lib, std::vector<Call> jobs)
{
    std::vector<std::vector<uint8_t>> out;
    for (Call& c : jobs) {
        EXPECT_EQ(c.run(lib.main()), 0);
        out.push_back(c.buffer);
    }
    return out;
}

// Runs every job on its own thread, `rounds` times over.
std::vector<std::vector<std::vector<uint8_t>>> runTogether(Library& lib, const std::vector<Call>& jobs, int rounds)
{
    std::vector<std::vector<std::vector<uint8_t>>> results(jobs.size());
    std::vector<int32_t> codes(jobs.size(), 0);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < jobs.size(); ++i)
        threads.emplace_back([&, i] {
            for (int r = 0; r < rounds; ++r) {
                Call c = jobs[i];
                int32_t code = c.run(lib.main());
                if (code != 0)
                    codes[i] = code;
                results[i].push_back(c.buffer);
            }
        });
    for (std::thread& t : threads)
        t.join();
    for (size_t i = 0; i < jobs.size(); ++i)
        EXPECT_EQ(codes[i], 0) << "job " << i;
    return results;
}

}  // namespace

TEST(VireoConcurrency, ParallelCallsMatchTheSameCallsAlone)
{
    const CurveBlock valid = customBlock();
    const std::vector<Call> jobs = makeJobs(valid);
    Library lib;
    // The page's curves are in force before the workers start.
    runAlone(lib, {jobs[1]});
    const auto alone = runAlone(lib, jobs);
    const auto together = runTogether(lib, jobs, 3);
    for (size_t i = 0; i < jobs.size(); ++i)
        for (const auto& result : together[i])
            EXPECT_EQ(result, alone[i]) << "job " << i;
}

TEST(VireoConcurrency, CurvesAreInstalledWholeOrNotAtAll)
{
    const CurveBlock valid = customBlock();
    const std::vector<Call> jobs = makeJobs(valid);
    std::vector<std::vector<uint8_t>> withDefaults, withCustom;
    {
        Library lib;
        std::vector<Call> invalidOnly = jobs;
        for (Call& c : invalidOnly)
            c.curves = cmstest::zeroBlock();
        withDefaults = runAlone(lib, invalidOnly);
        runAlone(lib, {jobs[1]});
        withCustom = runAlone(lib, jobs);
    }
    // A fresh library: the first valid blocks arrive while other bands with
    // invalid blocks are being converted.
    Library lib;
    const auto together = runTogether(lib, jobs, 2);
    for (size_t i = 0; i < jobs.size(); ++i) {
        ASSERT_NE(withDefaults[i], withCustom[i]) << "job " << i << " cannot tell the curves apart";
        for (const auto& result : together[i]) {
            if (jobs[i].curves == valid)
                EXPECT_EQ(result, withCustom[i]) << "job " << i;
            else
                EXPECT_TRUE(result == withDefaults[i] || result == withCustom[i]) << "job " << i;
        }
    }
}
