// The kernel's files: every boot module is a read-only file named by the last word of its
// module string, and one RAM file takes what the program writes (the recording). The C
// library's stdio (libc.c) stands on these calls.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

struct KernelFile;

// mode "r"/"rb": the boot module whose name matches (letter case ignored; "\", "\\" and "/"
// separate components; leading separators ignored). mode "w"/"wb": the RAM file, emptied.
// Null when there is no such module, or for any other mode.
KernelFile* kfile_open(const char* name, const char* mode);
size_t kfile_read(KernelFile* f, void* to, size_t bytes);
// Short when memory runs out.
size_t kfile_write(KernelFile* f, const void* from, size_t bytes);
// whence as fseek: 0 set, 1 current, 2 end. Past the end of a module or below 0 fails (-1);
// the RAM file may be positioned past its end and grows when written there.
int kfile_seek(KernelFile* f, long offset, int whence);
long kfile_tell(KernelFile* f);
int kfile_eof(KernelFile* f);
int kfile_close(KernelFile* f);
}

// The RAM file's name, contents and length after the run (address 0 when none was written).
struct RamFile {
  const char* name;
  uintptr_t address;
  uint32_t bytes;
};
RamFile files_ram_file();
