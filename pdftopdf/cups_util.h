// Temporary files, plain copying and the cancel flag of the PDF pre-filter.
#pragma once

#include <csignal>
#include <cstddef>
#include <cups/file.h>

// Set by SIGTERM (CUPS cancelling the job); the handler is installed without
// SA_RESTART so that a wait for a child returns and the child can be stopped.
extern volatile sig_atomic_t g_canceled;
void install_cancel_handler();

// A temporary file from cupsTempFd (which honours TMPDIR) that is removed
// when the holder goes away, whatever path the job took.
struct temp_file {
  char name[1024] = "";
  temp_file() = default;
  temp_file(const temp_file&) = delete;
  temp_file& operator=(const temp_file&) = delete;
  ~temp_file() { remove(); }
  // Creates the file into name (at most size bytes, size <= sizeof name);
  // returns the open descriptor or -1.
  int create(size_t size = sizeof(name));
  void remove();
};

// Writes all of buf. EINTR and EAGAIN are retried, at most 20 times in a row
// without progress (EAGAIN after waiting up to a second for room); any other
// error, or a cancelled job, fails at once with errno set.
bool write_all(int fd, const char* buf, size_t len);

// Copies everything in reads of up to 8192 bytes; returns the byte count or -1
// (errno tells why).
long copy_cups_file_to_fd(cups_file_t* in, int out);
long copy_fd_to_fd(int in, int out);
