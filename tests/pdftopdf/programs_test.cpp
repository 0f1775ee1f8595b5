// The external programs as the pre-filter drives them: qpdf for the version,
// the page count and the page size; Ghostscript for the blank page and the
// merge; the reports on how a child ended.
#include "helpers.h"
#include "pdf_attr.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace pdftest;

namespace {

// Member order matters. tmp is created before TMPDIR points to it, and since members are destroyed
// in reverse, the guards restore the environment before the directories are removed.
struct ProgramsTest : ::testing::Test {
    temp_dir dir;  // fixtures
    temp_dir tmp;  // TMPDIR of the code under test
    env_guard tmpdir{"TMPDIR", tmp.path};
    env_guard gs{"MARVEK_GS_PATH", "/usr/bin/gs"};
    // Starts zeroed, so that a test begins with no pages; TearDown hands it to release_pdf_attr.
    pdf_attr_t* attr = static_cast<pdf_attr_t*>(calloc(1, sizeof(pdf_attr_t)));
    // g_gs_path is global and some tests point it at a broken program, so it is cleared on both
    // sides of each test.
    void SetUp() override { g_gs_path[0] = '\0'; }
    void TearDown() override
    {
        release_pdf_attr(attr);
        g_gs_path[0] = '\0';
    }
    // A stand-in qpdf that says which version it is and hands everything
    // else to the real one.
    std::string fake_qpdf(const std::string& subdir, const std::string& version)
    {
        std::string bin = dir / subdir;
        mkdir(bin.c_str(), 0755);
        // The division binds tighter than the additions, so the log's path is built first. The
        // script uses shell built-ins and an absolute path to qpdf, so it does not depend on PATH.
        write_file(bin + "/qpdf",
                   "#!/bin/sh\nif [ \"$1\" = --version ]; then echo 'qpdf version " + version +
                       "'; exit 0; fi\necho \"$0\" >> " + dir / "qpdf-calls" + "\nexec /usr/bin/qpdf \"$@\"\n",
                   0755);
        return bin;
    }
};

}  // namespace

TEST_F(ProgramsTest, QpdfVersionFromTheSearchPath)
{
    {
        env_guard path("PATH", fake_qpdf("new", "10.6.3") + ":/bin");
        EXPECT_TRUE(is_qpdfversion_beyond8());
    }
    {
        env_guard path("PATH", fake_qpdf("old", "7.1.1") + ":/bin");
        EXPECT_FALSE(is_qpdfversion_beyond8());
    }
    {
        env_guard path("PATH", dir.path);  // no qpdf at all
        EXPECT_FALSE(is_qpdfversion_beyond8());
    }
    env_guard path("PATH", "/usr/bin:/bin");
    EXPECT_TRUE(is_qpdfversion_beyond8());  // Debian 12 ships qpdf 11
}

TEST_F(ProgramsTest, PageCountAndTheFallBackQpdf)
{
    std::string pdf = dir / "three.pdf";
    make_pdf(pdf, {{595, 842}, {595, 842}, {300, 400}});
    // The fallback reports version 7, yet the rounds below expect it to be used: its own version
    // is no bar.
    std::string fallback = fake_qpdf("vendor", "7.0.0") + "/qpdf";
    {
        env_guard path("PATH", "/usr/bin:/bin");
        EXPECT_EQ(read_pdf_attr(attr, pdf.c_str(), fallback.c_str()), 3);
        EXPECT_STREQ(attr->qpdf, "qpdf");
        EXPECT_EQ(get_pdf_pages(attr), 3);
        // Three pages give the valid indexes 0 to 2; both neighbours of that range return null.
        ASSERT_NE(get_page_attr(attr, 2), nullptr);
        EXPECT_EQ(get_page_attr(attr, 3), nullptr);
        EXPECT_EQ(get_page_attr(attr, -1), nullptr);
    }
    // Two reasons to fall back: a qpdf that is too old, and none at all.
    for (const std::string& p : {fake_qpdf("old", "7.1.1") + ":/bin", dir.path}) {
        env_guard path("PATH", p);
        // The log is emptied for each round, so the exact comparison below proves a single working
        // call, made by the fallback and not by the old qpdf.
        unlink((dir / "qpdf-calls").c_str());
        EXPECT_EQ(read_pdf_attr(attr, pdf.c_str(), fallback.c_str()), 3) << p;
        EXPECT_STREQ(attr->qpdf, fallback.c_str());
        EXPECT_EQ(read_file(dir / "qpdf-calls"), fallback + "\n");
    }
    env_guard path("PATH", dir.path);
    // With no qpdf to run the answer is 0, and the count of 3 from the earlier read is gone. A
    // file that qpdf cannot read gives -1 instead, as the next test shows.
    EXPECT_EQ(read_pdf_attr(attr, pdf.c_str(), (dir / "no-such-qpdf").c_str()), 0);
    EXPECT_EQ(get_pdf_pages(attr), 0);
}

TEST_F(ProgramsTest, BadFilesHaveNoPageCount)
{
    env_guard path("PATH", "/usr/bin:/bin");
    std::string bad = dir / "bad.pdf";
    write_file(bad, "%PDF-1.4\nthis is not a document\n");
    // The fallback path does not exist, so these answers come from the qpdf in PATH.
    EXPECT_EQ(read_pdf_attr(attr, bad.c_str(), "/nonexistent"), -1);
    EXPECT_EQ(read_pdf_attr(attr, (dir / "missing.pdf").c_str(), "/nonexistent"), -1);
    EXPECT_EQ(read_pdf_attr(attr, "", "/nonexistent"), -1);
    // A name that reads like an option stays a file name.
    std::string pdf = dir / "-x.pdf";
    make_pdf(pdf, {{200, 200}});
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
    // Only a relative name can begin with a dash, so the test moves into the directory. The
    // working directory belongs to the whole process and must be put back before dir is removed.
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    EXPECT_EQ(read_pdf_attr(attr, "-x.pdf", "/nonexistent"), 1);
    ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(ProgramsTest, PageSizeFromTheMediaBox)
{
    env_guard path("PATH", "/usr/bin:/bin");
    std::string pdf = dir / "mixed.pdf";
    make_pdf(pdf, {{595, 842}, {612, 792}, {300, 400}});
    ASSERT_EQ(read_pdf_attr(attr, pdf.c_str(), "/nonexistent"), 3);
    // Sizes are read one page at a time and in any order; page index 1 is left out on purpose and
    // checked below.
    for (int i : {2, 0}) {
        ASSERT_EQ(read_page_size(attr, i), 0);
    }
    EXPECT_EQ(get_page_attr(attr, 2)->width, 300);
    EXPECT_EQ(get_page_attr(attr, 2)->height, 400);
    EXPECT_EQ(get_page_attr(attr, 0)->width, 595);
    EXPECT_EQ(get_page_attr(attr, 1)->width, 0);  // not asked for
    EXPECT_EQ(read_page_size(attr, 3), -1);
}

TEST_F(ProgramsTest, InheritedAndIndirectMediaBox)
{
    env_guard path("PATH", "/usr/bin:/bin");
    // Page 2 has no MediaBox of its own: it inherits the page tree's, which is
    // an indirect array; qpdf rebuilds the cross-reference table.
    std::string raw = dir / "raw.pdf", pdf = dir / "inherit.pdf";
    // The objects are written without a cross-reference table, which spares the test from
    // computing byte offsets.
    write_file(raw, "%PDF-1.4\n"
                    "1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                    "2 0 obj << /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox 5 0 R >> endobj\n"
                    "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 500 700] >> endobj\n"
                    "4 0 obj << /Type /Page /Parent 2 0 R >> endobj\n"
                    "5 0 obj [ 10 20 429.6 615.4 ] endobj\n"
                    "trailer << /Root 1 0 R /Size 6 >>\n%%EOF\n");
    result fix = run({"/usr/bin/qpdf", raw, pdf}, {"PATH=/usr/bin:/bin"});
    // qpdf exits with 3 when it succeeded with warnings, which the rebuilt table causes.
    ASSERT_TRUE(fix.status == 0 || fix.status == 3) << fix.err;
    ASSERT_EQ(read_pdf_attr(attr, pdf.c_str(), "/nonexistent"), 2);
    ASSERT_EQ(read_page_size(attr, 1), 0);
    // The size is the difference of the corners, rounded: 429.6 - 10 = 419.6 gives 420, and 615.4
    // - 20 = 595.4 gives 595.
    EXPECT_EQ(get_page_attr(attr, 1)->width, 420);
    EXPECT_EQ(get_page_attr(attr, 1)->height, 595);
    ASSERT_EQ(read_page_size(attr, 0), 0);
    // The page's own box wins over the one in the page tree.
    EXPECT_EQ(get_page_attr(attr, 0)->width, 500);
}

TEST_F(ProgramsTest, BlankPageOfTheGivenSize)
{
    char name[512];
    ASSERT_EQ(get_empty_pdf(300, 400, name, sizeof(name)), 0);
    EXPECT_EQ(page_sizes(name), (std::vector<std::pair<int, int>>{{300, 400}}));
    EXPECT_TRUE(page_is_blank(name, 1));
    // The caller owns the file and deletes it. tmp is the TMPDIR of this test, so any other
    // leftover would show up in its entries.
    unlink(name);
    EXPECT_TRUE(tmp.entries().empty());

    // A size that cannot be a page, or no Ghostscript: failure and no file.
    EXPECT_EQ(get_empty_pdf(0, 0, name, sizeof(name)), -1);
    // name still held the first file's path, so a failure must clear it.
    EXPECT_STREQ(name, "");
    std::string broken_gs = dir / "gs";
    // Two kinds of failure follow: a Ghostscript that starts and exits with 1, and a path where
    // there is no program.
    write_file(broken_gs, "#!/bin/sh\nexit 1\n", 0755);
    snprintf(g_gs_path, sizeof(g_gs_path), "%s", broken_gs.c_str());
    EXPECT_EQ(get_empty_pdf(300, 400, name, sizeof(name)), -1);
    snprintf(g_gs_path, sizeof(g_gs_path), "%s", (dir / "no-gs").c_str());
    EXPECT_EQ(get_empty_pdf(300, 400, name, sizeof(name)), -1);
    EXPECT_TRUE(tmp.entries().empty());
}

TEST_F(ProgramsTest, CombineAppendsInOrder)
{
    std::string a = dir / "a.pdf", b = dir / "b.pdf", out = dir / "out%d.pdf";
    // The three pages differ in size, so the list of sizes also shows their order.
    make_pdf(a, {{595, 842}, {300, 400}});
    make_pdf(b, {{200, 250}});
    const char* inputs[] = {a.c_str(), b.c_str()};
    ASSERT_EQ(combine_pdf(out.c_str(), inputs, 2), 0);
    // '%' in the output name stays literal.
    EXPECT_EQ(page_sizes(out), (std::vector<std::pair<int, int>>{{595, 842}, {300, 400}, {200, 250}}));

    // A Ghostscript that cannot be run: the child reports and exits 1.
    snprintf(g_gs_path, sizeof(g_gs_path), "%s", (dir / "no-gs").c_str());
    EXPECT_EQ(combine_pdf((dir / "o3.pdf").c_str(), inputs, 2), 1);
    // An empty input list is refused with -1, distinct from the 1 of a child that failed.
    EXPECT_EQ(combine_pdf((dir / "o3.pdf").c_str(), inputs, 0), -1);
}

TEST(WaitStatus, Reports)
{
    // Forks a child that runs body and returns its pid with the raw wait status. body must end the
    // process itself, or the child would carry on running the tests. EXPECT is used because ASSERT
    // needs a function returning void.
    auto child = [](auto body) {
        pid_t pid = fork();
        if (pid == 0)
            body();
        int status = 0;
        EXPECT_EQ(wait_process(pid, &status), pid);
        return std::make_pair(pid, status);
    };
    auto [p0, s0] = child([] { _exit(0); });
    EXPECT_EQ(report_wait_status(p0, "x", s0), 0);
    auto [p3, s3] = child([] { _exit(3); });
    EXPECT_EQ(report_wait_status(p3, nullptr, s3), 3);
    auto [pt, st] = child([] {
        raise(SIGTERM);
        // Ends the child even if the signal did not, so that it never returns into the test.
        _exit(0);
    });
    // A signal is reported by its bare number, without the 128 that run() adds.
    EXPECT_EQ(report_wait_status(pt, "x", st), SIGTERM);
    auto [pk, sk] = child([] {
        raise(SIGKILL);
        _exit(0);
    });
    EXPECT_EQ(report_wait_status(pk, "x", sk), SIGKILL);
    // A pid of -1 stands for a failed wait, whose report is errno; it has to be set right before
    // the call.
    errno = ECHILD;
    EXPECT_EQ(report_wait_status(-1, "x", 0), ECHILD);
}
