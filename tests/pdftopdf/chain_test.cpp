// The pre-filter inside the real CUPS chain (cupsfilter with the queue's PPD),
// named by the PPD's *cupsPreFilter line.
#include "helpers.h"

#include <filesystem>
#include <gtest/gtest.h>

using namespace pdftest;

namespace {

// A collated duplex job of two copies through the chain up to `final_type`.
// The chain harness hands marvek-pdftopdf the scaling script of this tree.
result chain_job(const std::string& ppd, const std::string& final_type, const std::string& in, const std::string& out,
                 const std::string& log, const std::string& filter_tmp)
{
    return run({"/bin/bash", CUPSFILTER_CHAIN,
                "-B",        BUILD_DIR,
                "-p",        ppd,
                "-n",        "2",
                "-o",        "Collate=True",
                "-o",        "Duplex=DuplexNoTumble",
                "-E",        "TMPDIR=" + filter_tmp,
                "-m",        final_type,
                "-L",        log,
                in,          out},
               {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"});
}

}  // namespace

TEST(CupsChain, CollatedDuplexJobGetsItsBlankPage)
{
    temp_dir dir, tmp;
    std::string ppd = dir / "queue.ppd", in = dir / "in.pdf", out = dir / "out.pdf";
    std::string log = dir / "log";
    write_file(ppd, ppd_text(std::string(kDuplexOption) + kCollateOption,
                             "*cupsPreFilter: \"application/pdf 0 marvek-pdftopdf\"\n"));
    make_pdf(in, {{595, 842}, {612, 792}, {297, 420}});

    // Stop after the pre-filter stage: what the next CUPS filter receives.
    result r = chain_job(ppd, "application/pdf", in, out, log, tmp.path);
    ASSERT_EQ(r.status, 0) << r.err << read_file(log);
    EXPECT_NE(read_file(log).find("DEBUG: [marvek] PID"), std::string::npos);
    EXPECT_EQ(page_sizes(out), (std::vector<std::pair<int, int>>{{595, 842}, {612, 792}, {297, 420}, {297, 420}}));
    EXPECT_TRUE(page_is_blank(out, 4));
    EXPECT_FALSE(page_is_blank(out, 3));
    EXPECT_TRUE(tmp.entries().empty());

    // The same job down to the printer: the pre-filter runs before CUPS's own
    // pdftopdf, and the chain succeeds.
    write_file(ppd, ppd_text(std::string(kDuplexOption) + kCollateOption,
                             "*cupsPreFilter: \"application/pdf 0 marvek-pdftopdf\"\n"
                             "*cupsFilter2: \"application/vnd.cups-pdf application/vnd.marvek-pdf 0 "
                             "gziptoany\"\n"));
    r = chain_job(ppd, "printer/marvek", in, out, log, tmp.path);
    std::string text = read_file(log);
    ASSERT_EQ(r.status, 0) << text;
    size_t pre = text.find("INFO: marvek-pdftopdf (PID"), cups = text.find("INFO: pdftopdf (PID");
    ASSERT_NE(pre, std::string::npos) << text;
    ASSERT_NE(cups, std::string::npos) << text;
    EXPECT_LT(pre, cups);
    EXPECT_NE(text.find("DEBUG: Page 3 size: 297 x 420"), std::string::npos) << text;
    EXPECT_FALSE(page_sizes(out).empty());
    EXPECT_TRUE(tmp.entries().empty());
}

TEST(CupsChain, GeneratedPpdsRoutePdfThroughThePreFilter)
{
    // One PPD of each family the build generated: raster and PostScript.
    std::string gdi, ps;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(BUILD_DIR "/ppd", ec)) {
        if (entry.path().extension() != ".ppd")
            continue;
        std::string text = read_file(entry.path());
        if (gdi.empty() && text.find(" rastertoMarvek\"") != std::string::npos)
            gdi = entry.path();
        if (ps.empty() && text.find(" pstoMarvek\"") != std::string::npos)
            ps = entry.path();
    }
    if (gdi.empty() && ps.empty())
        GTEST_SKIP() << "this build generated no PPD files";
    for (const std::string& ppd : {gdi, ps}) {
        if (ppd.empty())
            continue;
        SCOPED_TRACE(ppd);
        EXPECT_NE(read_file(ppd).find("\n*cupsPreFilter: \"application/pdf 0 marvek-pdftopdf\"\n"), std::string::npos);
        temp_dir dir, tmp;
        std::string in = dir / "in.pdf", out = dir / "out.pdf", log = dir / "log";
        make_pdf(in, {{595, 842}, {612, 792}, {297, 420}});
        result r = chain_job(ppd, "application/pdf", in, out, log, tmp.path);
        ASSERT_EQ(r.status, 0) << read_file(log);
        EXPECT_EQ(page_sizes(out), (std::vector<std::pair<int, int>>{{595, 842}, {612, 792}, {297, 420}, {297, 420}}));
        EXPECT_TRUE(page_is_blank(out, 4));
    }
}
