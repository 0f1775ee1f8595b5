/*
 * Learns about a PDF by running qpdf and reading its text output, and makes or joins PDFs by
 * running Ghostscript. start_child and wait_process sit under both: run_capture adds a pipe for
 * output that is to be parsed, while run_gs and combine_pdf send the child's output to standard
 * error. init_pdf_attr comes first, then read_pdf_attr fills the record with a page count and
 * empty page entries, and read_page_size fills one page at a time. The program paths are global
 * and shared by all records.
 */
#include "pdf_attr.h"

#include "common.h"
#include "cups_util.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cups/cups.h>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Set by init_pdf_attr for the whole process, so a later call replaces the paths for existing
// records too.
char g_gs_path[512];
char g_pdfscale_path[512];
char g_pdftopdf_path[512];

static void set_path(char (&dest)[512], const char* src)
{
  // A null source becomes an empty string, and a path longer than 511 characters is cut to fit
  // with its terminator.
  snprintf(dest, sizeof(dest), "%s", src ? src : "");
}

static const char* gs_path()
{
  // The path given to init_pdf_attr is kept; the configured one is looked up only while none is
  // stored, so Ghostscript can run before any init.
  if (!g_gs_path[0])
    set_path(g_gs_path, marvek_path(MARVEK_PATH_GS));
  return g_gs_path;
}

// ---- child processes ------------------------------------------------------

// Starts `path` with `argv`: standard input from /dev/null, standard output to
// out_fd, or to standard error when out_fd is -1, since our own standard
// output is the print job. Returns the pid or -1 when no child could be made;
// *exec_errno is set when the child was made but could not run the program
// (it then logs fail_msg, if any, and exits with fail_code).
static pid_t start_child(const char* path, char* const argv[], bool search, int out_fd, const char* fail_msg,
                         int fail_code, int* exec_errno, const char* tmpdir = nullptr)
{
  *exec_errno = 0;
  int errpipe[2];
  // This pipe reports a failed exec. A successful exec closes the child's write end, so the parent
  // reads end of file; a failed one sends errno through it.
  if (pipe2(errpipe, O_CLOEXEC) != 0)
    return -1;
  pid_t pid = fork();
  if (pid < 0) {
    // The closes may change errno, which combine_pdf logs as the reason.
    int err = errno;
    close(errpipe[0]);
    close(errpipe[1]);
    errno = err;
    return -1;
  }
  if (pid == 0) {
    int null = open("/dev/null", O_RDONLY);
    // If descriptor 0 was closed, open itself returns 0 and nothing has to be moved.
    if (null >= 0 && null != 0) {
      dup2(null, 0);
      close(null);
    }
    // The copy made by dup2 is not close-on-exec, so standard output survives the exec even when
    // out_fd itself does not.
    dup2(out_fd >= 0 ? out_fd : 2, 1);
    // Ignored signals stay ignored across exec. With the default restored, a child writing to a
    // closed pipe is ended and SIGTERM can stop it.
    signal(SIGPIPE, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    if (tmpdir) {
      setenv("TMPDIR", tmpdir, 1);
      setenv("TEMP", tmpdir, 1);
    }
    if (search)
      execvp(path, argv);
    else
      execv(path, argv);
    int err = errno;
    if (write(errpipe[1], &err, sizeof(err)) < 0) {}
    if (fail_msg && write(2, fail_msg, strlen(fail_msg)) < 0) {}
    // _exit leaves the parent's copied stdio buffers and exit handlers alone; exit would flush the
    // same text twice.
    _exit(fail_code);
  }
  // The parent must drop its own write end, or the read below would never see the end of the pipe.
  close(errpipe[1]);
  int err = 0;
  ssize_t n;
  while ((n = read(errpipe[0], &err, sizeof(err))) < 0 && errno == EINTR) {}
  close(errpipe[0]);
  // Reading no bytes means the program is running. A zero from the child is turned into ENOEXEC,
  // so a failed start is never reported as 0.
  if (n == static_cast<ssize_t>(sizeof(err)))
    *exec_errno = err ? err : ENOEXEC;
  return pid;
}

// After passing on SIGTERM the loop waits again, so the child is still reaped and its real status
// is collected.
pid_t wait_process(pid_t pid, int* status)
{
  for (;;) {
    pid_t r = waitpid(pid, status, 0);
    if (r >= 0 || errno != EINTR)
      return r;
    // Interrupted, normally by the job being cancelled: stop the child too.
    kill(pid, SIGTERM);
  }
}

// Exit codes and signal numbers share one result: 9 may be an exit code or a kill by signal 9. For
// a child that was waited for, 0 means a clean exit and nothing else.
int report_wait_status(pid_t pid, const char* name, int status)
{
  if (!name)
    name = "unknown process";
  if (pid < 0) {
    fprintf(stderr, "DEBUG: Wait returns an error %d, can not report wait status.\n", errno);
    return errno;
  }
  if (WIFEXITED(status)) {
    int code = WEXITSTATUS(status);
    if (code == 0)
      fprintf(stderr, "DEBUG: [marvek] PID %d (%s) exited with no errors.\n", pid, name);
    else
      fprintf(stderr, "DEBUG: [marvek] PID %d (%s) stopped with status %d!\n", pid, name, code);
    return code;
  }
  if (WIFSIGNALED(status)) {
    int sig = WTERMSIG(status);
    if (sig == SIGTERM)
      fprintf(stderr, "DEBUG: [marvek] PID %d (%s) was terminated normally with signal %d!\n", pid, name, sig);
    else
      fprintf(stderr, "DEBUG: [marvek] PID %d (%s) crashed on signal %d!\n", pid, name, sig);
    return sig;
  }
  return -1;
}

// Runs a program and collects its standard output. Returns its wait status,
// or -1 when it could not be started.
static int run_capture(const char* program, const std::vector<std::string>& args, std::string* out)
{
  // The array points into the strings of args, which must stay unchanged until the child has
  // started. Its last entry must be null for exec.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program));
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0)
    return -1;
  int exec_errno = 0;
  // A bare name such as "qpdf" is looked up in PATH; a name with a slash is run as it stands.
  bool search = strchr(program, '/') == nullptr;
  pid_t pid = start_child(program, argv.data(), search, fds[1], nullptr, 127, &exec_errno);
  // While the parent held this end open, the read loop would never reach the end of the output.
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return -1;
  }
  out->clear();
  char buf[4096];
  // The output is drained before the wait: a child that fills the pipe would block, and waiting
  // for it first would hang both. A cancelled job leaves the loop at the interrupted read.
  for (;;) {
    ssize_t n = read(fds[0], buf, sizeof(buf));
    if (n < 0 && errno == EINTR && !g_canceled)
      continue;
    if (n <= 0)
      break;
    out->append(buf, static_cast<size_t>(n));
  }
  // Closed before the wait, so that a child still writing gets SIGPIPE and ends instead of
  // blocking on a full pipe.
  close(fds[0]);
  int status = 0;
  // After a failed exec the child still has to be reaped, but its exit code 127 is reported as -1
  // and not as the program's own status.
  if (wait_process(pid, &status) < 0 || exec_errno)
    return -1;
  return status;
}

// ---- reading qpdf's output -------------------------------------------------

bool qpdf_version_ok(const std::string& output)
{
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos)
      end = output.size();
    std::string line = output.substr(start, end - start);
    start = end + 1;
    std::string lower = line;
    for (char& c : lower)
      c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    // The first matching line with three words decides. From "qpdf version 10.6.3" strtod reads
    // 10.6 and stops at the second dot, which passes; "7.1.1" reads as 7.1 and fails.
    if (lower.find("qpdf version") == std::string::npos)
      continue;
    char word[3][64] = {};
    if (sscanf(line.c_str(), "%63s %63s %63s", word[0], word[1], word[2]) < 3)
      continue;
    return strtod(word[2], nullptr) >= 8.0;
  }
  return false;
}

// Text after the number is ignored. Output without a number and values outside the int range both
// give 0, the same as a document with no pages.
int parse_page_count(const std::string& output)
{
  long n = strtol(output.c_str(), nullptr, 10);
  return n < 0 || n > 0x7fffffff ? 0 : static_cast<int>(n);
}

std::string page_object(const std::string& output, int index)
{
  // Indexes start at 0 and qpdf's page numbers at 1. The colon keeps "page 1:" from matching the
  // line of page 10.
  std::string head = "page " + std::to_string(index + 1) + ":";
  size_t pos = 0;
  while (pos < output.size()) {
    size_t end = output.find('\n', pos);
    if (end == std::string::npos)
      end = output.size();
    if (output.compare(pos, head.size(), head) == 0) {
      std::string object;
      // For index 0 the line "page 1: 3 0 R" gives "3,0".
      if (parse_ref(output.substr(pos + head.size(), end - pos - head.size()), &object))
        return object;
      return "";
    }
    pos = end + 1;
  }
  return "";
}

// strchr also finds the terminating zero of its list, so a zero byte counts as a delimiter.
static bool is_delim(char c)
{
  return strchr("()<>[]{}/%", c) != nullptr;
}

static size_t skip_ws(const std::string& s, size_t i)
{
  while (i < s.size()) {
    if (isspace(static_cast<unsigned char>(s[i]))) {
      // A percent sign starts a PDF comment, which runs to the end of the line and separates
      // tokens as a blank does.
      i++;
    } else if (s[i] == '%') {
      while (i < s.size() && s[i] != '\n' && s[i] != '\r')
        i++;
    } else {
      break;
    }
  }
  return i;
}

// End of the single token at i (i < size, not blank).
static size_t token_end(const std::string& s, size_t i)
{
  char c = s[i];
  // Parentheses may nest in a PDF string and a backslash hides the next character, so "(a(b)\)c)"
  // is one token. An unclosed string runs to the end of the text.
  if (c == '(') {
    int depth = 0;
    for (; i < s.size(); i++) {
      if (s[i] == '\\')
        i++;
      else if (s[i] == '(')
        depth++;
      else if (s[i] == ')' && --depth == 0)
        return i + 1;
    }
    return s.size();
  }
  // Tested before the single '<', since "<<" opens a dictionary while "<48>" is a hexadecimal
  // string.
  if (s.compare(i, 2, "<<") == 0 || s.compare(i, 2, ">>") == 0)
    return i + 2;
  if (c == '<') {
    size_t e = s.find('>', i);
    return e == std::string::npos ? s.size() : e + 1;
  }
  if (strchr("[]{})>", c))
    return i + 1;
  // The first character is taken unseen: it may be the slash of a name, and the loops that call
  // this need each token to move them forward.
  i++;
  while (i < s.size() && !isspace(static_cast<unsigned char>(s[i])) && !is_delim(s[i]))
    i++;
  return i;
}

static bool is_integer(const std::string& t)
{
  return !t.empty() && t.find_first_not_of("0123456789") == std::string::npos;
}

// End of the whole object at i: a dictionary, an array, "N G R" or one token.
static size_t object_end(const std::string& s, size_t i, int depth = 0)
{
  // Limits the recursion on deeply nested input. Returning the end of the text makes every
  // enclosing level stop as well.
  if (i >= s.size() || depth > 64)
    return s.size();
  const char* close = s.compare(i, 2, "<<") == 0 ? ">>" : s[i] == '[' ? "]" : nullptr;
  if (close) {
    size_t j = token_end(s, i);
    for (;;) {
      j = skip_ws(s, j);
      if (j >= s.size())
        return s.size();
      if (s.compare(j, strlen(close), close) == 0)
        return j + strlen(close);
      j = object_end(s, j, depth + 1);
    }
  }
  size_t e = token_end(s, i);
  // An integer may begin a reference, so two more tokens are examined. "5 0 R" is taken whole, but
  // for the first number in "[0 0 612 792]" the third token is 612, and just the one number is
  // returned.
  if (is_integer(s.substr(i, e - i))) {
    size_t g = skip_ws(s, e);
    if (g < s.size()) {
      size_t ge = token_end(s, g);
      size_t r = skip_ws(s, ge);
      if (is_integer(s.substr(g, ge - g)) && r < s.size() && token_end(s, r) == r + 1 && s[r] == 'R')
        return r + 1;
    }
  }
  return e;
}

// Only keys of the outermost dictionary are compared, because each value is skipped as a whole
// object. In "<< /A << /B 1 >> /B 2 >>" the key "/B" gives "2". The key is passed with its slash,
// and the first match wins.
bool dict_entry(const std::string& s, const std::string& key, std::string* value)
{
  size_t i = skip_ws(s, 0);
  if (s.compare(i, 2, "<<") != 0)
    return false;
  i += 2;
  for (;;) {
    i = skip_ws(s, i);
    if (i >= s.size() || s.compare(i, 2, ">>") == 0)
      return false;
    size_t ke = token_end(s, i);
    std::string name = s.substr(i, ke - i);
    size_t v = skip_ws(s, ke);
    if (v >= s.size())
      return false;
    size_t ve = object_end(s, v);
    if (name == key) {
      *value = s.substr(v, ve - v);
      return true;
    }
    i = ve;
  }
}

// Turns "12 0 R" into "12,0", the form that --show-object takes. object is left alone on failure.
bool parse_ref(const std::string& text, std::string* object)
{
  char r[2] = {};
  unsigned long num = 0, gen = 0;
  int used = 0;
  // %n does not add to the count of 3. Comparing it with the length refuses text after the R,
  // while the blank before it lets a trailing newline pass.
  if (sscanf(text.c_str(), " %lu %lu %1s %n", &num, &gen, r, &used) != 3 || r[0] != 'R' ||
      static_cast<size_t>(used) != text.size())
    return false;
  *object = std::to_string(num) + "," + std::to_string(gen);
  return true;
}

bool parse_box(const std::string& text, double box[4])
{
  size_t i = skip_ws(text, 0);
  if (i >= text.size() || text[i] != '[')
    return false;
  const char* p = text.c_str() + i + 1;
  for (int k = 0; k < 4; k++) {
    char* end = nullptr;
    box[k] = strtod(p, &end);
    // strtod also accepts words such as "inf" and "nan", which are no use as coordinates. An
    // unmoved end pointer means fewer than four numbers.
    if (end == p || !std::isfinite(box[k]))
      return false;
    p = end;
  }
  while (isspace(static_cast<unsigned char>(*p)))
    p++;
  // Anything but the closing bracket, such as a fifth number, makes the box invalid.
  return *p == ']';
}

// ---- the attributes record -------------------------------------------------

pdf_attr_t* init_pdf_attr(const char* pdfscale_path, const char* gs)
{
  // Zeroed, so the record has no pages yet and can be given to read_pdf_attr or release_pdf_attr
  // straight away.
  auto* attr = static_cast<pdf_attr_t*>(calloc(1, sizeof(pdf_attr_t)));
  if (!attr) {
    fprintf(stderr, "DEBUG: Unable to request memory with error code %d.\n", errno);
    return nullptr;
  }
  set_path(g_pdfscale_path, pdfscale_path);
  set_path(g_gs_path, gs);
  set_path(g_pdftopdf_path, marvek_path(MARVEK_PATH_PDFTOPDF));
  errno = 0;
  // All three programs must be readable before a record is handed out, though the global paths
  // stay set even when this fails.
  if (!is_access(g_pdfscale_path) || !is_access(g_gs_path) || !is_access(g_pdftopdf_path)) {
    fprintf(stderr, "DEBUG: 判断是否 pdf_attr 合法 %d.\n", errno);
    free(attr);
    return nullptr;
  }
  return attr;
}

// Leaves the record without pages, so a second call does nothing. Entries not yet allocated are
// null, which free accepts.
static void free_pages(pdf_attr_t* attr)
{
  if (attr->pages) {
    for (int i = 0; i < attr->num_pages; i++)
      free(attr->pages[i]);
    free(attr->pages);
  }
  attr->pages = nullptr;
  attr->num_pages = 0;
}

void release_pdf_attr(pdf_attr_t* attr)
{
  if (!attr)
    return;
  free_pages(attr);
  free(attr);
}

bool is_qpdfversion_beyond8()
{
  std::string out;
  if (run_capture("qpdf", {"--version"}, &out) < 0) {
    fprintf(stderr, "Unable to get the version of qpdf!\n");
    return false;
  }
  return qpdf_version_ok(out);
}

int read_pdf_attr(pdf_attr_t* attr, const char* file, const char* qpdf_path)
{
  if (!attr)
    return -1;
  // The old pages must go before the memset wipes the pointers to them. The record therefore has
  // to come from init_pdf_attr, never from uninitialised memory.
  free_pages(attr);
  memset(attr, 0, sizeof(*attr));
  if (!file || !*file)
    return -1;
  set_path(attr->filename, file);
  // The qpdf found in PATH is preferred from version 8 on; otherwise the caller's program is used.
  // The choice is stored for read_page_size.
  set_path(attr->qpdf, is_qpdfversion_beyond8() ? "qpdf" : qpdf_path);

  std::string arg = file_arg(attr->filename);
  fprintf(stderr, "DEBUG: cmd_getpageCount -->%s --show-npages %s \n", attr->qpdf, arg.c_str());
  std::string out;
  // 0 tells the caller that qpdf could not be run; the other failures here return -1.
  if (run_capture(attr->qpdf, {"--show-npages", arg}, &out) < 0)
    return 0;
  int count = parse_page_count(out);
  if (count < 1) {
    fprintf(stderr, "DEBUG: Illegal number of pages.\n");
    return -1;
  }
  attr->pages = static_cast<page_attr_t**>(calloc(static_cast<size_t>(count), sizeof(page_attr_t*)));
  if (!attr->pages) {
    fprintf(stderr, "DEBUG: Unable to request memory with error code %d.\n", errno);
    return -1;
  }
  // Set before the entries are allocated, so that free_pages can release a half-filled array if
  // memory runs out.
  attr->num_pages = count;
  for (int i = 0; i < count; i++) {
    attr->pages[i] = static_cast<page_attr_t*>(calloc(1, sizeof(page_attr_t)));
    if (!attr->pages[i]) {
      fprintf(stderr, "DEBUG: Unable to request memory with error code %d.\n", errno);
      free_pages(attr);
      return -1;
    }
  }
  fprintf(stderr, "DEBUG: File %s total page %d\n", attr->filename, count);
  return count;
}

// qpdf exits 3 when it succeeded with warnings (a repaired file).
static bool qpdf_ok(int status)
{
  // The sign is tested first because run_capture returns -1, which is no wait status.
  return status >= 0 && WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 3);
}

int count_pdf_pages(const char* qpdf, const char* file)
{
  std::string out;
  // -1 means that qpdf failed, 0 that it ran but gave no usable count; unreadable_pdf_reason
  // relies on the difference.
  if (!qpdf_ok(run_capture(qpdf, {"--show-npages", file_arg(file)}, &out)))
    return -1;
  return parse_page_count(out);
}

// Works by elimination, cheapest test first: the header, then the password, then the page count.
// What passes all of these is called damaged. The texts are constants, so the caller must not free
// them.
const char* unreadable_pdf_reason(const char* file, const char* qpdf)
{
  char head[1024] = "";
  FILE* fp = fopen(file, "rb");
  size_t n = fp ? fread(head, 1, sizeof(head) - 1, fp) : 0;
  if (fp)
    fclose(fp);
  // The marker may stand anywhere in the first 1023 bytes. A file that cannot be opened has no
  // bytes and gets the same answer.
  if (!memmem(head, n, "%PDF-", 5))
    return "ERROR: The document is not a PDF file; it cannot be printed.\n";
  std::string out;
  int status = run_capture(qpdf, {"--requires-password", file_arg(file)}, &out);
  if (status < 0)
    return "ERROR: Unable to run qpdf to read the PDF document.\n";
  // Exit 0: a password is needed to open the document.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
    return "ERROR: The PDF document is encrypted and needs a password; it cannot be printed.\n";
  if (count_pdf_pages(qpdf, file) == 0)
    return "ERROR: The PDF document has no pages; nothing was printed.\n";
  return "ERROR: The PDF document is damaged and cannot be read; it cannot be printed.\n";
}

// Needs a record filled by read_pdf_attr. It starts at the page's object and follows /Parent until
// a dictionary has a MediaBox; width and height are stored only once the box has passed every
// check.
int read_page_size(pdf_attr_t* attr, int index)
{
  page_attr_t* page = get_page_attr(attr, index);
  if (!page || !attr->qpdf[0])
    return -1;
  std::string file = file_arg(attr->filename);
  std::string out;
  if (!qpdf_ok(run_capture(attr->qpdf, {"--show-pages", file}, &out)))
    return -1;
  std::string object = page_object(out, index);
  // The MediaBox may be inherited from the page tree above the page.
  for (int level = 0; !object.empty() && level < 32; level++) {
    // At most 32 levels are visited, so parents that refer back to each other cannot keep the loop
    // going.
    std::string dict, value;
    if (!qpdf_ok(run_capture(attr->qpdf, {"--show-object=" + object, file}, &dict)))
      return -1;
    if (dict_entry(dict, "/MediaBox", &value)) {
      std::string ref;
      // The box may itself be a reference such as "7 0 R"; the text of that object then replaces
      // the value.
      if (parse_ref(value, &ref) && !qpdf_ok(run_capture(attr->qpdf, {"--show-object=" + ref, file}, &value)))
        return -1;
      double box[4];
      if (!parse_box(value, box))
        return -1;
      // The corners may come in either order, hence the absolute differences. [0 0 595.28 841.89]
      // becomes 595 x 842.
      double w = std::fabs(box[2] - box[0]), h = std::fabs(box[3] - box[1]);
      // Refusing huge boxes also keeps the conversion to int in range.
      if (w > 1e6 || h > 1e6)
        return -1;
      page->width = static_cast<int>(std::lround(w));
      page->height = static_cast<int>(std::lround(h));
      fprintf(stderr, "DEBUG: Page %d size: %d x %d\n", index + 1, page->width, page->height);
      return 0;
    }
    // parse_ref writes the parent's number into object, which the next round reads.
    if (!dict_entry(dict, "/Parent", &value) || !parse_ref(value, &object))
      return -1;
  }
  return -1;
}

int get_pdf_pages(const pdf_attr_t* attr)
{
  return attr && attr->pages ? attr->num_pages : 0;
}

// The entry still belongs to the record: the next read_pdf_attr or release_pdf_attr frees it.
page_attr_t* get_page_attr(const pdf_attr_t* attr, int index)
{
  if (!attr || !attr->pages || index < 0 || index >= attr->num_pages)
    return nullptr;
  return attr->pages[index];
}

// ---- Ghostscript -------------------------------------------------------------

namespace {

// A directory of its own for one Ghostscript run: whatever Ghostscript leaves
// there, also when it is stopped by a cancelled job, goes with the directory.
struct private_tmpdir {
  std::string path;
  private_tmpdir()
  {
    const char* base = getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/marvek-gs-XXXXXX";
    // mkdtemp fills in the X characters in place. If it fails, path stays empty, get returns null
    // and the child keeps the inherited TMPDIR.
    if (mkdtemp(templ.data()))
      path = templ;
  }
  ~private_tmpdir()
  {
    if (path.empty())
      return;
    // rmdir needs an empty directory, so the entries are unlinked first, relative to the open
    // directory.
    if (DIR* d = opendir(path.c_str())) {
      while (dirent* e = readdir(d))
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
          unlinkat(dirfd(d), e->d_name, 0);
      closedir(d);
    }
    rmdir(path.c_str());
  }
  // A copy would delete the directory while the other holder still uses it.
  private_tmpdir(const private_tmpdir&) = delete;
  private_tmpdir& operator=(const private_tmpdir&) = delete;
  const char* get() const { return path.empty() ? nullptr : path.c_str(); }
};

}  // namespace

// Runs Ghostscript to the end; its wait status through report_wait_status, or
// -1 when it could not be started.
static int run_gs(char* const argv[], const char* fail_msg, bool* started)
{
  int exec_errno = 0;
  // Lives until this function returns, after the wait, so the directory is not removed under a
  // running Ghostscript.
  private_tmpdir tmp;
  pid_t pid = start_child(argv[0], argv, false, -1, fail_msg, 1, &exec_errno, tmp.get());
  *started = pid >= 0;
  if (pid < 0)
    return -1;
  fprintf(stderr, "DEBUG: Started filter %s (PID %d).\n", argv[0], pid);
  int status = 0;
  if (wait_process(pid, &status) < 0) {
    fprintf(stderr, "ERROR: Wait filter %s (PID %d) failed.\n", argv[0], pid);
    return -1;
  }
  return report_wait_status(pid, argv[0], status);
}

// On success name holds a file that the caller must delete; on failure name is empty and no file
// is left.
int get_empty_pdf(int width, int height, char* name, int size)
{
  if (!name || size < 1)
    return -1;
  name[0] = '\0';
  if (width < 1 || height < 1) {
    fprintf(stderr, "DEBUG: Unable to create empty page.\n");
    return -1;
  }
  int fd = cupsTempFd(name, size);
  if (fd < 0) {
    name[0] = '\0';
    fprintf(stderr, "DEBUG: Unable to create tmpfile.\n");
    return -1;
  }
  close(fd);

  std::string out = gs_output_arg(name);
  std::string w = "-dDEVICEWIDTHPOINTS=" + std::to_string(width);
  std::string h = "-dDEVICEHEIGHTPOINTS=" + std::to_string(height);
  // The array borrows the text of out, w and h, which outlive the run. Ghostscript is given the
  // page size in points and a single showpage, which makes one blank page.
  const char* args[] = {gs_path(),           "-o",           out.c_str(),    "-q",      "-dBATCH", "-dNOPAUSE",
                        "-sDEVICE=pdfwrite", "-dFIXEDMEDIA", "-dPDFFitPage", w.c_str(), h.c_str(), "-c",
                        "showpage",          nullptr};
  char* const* argv = const_cast<char* const*>(args);
  log_argv("empty page", argv);
  bool started = false;
  int rc = run_gs(argv, nullptr, &started);
  if (!started) {
    fprintf(stderr, "DEBUG: Unable to create empty page.\n");
  } else {
    struct stat st {};
    // The temporary file exists before Ghostscript starts, so its presence proves nothing: a zero
    // exit status and some content are both required.
    if (rc == 0 && stat(name, &st) == 0 && st.st_size > 0)
      return 0;
    fprintf(stderr, "DEBUG: Output empty page pdf is incorrect.\n");
  }
  unlink(name);
  name[0] = '\0';
  return -1;
}

// Inputs are joined in array order. Returns -1 if Ghostscript could not be started or waited for,
// otherwise what report_wait_status makes of it, 0 being success.
int combine_pdf(const char* output, const char* const inputs[], int count)
{
  if (!output || !inputs || count < 1)
    return -1;
  std::vector<std::string> words = {gs_path(),
                                    "-o",
                                    gs_output_arg(output),
                                    "-q",
                                    "-dBATCH",
                                    "-dPARANOIDSAFER",
                                    "-dNOPAUSE",
                                    "-dNOINTERPOLATE",
                                    "-dNOMEDIAATTRS",
                                    "-sDEVICE=pdfwrite",
                                    "-f"};
  for (int i = 0; i < count; i++)
    words.push_back(file_arg(inputs[i]));
  // Pointers are taken only after the last word is added, because a growing vector may move its
  // strings.
  std::vector<char*> argv;
  for (std::string& w : words)
    argv.push_back(w.data());
  argv.push_back(nullptr);
  log_argv("combine pdf", argv.data());

  int exec_errno = 0;
  private_tmpdir tmp;
  pid_t pid = start_child(argv[0], argv.data(), false, -1, "ERROR: Combine pdf program execute failed.\n", 1,
                          &exec_errno, tmp.get());
  if (pid < 0) {
    fprintf(stderr, "DEBUG: Unable to execute combine pdf program. %s\n", strerror(errno));
    return -1;
  }
  fprintf(stderr, "DEBUG: Started filter %s (PID %d).\n", argv[0], pid);
  int status = 0;
  if (wait_process(pid, &status) < 0) {
    // Without a known status the output may be incomplete, so it is removed.
    unlink(output);
    fprintf(stderr, "ERROR: Wait filter %s (PID %d) failed.\n", argv[0], pid);
    return -1;
  }
  return report_wait_status(pid, argv[0], status);
}
