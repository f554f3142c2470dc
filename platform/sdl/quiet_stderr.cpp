/*
 * Swaps descriptor 2 for /dev/null until destruction, keeping a duplicate to restore.
 */
#include "platform/sdl/quiet_stderr.h"

#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

QuietStderr::QuietStderr() : saved_(-1) {
  std::fflush(stderr);
  const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) return;
  // Minimum 3 keeps the duplicate off the standard descriptors.
  saved_ = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  if (saved_ >= 0) dup2(null, STDERR_FILENO);
  close(null);
}

QuietStderr::~QuietStderr() {
  if (saved_ < 0) return;
  // Text still buffered drains into /dev/null before the restore.
  std::fflush(stderr);
  dup2(saved_, STDERR_FILENO);
  close(saved_);
}
