// Small utilities of the PDF pre-filter: truth words, file checks, argument
// logging and the program paths.
#pragma once

#include <string>

bool is_true(const char* value);
bool is_false(const char* value);

// 1 when the file exists and is readable, else 0 (the reason is logged).
int is_access(const char* path);
// 1 when the file is empty or cannot be opened, else 0.
int is_empty(const char* path);

void log_argv(const char* tag, char* const argv[]);

// Paths of the helper programs and files. The build sets the defaults; the
// environment may point them elsewhere (tests and private installs).
enum marvek_path_id {
  MARVEK_PATH_GS,            // MARVEK_GS_PATH
  MARVEK_PATH_PDFSCALE,      // MARVEK_PDFSCALE_SH
  MARVEK_PATH_PDFTOPDF,      // MARVEK_CUPS_PDFTOPDF
  MARVEK_PATH_QPDF_FALLBACK  // MARVEK_QPDF_FALLBACK
};
const char* marvek_path(marvek_path_id id);

// A file name handed to qpdf or Ghostscript as an argument: names not
// starting with '/' get "./" so that '-', '@' or '%' cannot make an option,
// an argument file or a device of them.
std::string file_arg(const char* name);
// Ghostscript's OutputFile expands '%'; doubling it keeps the name literal.
std::string gs_output_arg(const char* name);
