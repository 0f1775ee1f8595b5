/*
 * Copies job data to descriptors and looks after the temporary file and the cancel flag. The
 * signal handler only sets g_canceled; the copy loops and write_all test it, so a cancelled copy
 * ends with -1 and not with a short count. Both copy functions write through write_all, which
 * carries on after partial writes.
 */
#include "cups_util.h"

#include <cerrno>
#include <cups/cups.h>
#include <poll.h>
#include <unistd.h>

volatile sig_atomic_t g_canceled = 0;

static void on_sigterm(int)
{
  g_canceled = 1;
}

void install_cancel_handler()
{
  struct sigaction sa {};
  sa.sa_handler = on_sigterm;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  sigaction(SIGTERM, &sa, nullptr);
}

int temp_file::create(size_t size)
{
  // A holder can be used again: its earlier file is deleted before the name is overwritten.
  remove();
  if (size > sizeof(name))
    size = sizeof(name);
  int fd = cupsTempFd(name, static_cast<int>(size));
  // An empty name marks "no file", which keeps remove from unlinking something that was never
  // created.
  if (fd < 0)
    name[0] = '\0';
  return fd;
}

void temp_file::remove()
{
  if (name[0])
    unlink(name);
  name[0] = '\0';
}

namespace {
constexpr int kWriteRetries = 20;
constexpr int kWriteStallMs = 1000;
}  // namespace

bool write_all(int fd, const char* buf, size_t len)
{
  int tries = 0;
  while (len > 0) {
    ssize_t n = write(fd, buf, len);
    if (n > 0) {
      buf += n;
      len -= static_cast<size_t>(n);
      tries = 0;
      continue;
    }
    // A write that returns 0 sets no errno, so it is treated as EIO, which is not retried.
    int err = n < 0 ? errno : EIO;
    bool transient = err == EINTR || err == EAGAIN || err == EWOULDBLOCK;
    if (!transient || g_canceled || ++tries > kWriteRetries) {
      errno = err;
      return false;
    }
    // EINTR retries at once; only a full descriptor is worth waiting for.
    if (err != EINTR) {
      pollfd room = {fd, POLLOUT, 0};
      poll(&room, 1, kWriteStallMs);
    }
  }
  return true;
}

long copy_cups_file_to_fd(cups_file_t* in, int out)
{
  char buf[8192];
  long total = 0;
  // cupsFileRead answers -1 at the end of the file too, and on an empty file
  // flags the end only when asked a second time.
  int misses = 0;
  while (!g_canceled) {
    ssize_t n = cupsFileRead(in, buf, sizeof(buf));
    if (n > 0) {
      if (!write_all(out, buf, static_cast<size_t>(n)))
        return -1;
      total += n;
      misses = 0;
    } else if (cupsFileEOF(in)) {
      return total;
    } else if (++misses > 1) {
      return -1;
    }
  }
  return -1;
}

long copy_fd_to_fd(int in, int out)
{
  char buf[8192];
  long total = 0;
  for (;;) {
    ssize_t n = read(in, buf, sizeof(buf));
    if (n < 0) {
      if (errno == EINTR && !g_canceled)
        continue;
      return -1;
    }
    if (n == 0)
      return total;
    if (g_canceled || !write_all(out, buf, static_cast<size_t>(n)))
      return -1;
    total += n;
  }
}
