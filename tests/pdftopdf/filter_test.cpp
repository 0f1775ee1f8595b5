// The marvek-pdftopdf program as CUPS runs it: arguments, PPD in the
// environment, the document as a file or on standard input, the result on
// standard output, and nothing left in TMPDIR.
#include "helpers.h"

#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace pdftest;

namespace {

using sizes = std::vector<std::pair<int, int>>;

// Runs the built filter as a child process with an environment made from scratch. Fixtures and the
// filter's TMPDIR are separate directories, so that whatever is left in tmp after a run came from
// the filter. A test changes paths or search_path first and then calls filter(), which reads both
// anew for each run.
struct FilterTest : ::testing::Test {
    temp_dir dir;  // fixtures
    temp_dir tmp;  // the filter's TMPDIR
    std::string ppd = dir / "queue.ppd";
    // Has the duplex option but no Collate option, for the case where the job asks for something
    // the queue does not offer.
    std::string ppd_no_collate = dir / "nocollate.ppd";
    // Overrides of the program paths; the others keep their built-in values.
    std::vector<std::string> paths = {"MARVEK_PDFSCALE_SH=" PDFSCALE_SH,
                                      "MARVEK_QPDF_FALLBACK=" + dir / "no-qpdf-here"};
    // Becomes the child's whole PATH, so a test can hide the system's qpdf by pointing it
    // elsewhere.
    std::string search_path = "/usr/bin:/bin";

    void SetUp() override
    {
        write_file(ppd, ppd_text(std::string(kDuplexOption) + kCollateOption));
        write_file(ppd_no_collate, ppd_text(kDuplexOption));
    }
    // Replaces or adds one "NAME=value" override.
    void set_path(const std::string& entry)
    {
        // The name keeps its '=', so a variable whose name merely begins the same way is not
        // replaced. The entry must contain an '=': without one the name would be empty and match
        // the first override.
        std::string name = entry.substr(0, entry.find('=') + 1);
        for (std::string& p : paths)
            if (p.compare(0, name.size(), name) == 0) {
                p = entry;
                return;
            }
        paths.push_back(entry);
    }
    std::vector<std::string> env(const std::string& ppd_file) const
    {
        // Nothing is inherited from the test's own environment. With an empty ppd_file the PPD
        // variable is missing altogether, not set to an empty string.
        std::vector<std::string> e = paths;
        e.push_back("PATH=" + search_path);
        e.push_back("TMPDIR=" + tmp.path);
        if (!ppd_file.empty())
            e.push_back("PPD=" + ppd_file);
        return e;
    }
    result filter(const std::string& ppd_file, const std::string& copies, const std::string& options,
                  const std::string& file, const std::string& stdin_file = "")
    {
        // The order is the CUPS one: job id, user, title, copies, options. Without a file the
        // argument is left out, and the filter then reads standard input.
        std::vector<std::string> argv = {PDFTOPDF_FILTER, "7", "alice", "Report", copies, options};
        if (!file.empty())
            argv.push_back(file);
        result r = run(argv, env(ppd_file), stdin_file);
        // Checked after each run, failed ones included. The message is evaluated only when the
        // check fails, so front() never meets an empty list.
        EXPECT_TRUE(tmp.entries().empty()) << "left in TMPDIR: " << tmp.entries().front();
        return r;
    }
    // Gives back the path, because the page helpers read a file and not a buffer.
    std::string save(const result& r, const std::string& name)
    {
        write_file(dir / name, r.out);
        return dir / name;
    }
};

// Together with more than one copy and an odd page count, these options are what makes a blank
// page due.
const char* kCollatedDuplex = "Collate=True Duplex=DuplexNoTumble";

}  // namespace

TEST_F(FilterTest, OddDocumentGetsABlankPageOfItsLastPageSize)
{
    // The page counts are odd (5, 1, 3 and 3), and in the longer documents the last page has a
    // size of its own, so a blank page that copied another page's size would show up.
    struct {
        sizes pages;
        const char* options;
    } cases[] = {
        {{{595, 842}, {595, 842}, {612, 792}, {595, 842}, {300, 400}}, kCollatedDuplex},
        {{{250, 350}}, kCollatedDuplex},
        {{{595, 842}, {595, 842}, {420, 595}}, "Collate=True Duplex=DuplexTumble"},
        {{{595, 842}, {595, 842}, {420, 595}}, "Collate=True sides=two-sided-long-edge"},
    };
    for (const auto& c : cases) {
        std::string in = dir / "in.pdf";
        std::vector<page_spec> spec;
        for (auto [w, h] : c.pages)
            spec.push_back({w, h});
        make_pdf(in, spec);
        result r = filter(ppd, "2", c.options, in);
        ASSERT_EQ(r.status, 0) << r.err;
        std::string out = save(r, "out.pdf");
        sizes expected = c.pages;
        // The first case ends in 300 x 400, so six pages are expected, the sixth again 300 x 400.
        expected.push_back(c.pages.back());
        EXPECT_EQ(page_sizes(out), expected) << c.options;
        // Pages count from 1: of six pages the last must be blank, and the check below makes sure
        // that page 5 still has its content.
        EXPECT_TRUE(page_is_blank(out, static_cast<int>(expected.size())));
        EXPECT_FALSE(page_is_blank(out, static_cast<int>(c.pages.size())));
        EXPECT_NE(r.err.find("DEBUG: [marvek] PID"), std::string::npos);
    }
}

TEST_F(FilterTest, DocumentPassesUnchangedWhenNoBlankPageIsDue)
{
    std::string odd = dir / "odd.pdf", even = dir / "even.pdf";
    make_pdf(odd, {{595, 842}, {595, 842}, {595, 842}, {595, 842}, {300, 400}});
    make_pdf(even, {{595, 842}, {595, 842}, {595, 842}, {300, 400}});
    // Each case takes away something the blank page depends on: a second copy, an odd page count,
    // Collate in the PPD, duplex, collation, or the options altogether.
    struct {
        const std::string* ppd_file;
        const char* copies;
        const char* options;
        const std::string* in;
    } cases[] = {
        {&ppd, "1", kCollatedDuplex, &odd},
        {&ppd, "2", kCollatedDuplex, &even},
        {&ppd_no_collate, "2", kCollatedDuplex, &odd},  // the job option alone does not count
        {&ppd, "2", "Collate=True Duplex=None", &odd},
        {&ppd, "2", "Collate=False Duplex=DuplexNoTumble", &odd},
        {&ppd, "3", "", &odd},
    };
    for (const auto& c : cases) {
        result r = filter(*c.ppd_file, c.copies, c.options, *c.in);
        ASSERT_EQ(r.status, 0) << r.err;
        // Compared byte by byte: the document has to come through as it is, not rewritten into an
        // equivalent PDF. EXPECT_TRUE keeps a failure from printing both files.
        EXPECT_TRUE(r.out == read_file(*c.in)) << c.copies << " " << c.options;
    }
}

TEST_F(FilterTest, DocumentOnStandardInput)
{
    std::string in = dir / "in.pdf";
    make_pdf(in, {{595, 842}, {595, 842}, {300, 400}});
    // The empty file name leaves out the last argument, so the document arrives through the
    // child's standard input.
    result r = filter(ppd, "2", kCollatedDuplex, "", in);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(page_sizes(save(r, "out.pdf")), (sizes{{595, 842}, {595, 842}, {300, 400}, {300, 400}}));
    // With one copy no blank page is due, and the piped document must come out with the same
    // bytes.
    r = filter(ppd, "1", kCollatedDuplex, "", in);
    EXPECT_TRUE(r.out == read_file(in));
}

TEST_F(FilterTest, EmptyInputWritesNothing)
{
    std::string empty = dir / "empty.pdf";
    write_file(empty, "");
    // An empty document counts as success with no output, whether it comes as a file or on
    // standard input.
    for (bool on_stdin : {false, true}) {
        result r = on_stdin ? filter(ppd, "2", kCollatedDuplex, "", empty) : filter(ppd, "2", kCollatedDuplex, empty);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("is empty with errno"), std::string::npos);
    }
}

TEST_F(FilterTest, FailuresExitOneWithTheirMessage)
{
    std::string good = dir / "good.pdf", broken = dir / "broken.pdf";
    make_pdf(good, {{595, 842}});
    // Begins like a PDF but has no page tree, cross-reference table or trailer, so it differs from
    // the text file, which is no PDF at all.
    write_file(broken, "%PDF-1.5\n1 0 obj << /Type /Catalog >> endobj\ngarbage\n");
    std::string text = dir / "text.pdf", locked = dir / "locked.pdf", empty = dir / "nopages.pdf";
    write_file(text, "Dear printer,\nthis is no PDF.\n");
    // The user password is not empty, so the file cannot be opened without it.
    ASSERT_EQ(
        run({"/usr/bin/qpdf", "--encrypt", "user", "owner", "256", "--", good, locked}, {"PATH=/usr/bin:/bin"}).status,
        0);
    ASSERT_EQ(run({"/usr/bin/qpdf", "--empty", empty}, {"PATH=/usr/bin:/bin"}).status, 0);
    struct {
        const char* what;
        // An empty ppd_file means no PPD variable, and an empty env_override means that the
        // built-in paths stay. The message only has to occur somewhere in stderr.
        std::string ppd_file, env_override, in, message;
    } cases[] = {
        {"no PPD", "", "", good,
         "DEBUG: Unable to open ppd file, the possible reason is that there is no PPD in the "
         "environment variable.\n"},
        {"PPD missing", dir / "gone.ppd", "", good, "DEBUG: PPD path does not exist in the command line(argv[5]).\n"},
        {"no scaling script", ppd, "MARVEK_PDFSCALE_SH=" + dir / "pdfscale.sh", good, "DEBUG: 判断是否 pdf_attr 合法"},
        {"no CUPS pdftopdf", ppd, "MARVEK_CUPS_PDFTOPDF=" + dir / "pdftopdf", good, "DEBUG: pdf_attr == <null> \n"},
        {"no Ghostscript", ppd, "MARVEK_GS_PATH=" + dir / "gs", good,
         "is not access with error 2(No such file or directory)"},
        {"broken PDF", ppd, "", broken, "DEBUG: Illegal number of pages.\n"},
        {"broken PDF, said why", ppd, "", broken,
         "\nERROR: The PDF document is damaged and cannot be read; it cannot be printed.\n"},
        {"not a PDF", ppd, "", text, "\nERROR: The document is not a PDF file; it cannot be printed.\n"},
        {"encrypted", ppd, "", locked,
         "\nERROR: The PDF document is encrypted and needs a password; it cannot be printed.\n"},
        {"no pages", ppd, "", empty, "\nERROR: The PDF document has no pages; nothing was printed.\n"},
        {"no input file", ppd, "", dir / "absent.pdf", "DEBUG: Unable to open data file.\n"},
    };
    // set_path changes the member, so each case starts again from this copy; otherwise one missing
    // program would carry over into the next case.
    const std::vector<std::string> base = paths;
    for (const auto& c : cases) {
        paths = base;
        if (!c.env_override.empty())
            set_path(c.env_override);
        // Two collated duplex copies of the one-page document make a blank page due, so the
        // missing script, pdftopdf or Ghostscript is really needed.
        result r = filter(c.ppd_file, "2", kCollatedDuplex, c.in);
        EXPECT_EQ(r.status, 1) << c.what;
        // A failed job must not hand part of a document to the next filter.
        EXPECT_EQ(r.out, "") << c.what;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.what << "\n" << r.err;
    }
}

TEST_F(FilterTest, WrongArgumentCount)
{
    // The filter takes five or six arguments after its name; these calls give four and seven.
    for (auto argv : {std::vector<std::string>{PDFTOPDF_FILTER, "1", "u", "t", "1"},
                      std::vector<std::string>{PDFTOPDF_FILTER, "1", "u", "t", "1", "", "a", "b"}}) {
        // Started directly, since filter() cannot produce a wrong number of arguments.
        result r = run(argv, env(ppd));
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("Usage: " PDFTOPDF_FILTER " job user title copies options [file]\n"), std::string::npos);
    }
}

TEST_F(FilterTest, FallBackQpdfWhenTheSearchPathHasNoUsableOne)
{
    // The vendor copy notes each call and hands the work to the real qpdf.
    std::string vendor = dir / "vendor-qpdf";
    // Each call adds a line to the record, and exec passes on the real program's exit status
    // unchanged.
    write_file(vendor, "#!/bin/sh\necho called >> " + dir / "vendor-calls" + "\nexec /usr/bin/qpdf \"$@\"\n", 0755);
    std::string old_bin = dir / "oldbin";
    mkdir(old_bin.c_str(), 0755);
    // Only ever prints a version, one the filter is expected to turn down, so any real work sent
    // to it would fail.
    write_file(old_bin + "/qpdf", "#!/bin/sh\necho 'qpdf version 7.1.1'\n", 0755);
    set_path("MARVEK_QPDF_FALLBACK=" + vendor);

    std::string in = dir / "in.pdf";
    make_pdf(in, {{595, 842}, {595, 842}, {300, 400}});
    std::string no_bin = dir / "nobin";
    mkdir(no_bin.c_str(), 0755);
    // The first directory holds an unsuitable qpdf, the second none. Each is the whole search
    // path, so /usr/bin/qpdf is reached only through the vendor script.
    for (const std::string& p : {old_bin, no_bin}) {
        search_path = p;
        // Removes the record of the round before, so that a non-empty one proves a call in this
        // round.
        unlink((dir / "vendor-calls").c_str());
        result r = filter(ppd, "2", kCollatedDuplex, in);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("DEBUG: cmd_getpageCount -->" + vendor + " --show-npages"), std::string::npos);
        EXPECT_NE(read_file(dir / "vendor-calls"), "");
        // Three pages and the blank one: the work was done by the fallback, not just the version
        // check.
        EXPECT_EQ(page_sizes(save(r, "out.pdf")).size(), 4u);
    }
    // Neither usable: the page count cannot be had.
    set_path("MARVEK_QPDF_FALLBACK=" + dir / "absent-qpdf");
    // search_path still names the empty directory, so no qpdf is left to count pages.
    result r = filter(ppd, "2", kCollatedDuplex, in);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
}

TEST_F(FilterTest, FailedBlankPageLeavesTheDocumentAsItWas)
{
    // Ghostscript is there but fails: the job goes on with the document as sent.
    std::string gs = dir / "gs";
    // Present and executable but failing, unlike the missing Ghostscript above: that fails the job
    // with status 1, this one only costs the blank page.
    write_file(gs, "#!/bin/sh\necho 'Error: /invalidaccess' >&2\nexit 1\n", 0755);
    set_path("MARVEK_GS_PATH=" + gs);
    std::string in = dir / "in.pdf";
    make_pdf(in, {{595, 842}});
    result r = filter(ppd, "2", kCollatedDuplex, in);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == read_file(in));
    EXPECT_NE(r.err.find("DEBUG: Output empty page pdf is incorrect.\n"), std::string::npos);
}

TEST_F(FilterTest, MergeThatLosesPagesLeavesTheDocumentAsItWas)
{
    // Ghostscript on a damaged document: it reports success for a merge that
    // kept only the blank page.
    std::string gs = dir / "gs";
    // Picks out the merge call by an argument containing PARANOIDSAFER. The empty loop leaves the
    // last argument in $last, and only that file is written to the output named by $2. Other calls
    // go to the real Ghostscript, so the blank page itself is made properly.
    write_file(gs,
               "#!/bin/sh\n"
               "case \"$*\" in *PARANOIDSAFER*)\n"
               "  for last; do :; done\n"
               "  exec /usr/bin/gs -o \"$2\" -q -dBATCH -dNOPAUSE -sDEVICE=pdfwrite \"$last\";;\n"
               "esac\n"
               "exec /usr/bin/gs \"$@\"\n",
               0755);
    set_path("MARVEK_GS_PATH=" + gs);
    std::string in = dir / "in.pdf";
    make_pdf(in, {{595, 842}, {595, 842}, {595, 842}});
    result r = filter(ppd, "2", kCollatedDuplex, in);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.out == read_file(in)) << "the document as it came";
    EXPECT_NE(r.err.find("\nWARNING: Unable to add a blank page"), std::string::npos) << r.err;
    // Three pages and a blank one should give 4, and the merge gave 1. The exit status alone would
    // have let the loss through.
    EXPECT_NE(r.err.find("DEBUG: The merged document has 1 pages, not 4.\n"), std::string::npos) << r.err;
}

TEST_F(FilterTest, FailedOutputFailsTheJob)
{
    std::string in = dir / "in.pdf";
    // Two pages and one copy make no blank page due, so the failing write to standard output is
    // the only thing that can go wrong.
    make_pdf(in, {{595, 842}, {595, 842}});
    std::vector<std::string> argv = {PDFTOPDF_FILTER, "7", "alice", "Report", "1", "", in};
    // filter() cannot redirect standard output, so run is called directly with /dev/full as the
    // output file; opening it works and writing fails.
    result r = run(argv, env(ppd), "", "/dev/full");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("\nERROR: Unable to send the document to the next filter: No space left on device\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("exited with no errors"), std::string::npos);
    // The check inside filter() does not cover this direct call, so it is repeated.
    EXPECT_TRUE(tmp.entries().empty());
}

TEST(PdfScaleScript, FitsPagesToThePaper)
{
    temp_dir dir;
    // Ghostscript expands %d in an output name to a page number, one file per page. The script has
    // to treat it as an ordinary name and put both pages into this one file.
    std::string in = dir / "-in.pdf", out = dir / "out%d.pdf";
    make_pdf(in, {{300, 400}, {595, 842}});
    result r = run({PDFSCALE_SH, in, out, "612", "792"}, {"PATH=/usr/bin:/bin"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The smaller page is enlarged and the A4 page fitted, so both end up exactly 612 x 792.
    EXPECT_EQ(page_sizes(out), (std::vector<std::pair<int, int>>{{612, 792}, {612, 792}}));
    EXPECT_FALSE(page_is_blank(out, 1));
    // A size that is not a number is refused with status 2, as are missing arguments, before it
    // can reach a command line.
    EXPECT_EQ(run({PDFSCALE_SH, in, out, "612;x", "792"}, {"PATH=/usr/bin:/bin"}).status, 2);
    EXPECT_EQ(run({PDFSCALE_SH, in, out}, {"PATH=/usr/bin:/bin"}).status, 2);
}

TEST_F(FilterTest, CancelStopsTheChildAndCleansUp)
{
    // A Ghostscript that never finishes: the job is cancelled while it runs.
    std::string gs = dir / "gs";
    // It leaves a temp file as Ghostscript does when it is killed.
    write_file(gs,
               "#!/bin/sh\n: > \"${TMPDIR:-/tmp}/gs_a1b2c3\"\necho \"$TMPDIR\" > " + dir / "gs-tmpdir" +
                   "\nexec sleep 60\n",
               0755);
    // The script writes down its TMPDIR and then turns into sleep through exec, so the process the
    // filter started is the one that has to be stopped.
    set_path("MARVEK_GS_PATH=" + gs);
    std::string in = dir / "in.pdf", log = dir / "stderr";
    make_pdf(in, {{595, 842}});
    std::vector<std::string> e = env(ppd);
    // These hold pointers into argv and e, so neither may change before execve. The lists are
    // ready before the fork, which leaves the child only plain system calls to make.
    std::vector<char*> av, ev;
    std::vector<std::string> argv = {PDFTOPDF_FILTER, "7", "alice", "Report", "2", kCollatedDuplex, in};
    for (auto& a : argv)
        av.push_back(a.data());
    // execve finds the end of each list by its null pointer.
    av.push_back(nullptr);
    for (auto& x : e)
        ev.push_back(x.data());
    ev.push_back(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 2);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        execve(av[0], av.data(), ev.data());
        // Reached only if execve fails. _exit skips the destructors and exit handlers copied from
        // the test, which would otherwise run a second time in the child.
        _exit(127);
    }
    // Wait (at most ~20 s) until the stand-in has been started and has left
    // its temp file and TMPDIR behind; the filter's "Started" line alone comes
    // before the stand-in runs, and a cancel then would race it.
    auto started = [&] {
        // echo ends its line with a newline, so seeing one means that the path has been written
        // completely.
        const std::string t = read_file(dir / "gs-tmpdir");
        return read_file(log).find("Started filter " + gs) != std::string::npos && !t.empty() && t.back() == '\n';
    };
    // 400 rounds of 50 ms make the 20 seconds.
    for (int i = 0; i < 400 && !started(); i++)
        usleep(50000);
    ASSERT_NE(read_file(log).find("Started filter " + gs), std::string::npos) << read_file(log);
    kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // The filter has to catch SIGTERM and exit by itself; if the signal killed it, nothing would
    // clean up TMPDIR.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::string err = read_file(log);
    // 15 is SIGTERM, the signal that ended the child.
    EXPECT_NE(err.find("was terminated normally with signal 15!"), std::string::npos) << err;
    // rfind with position 0 tests for a prefix. The added slash demands a directory below TMPDIR,
    // so the file Ghostscript leaves behind can be removed along with it.
    EXPECT_EQ(read_file(dir / "gs-tmpdir").rfind(tmp.path + "/", 0), 0u) << "a directory of its own in TMPDIR";
    EXPECT_TRUE(tmp.entries().empty()) << tmp.entries().front();
}
