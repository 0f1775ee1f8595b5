// In-process tests of pstoMarvek's functions: a fresh job state for every
// test, the job written to a temporary file instead of standard output.
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "common.h"
#include "ps_test_support.h"

class FilterState : public ::testing::Test {
protected:
    pstest::TempDir dir;

    std::string savedTmpdir;

    void SetUp() override
    {
        savedTmpdir = getenv("TMPDIR") ? getenv("TMPDIR") : "";
        job_canceled = 0;
        isElm = isFennel = isCedar = isBirch = isDamson = false;
        width = height = 0;
        iscollate = false;
        copies = 0;
        isA5Page = flagpinprint = addemptypage = IsBorderlessPrint = isBirchcollate = false;
        memset(pageSizePJL, 0, sizeof pageSizePJL);
        UsePpd(pstest::PpdPath("Marvek Hazel P3010"));
        setenv("CUPS_SERVER", "/nonexistent/psfilter-test.sock", 1);
        setenv("TMPDIR", dir.path.c_str(), 1);
        unsetenv("CONTENT_TYPE");
        unsetenv("FINAL_CONTENT_TYPE");
        psWriteSettings.out = tmpfile();
        ASSERT_NE(psWriteSettings.out, nullptr);
        PsResetOutput();
    }

    void TearDown() override
    {
        fclose(psWriteSettings.out);
        psWriteSettings = PS_WRITE_SETTINGS{};  // every seam back to its default
        PsResetOutput();
        job_canceled = 0;
        if (savedTmpdir.empty())
            unsetenv("TMPDIR");
        else
            setenv("TMPDIR", savedTmpdir.c_str(), 1);
    }

    static void UsePpd(const std::string& path) { setenv("PPD", path.c_str(), 1); }
    static void PdfContent() { setenv("FINAL_CONTENT_TYPE", "application/pdf", 1); }

    // What the code under test wrote as the job.
    std::string Output()
    {
        fflush(psWriteSettings.out);
        int fd = fileno(psWriteSettings.out);
        off_t size = lseek(fd, 0, SEEK_CUR);
        std::string text(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
        ssize_t got = pread(fd, text.data(), text.size(), 0);
        text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        return text;
    }

    // Starts the output afresh for the next case.
    void ClearOutput()
    {
        fflush(psWriteSettings.out);
        ASSERT_EQ(ftruncate(fileno(psWriteSettings.out), 0), 0);
        rewind(psWriteSettings.out);
        PsResetOutput();
    }

    std::string Doc(const std::string& name, const std::string& text)
    {
        std::string path = dir.file(name);
        pstest::WriteFile(path, text);
        return path;
    }
};

// argv as CUPS passes it, with storage owned by the object.
struct Args {
    std::string a[7];
    char* v[8] = {};
    Args(const std::string& options, const std::string& file = "", const std::string& copies = "1",
         const std::string& user = "alice", const std::string& title = "My Title", const std::string& jobid = "42")
        : a{"queue1", jobid, user, title, copies, options, file}
    {
        for (int i = 0; i < 7; ++i)
            v[i] = a[i].data();
    }
    operator char**() { return v; }
};
