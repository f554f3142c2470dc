/*
 * Opens files through one replaceable routine, falling back to std::fopen when none is set.
 */
#include "core/host_file.h"

namespace {

FileReaderOpen reader = nullptr;

}  // namespace

std::FILE* file_open_read(const char* path, const char* mode) {
  return reader != nullptr ? reader(path, mode) : std::fopen(path, mode);
}

void file_use_reader(FileReaderOpen open) { reader = open; }
