// The host's opening of a file for reading: regular files only.
#include "core/file_open.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// A FIFO (whose open would wait for a writer), a device or a directory gives null. Never
// blocks.
std::FILE* file_open_read(const char* path, const char* mode) {
  // O_NONBLOCK: opening a FIFO without a writer returns at once instead of waiting.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::FILE* f = fdopen(fd, mode);
  if (f == nullptr) close(fd);
  return f;
}
