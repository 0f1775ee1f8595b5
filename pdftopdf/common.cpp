/*
 * Turns strings from job options, the environment and file names into answers and arguments that
 * the option and PDF code can use. The file checks write their reason to standard error as DEBUG
 * lines and return plain numbers. The two argument builders are layered: gs_output_arg takes the
 * result of file_arg and doubles the percent signs in it. No state is kept between calls.
 */
#include "common.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

// Null and unlisted words are false here and in is_false alike, so false from one function does
// not mean true from the other.
bool is_true(const char* value)
{
  return value && (!strcasecmp(value, "yes") || !strcasecmp(value, "on") || !strcasecmp(value, "true"));
}

bool is_false(const char* value)
{
  return value && (!strcasecmp(value, "no") || !strcasecmp(value, "off") || !strcasecmp(value, "false"));
}

int is_access(const char* path)
{
  if (!path || !*path) {
    fprintf(stderr, "DEBUG: The file path doesn't exist.\n");
    return 0;
  }
  if (access(path, R_OK) != 0) {
    int err = errno;
    fprintf(stderr, "DEBUG: The file \"%s\" is not access with error %d(%s).\n", path, err, strerror(err));
    return 0;
  }
  return 1;
}

int is_empty(const char* path)
{
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    fprintf(stderr, "DEBUG: The file \"%s\" can not open with error %d(%s).\n", path, err, strerror(err));
    return 1;
  }
  struct stat st {};
  int rc = fstat(fd, &st);
  // errno is saved before close can change it. A file that is merely empty logs 0.
  int err = rc != 0 ? errno : 0;
  close(fd);
  if (rc != 0 || st.st_size == 0) {
    fprintf(stderr, "DEBUG: The file \"%s\" is empty with errno %d(%s)\n", path, err, strerror(err));
    return 1;
  }
  return 0;
}

void log_argv(const char* tag, char* const argv[])
{
  std::string cmd;
  for (int i = 0; argv[i]; i++) {
    fprintf(stderr, "DEBUG: %s argv[%d]:%s\n", tag, i, argv[i]);
    if (i)
      cmd += ' ';
    cmd += argv[i];
  }
  fprintf(stderr, "cmd is %s\n", cmd.c_str());
}

const char* marvek_path(marvek_path_id id)
{
  struct entry {
    const char* env;
    const char* fallback;
  };
  static const entry table[] = {
      {"MARVEK_GS_PATH", MARVEK_DEFAULT_GS},
      {"MARVEK_PDFSCALE_SH", MARVEK_DEFAULT_PDFSCALE},
      {"MARVEK_CUPS_PDFTOPDF", MARVEK_DEFAULT_CUPS_PDFTOPDF},
      {"MARVEK_QPDF_FALLBACK", MARVEK_DEFAULT_QPDF_FALLBACK},
  };
  // The id is used as the row number, so the table must keep the order of marvek_path_id.
  const entry& e = table[id];
  const char* value = getenv(e.env);
  // A variable that is set but empty counts as unset.
  return value && *value ? value : e.fallback;
}

std::string file_arg(const char* name)
{
  std::string s = name ? name : "";
  if (s.empty() || s[0] != '/')
    s.insert(0, "./");
  return s;
}

std::string gs_output_arg(const char* name)
{
  std::string out;
  // For example, "50%.pdf" becomes "./50%%.pdf".
  for (char c : file_arg(name)) {
    out += c;
    if (c == '%')
      out += '%';
  }
  return out;
}

#if defined(__SANITIZE_ADDRESS__)
// libcups 2.4 leaks a few strings of the PPD cache that cupsMarkOptions
// builds for "sides" and "media"; ppdClose cannot free them.
extern "C" const char* __lsan_default_suppressions()
{
  return "leak:_ppdCacheCreateWithPPD\n";
}
#endif
