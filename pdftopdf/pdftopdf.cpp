// marvek-pdftopdf: passes a PDF job on unchanged, except that a collated
// duplex job with copies of an odd-length document gets a blank last page, so
// that every copy starts on the front of a new sheet.

#include "common.h"
#include "cups_util.h"
#include "marvek_option.h"
#include "pdf_attr.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cups/cups.h>
#include <cups/file.h>
#include <fcntl.h>
#include <unistd.h>

// Step 10: appends the blank page when the job asks for it. Every file made
// here is removed by its holder; the caller's current file changes only when
// the merge succeeded.
static void add_blank_page(pdf_attr_t* attr, int pages, temp_file& result, char* current, size_t current_size)
{
  // Failing to pad the job is no reason to lose it: each early return prints this warning and
  // leaves current alone, so run still sends the staged document.
  static const char kUnchanged[] =
      "WARNING: Unable to add a blank page for the collated duplex copies; the document is "
      "printed as it came.\n";
  // The blank page is needed only during the merge, so it lives here; result belongs to run
  // because current may name its file after this function returns.
  temp_file blank;
  page_attr_t* last = get_page_attr(attr, pages - 1);
  int fd = result.create(512);
  if (fd < 0) {
    fprintf(stderr, "DEBUG: Unable to create tmpfile.\n");
    fprintf(stderr, "%s", kUnchanged);
    return;
  }
  close(fd);
  // Has to come before get_empty_pdf, so that the blank sheet takes the size of the document's
  // last page.
  read_page_size(attr, pages - 1);
  if (get_empty_pdf(last ? last->width : 0, last ? last->height : 0, blank.name, 512) != 0) {
    fprintf(stderr, "%s", kUnchanged);
    return;
  }
  // The order matters: the document goes first, so that the blank becomes the last page.
  const char* inputs[] = {current, blank.name};
  if (combine_pdf(result.name, inputs, 2) != 0) {
    fprintf(stderr, "%s", kUnchanged);
    return;
  }
  // Ghostscript may turn a damaged document into fewer pages and still
  // report success: only the whole document and its blank page will do.
  int merged = count_pdf_pages(attr->qpdf, result.name);
  // A 3-page document must come back as 4 pages; a count of -1, when qpdf fails on the merged
  // file, is turned down here too.
  if (merged != pages + 1) {
    fprintf(stderr, "DEBUG: The merged document has %d pages, not %d.\n", merged, pages + 1);
    fprintf(stderr, "%s", kUnchanged);
    return;
  }
  snprintf(current, current_size, "%s", result.name);
}

// Copies the named file to standard output, where the next filter reads it; returns 0, or 1 on
// failure.
static int send_file(const char* name)
{
  int fd = open(name, O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    int err = errno;
    fprintf(stderr, "DEBUG: Failed to open cups temp file with error %d(%s)\n", err, strerror(err));
    return 1;
  }
  long sent = copy_fd_to_fd(fd, 1);
  // Saved before close, which may overwrite errno.
  int err = errno;
  close(fd);
  if (sent < 0) {
    if (!g_canceled)
      fprintf(stderr, "ERROR: Unable to send the document to the next filter: %s\n", strerror(err));
    return 1;
  }
  return 0;
}

// Failures set status instead of returning, so every path reaches the clean-up at the end. Relies
// on main having checked argc.
static int run(int argc, char* argv[])
{
  int status = 0;
  bool quiet = false;  // the input stages end without the closing report
  marvek_option_t* options = nullptr;
  pdf_attr_t* attr = nullptr;
  temp_file staged, result;
  char current[1024] = "";

  fprintf(stderr, "DEBUG: Start marvek-pdftopdf.\n");
  const char* ppd = getenv("PPD");
  fprintf(stderr, "DEBUG: getenv: %s  %s.\n", ppd ? ppd : "(null)", argv[5]);

  marvek_option_setting_t setting;
  options = init_marvek_option(ppd, argv[5]);
  if (!options || get_marvek_option_setting(options, &setting) != 0) {
    status = 1;
  } else {
    cups_file_t* in = argc == 6 ? cupsFileStdin() : cupsFileOpen(argv[6], "r");
    if (!in) {
      fprintf(stderr, argc == 6 ? "DEBUG: Unable to open stdin.\n" : "DEBUG: Unable to open data file.\n");
      status = 1;
      quiet = true;
    } else {
      int fd = staged.create();
      if (fd < 0) {
        fprintf(stderr, "DEBUG: Unable to create tempfile for copying data file.\n");
        status = 1;
        quiet = true;
      } else {
        long copied = copy_cups_file_to_fd(in, fd);
        int err = errno;
        // A write error may surface only at close, so a failed close counts as a failed copy; if
        // the copy had already failed, its own error is kept.
        if (close(fd) != 0 && copied >= 0) {
          err = errno;
          copied = -1;
        }
        if (copied < 0) {
          if (!g_canceled)
            fprintf(stderr, "ERROR: Unable to copy the document to a temporary file: %s\n", strerror(err));
          status = 1;
        }
      }
      cupsFileClose(in);
    }
    // An empty input is no error: nothing is sent and the filter ends with 0.
    if (status == 0 && is_empty(staged.name))
      quiet = true;
    if (status == 0 && !quiet) {
      snprintf(current, sizeof(current), "%s", staged.name);
      fprintf(stderr, "DEBUG: Current filename: %s\n", current);
      const char* qpdf = marvek_path(MARVEK_PATH_QPDF_FALLBACK);
      attr = init_pdf_attr(marvek_path(MARVEK_PATH_PDFSCALE), marvek_path(MARVEK_PATH_GS));
      if (!attr) {
        fprintf(stderr, "DEBUG: pdf_attr == <null> \n");
        status = 1;
      } else {
        fprintf(stderr, "DEBUG: pdf_attr  -> %s; PDF_SCALE_SH: %s; GS_PATH: %s\n", g_pdftopdf_path, g_pdfscale_path,
                g_gs_path);
        fprintf(stderr, "DEBUG: QPDF_PATH  -->%s \n", qpdf);
        if (read_pdf_attr(attr, current, qpdf) < 1) {
          if (!g_canceled)
            fprintf(stderr, "%s", unreadable_pdf_reason(current, attr->qpdf[0] ? attr->qpdf : qpdf));
          status = 1;
        }
      }
      if (status == 0) {
        int pages = get_pdf_pages(attr);
        fprintf(stderr, "DEBUG: pdf_attr  -> %s \n", attr->filename);
        fprintf(stderr, "DEBUG: pdf_page_attr : %d", attr->num_pages);
        fprintf(stderr, "DEBUG: get_pdf_pages:%d \n", pages);
        // Text that is not a number gives 0, so no blank page is added.
        int copies = atoi(argv[4]);
        // With 3 pages and 2 copies, page 1 of the second copy would land on the back of page 3;
        // padded to 4 pages, each copy fills two sheets. An even page count needs no padding.
        if (is_collate(options) && is_duplex(options) && copies >= 2 && pages % 2 == 1)
          add_blank_page(attr, pages, result, current, sizeof(current));
        if (!g_canceled) {
          fprintf(stderr, "DEBUG: Output file %s in %s.\n", current, argv[0]);
          status = send_file(current);
        }
      }
    }
  }
  // A canceled job ends with 1 even if its stages succeeded.
  if (g_canceled)
    status = 1;

  // Only now may the files go, as current names one of them until send_file is done.
  staged.remove();
  result.remove();
  release_marvek_option(options);
  release_pdf_attr(attr);
  if (!quiet && status == 0)
    fprintf(stderr, "DEBUG: [marvek] PID %d (%s) exited with no errors.\n", getpid(), argv[0]);
  else if (!quiet)
    fprintf(stderr, "DEBUG: [marvek] PID %d (%s) exited with status %d!\n", getpid(), argv[0], status);
  return status != 0 ? 1 : 0;
}

int main(int argc, char* argv[])
{
  setbuf(stderr, nullptr);
  // If the next filter quits early, writing then fails with an error instead of killing this
  // process, so run can still remove its temporary files.
  signal(SIGPIPE, SIG_IGN);
  install_cancel_handler();
  fprintf(stderr, "pdftopdf ----> argc: %d \n", argc);
  for (int i = 0; i < argc; i++)
    fprintf(stderr, "test argv[%d] value is  %s\n", i, argv[i]);
  // run reads argv[4] and argv[5] unchecked, and argv[6] whenever argc is not 6.
  if (argc < 6 || argc > 7) {
    fprintf(stderr, "Usage: %s job user title copies options [file]\n", argv[0]);
    return 1;
  }
  return run(argc, argv);
}
