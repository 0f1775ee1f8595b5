// Page attributes of the staged PDF and the external programs that read and
// write PDF files (qpdf and Ghostscript), always started with an argument
// vector, never through a shell.
#pragma once

#include <string>
#include <sys/types.h>

struct page_attr_t {
  int width;   // points
  int height;  // points
  int reserved;
};

struct pdf_attr_t {
  int num_pages;
  page_attr_t** pages;
  int mixed_size;
  int diff_count;
  char filename[512];
  char qpdf[512];  // the qpdf program chosen by read_pdf_attr
};

extern char g_gs_path[512];
extern char g_pdfscale_path[512];
extern char g_pdftopdf_path[512];

pdf_attr_t* init_pdf_attr(const char* pdfscale_path, const char* gs_path);
void release_pdf_attr(pdf_attr_t* attr);
// Number of pages; 0 when qpdf cannot be started; -1 for a bad file or a
// page count below 1.
int read_pdf_attr(pdf_attr_t* attr, const char* file, const char* qpdf_path);
// Fills the width and height of page `index` (from 0) from its MediaBox,
// inherited or not; 0 or -1.
int read_page_size(pdf_attr_t* attr, int index);
int get_pdf_pages(const pdf_attr_t* attr);
// Pages of a PDF as qpdf counts them; -1 when qpdf fails on it.
int count_pdf_pages(const char* qpdf, const char* file);
// The ERROR line telling the user why qpdf found no pages in `file`: not a
// PDF, encrypted, no pages, or damaged.
const char* unreadable_pdf_reason(const char* file, const char* qpdf);
page_attr_t* get_page_attr(const pdf_attr_t* attr, int index);

bool is_qpdfversion_beyond8();
// Makes a one-page blank PDF of width x height points in a new temporary file
// whose name goes to `name`; the caller removes it. 0 or -1.
int get_empty_pdf(int width, int height, char* name, int size);
// Ghostscript's exit code, or -1.
int combine_pdf(const char* output, const char* const inputs[], int count);

pid_t wait_process(pid_t pid, int* status);
int report_wait_status(pid_t pid, const char* name, int status);

// Pure helpers for reading qpdf's output.
bool qpdf_version_ok(const std::string& version_output);
int parse_page_count(const std::string& npages_output);
// "N G" of page `index` (from 0) in the output of --show-pages, or "".
std::string page_object(const std::string& show_pages_output, int index);
// The value of `key` (e.g. "/MediaBox") in the top level of a dictionary as
// printed by --show-object.
bool dict_entry(const std::string& dict, const std::string& key, std::string* value);
// "N G R" -> "N,G".
bool parse_ref(const std::string& text, std::string* object);
bool parse_box(const std::string& text, double box[4]);
