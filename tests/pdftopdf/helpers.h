// Fixtures shared by the pre-filter tests: private directories, child
// programs, PDFs drawn by Ghostscript and independent PDF readers (poppler).
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace pdftest {

// A fresh directory, removed with its contents at the end.
struct temp_dir {
    std::string path;
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;
    std::string operator/(const std::string& name) const { return path + "/" + name; }
    std::vector<std::string> entries() const;
};

// Sets an environment variable for the lifetime of the guard.
struct env_guard {
    std::string name;
    bool had;
    std::string old;
    env_guard(const char* name, const std::string& value);
    ~env_guard();
};

struct result {
    int status = -1;  // exit code, or 128 + signal
    std::string out, err;
};

// Runs argv with exactly the environment env ("NAME=value"), standard input
// from stdin_file (or /dev/null), standard output to stdout_file (or into
// result::out).
result run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
           const std::string& stdin_file = "", const std::string& stdout_file = "");

void write_file(const std::string& path, const std::string& data, int mode = 0644);
std::string read_file(const std::string& path);

struct page_spec {
    int width, height;
};
// A PDF with one page per entry; every page carries a black square so that a
// page added later can be told apart as blank.
void make_pdf(const std::string& path, const std::vector<page_spec>& pages);

// Page sizes in points as poppler's pdfinfo reads them.
std::vector<std::pair<int, int>> page_sizes(const std::string& pdf);
// True when the page (from 1) renders without a single dark pixel.
bool page_is_blank(const std::string& pdf, int page);

// A PPD for a duplex laser printer; options_block is put before the closing
// lines (e.g. a Duplex and a Collate option).
std::string ppd_text(const std::string& options_block, const std::string& filter_lines = "");
extern const char* const kDuplexOption;   // Duplex: None (default), DuplexNoTumble, DuplexTumble
extern const char* const kCollateOption;  // Collate: False (default), True

}  // namespace pdftest
