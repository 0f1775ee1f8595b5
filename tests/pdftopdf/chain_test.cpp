// The pre-filter inside the real CUPS chain (cupsfilter with the queue's PPD),
// named by the PPD's *cupsPreFilter line.
#include "helpers.h"

#include <gtest/gtest.h>

using namespace pdftest;

TEST(CupsChain, CollatedDuplexJobGetsItsBlankPage)
{
  temp_dir dir, tmp;
  std::string ppd = dir / "queue.ppd", in = dir / "in.pdf", out = dir / "out.pdf";
  write_file(ppd, ppd_text(std::string(kDuplexOption) + kCollateOption,
                           "*cupsPreFilter: \"application/pdf 0 marvek-pdftopdf\"\n"));
  make_pdf(in, {{595, 842}, {612, 792}, {297, 420}});
  std::vector<std::string> chain = {
      "/bin/bash", CUPSFILTER_CHAIN, "-B", BUILD_DIR, "-p", ppd, "-n", "2",
      "-o", "Collate=True", "-o", "Duplex=DuplexNoTumble",
      "-E", "MARVEK_PDFSCALE_SH=" PDFSCALE_SH, "-E", "TMPDIR=" + tmp.path,
      // Stop after the pre-filter stage: what the next CUPS filter receives.
      "-m", "application/pdf", "-L", dir / "log", in, out};
  result r = run(chain, {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "TMPDIR=" + dir.path});
  std::string log = read_file(dir / "log");
  ASSERT_EQ(r.status, 0) << r.err << log;
  EXPECT_NE(log.find("DEBUG: [marvek] PID"), std::string::npos) << log;
  EXPECT_EQ(page_sizes(out),
            (std::vector<std::pair<int, int>>{{595, 842}, {612, 792}, {297, 420}, {297, 420}}));
  EXPECT_TRUE(page_is_blank(out, 4));
  EXPECT_FALSE(page_is_blank(out, 3));
  EXPECT_TRUE(tmp.entries().empty());

  // The same job down to the printer: the pre-filter runs before CUPS's own
  // pdftopdf, and the chain succeeds.
  write_file(ppd, ppd_text(std::string(kDuplexOption) + kCollateOption,
                           "*cupsPreFilter: \"application/pdf 0 marvek-pdftopdf\"\n"
                           "*cupsFilter2: \"application/vnd.cups-pdf application/vnd.marvek-pdf 0 "
                           "gziptoany\"\n"));
  chain[chain.size() - 5] = "printer/marvek";
  r = run(chain, {"PATH=/usr/sbin:/usr/bin:/sbin:/bin", "TMPDIR=" + dir.path});
  log = read_file(dir / "log");
  ASSERT_EQ(r.status, 0) << log;
  size_t pre = log.find("INFO: marvek-pdftopdf (PID"), cups = log.find("INFO: pdftopdf (PID");
  ASSERT_NE(pre, std::string::npos) << log;
  ASSERT_NE(cups, std::string::npos) << log;
  EXPECT_LT(pre, cups);
  EXPECT_NE(log.find("DEBUG: Page 3 size: 297 x 420"), std::string::npos) << log;
  EXPECT_FALSE(page_sizes(out).empty());
}
