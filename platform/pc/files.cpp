// Boot modules and the RAM file behind stdio.
#include "platform/pc/files.h"

#include <cstring>
#include <string>

#include "audio/file_lookup.h"
#include "core/file_open.h"
#include "platform/pc/boot.h"
#include "platform/pc/memory.h"

struct KernelFile {
  int in_use;
  int writable;
  const uint8_t* data;  // the module, or the RAM file's buffer
  uint32_t length;
  uint32_t position;
};

namespace {

constexpr int OPEN_FILES = 8;
KernelFile open_files[OPEN_FILES];

// The RAM file: one, kept after it is closed so that it can be saved from memory.
uint8_t* ram_data = nullptr;
uint32_t ram_capacity = 0;
uint32_t ram_length = 0;
char ram_name[128] = "";
KernelFile* ram_open = nullptr;

KernelFile* free_slot() {
  for (KernelFile& f : open_files) {
    if (!f.in_use) return &f;
  }
  return nullptr;
}

// What the RAM file leaves free for the show while it grows: a scene's track and buffers.
constexpr uint32_t RAM_RESERVE = 2 * 1024 * 1024;

// The RAM file is one block that never moves (the recording is saved from memory in one
// piece, and copying on growth would need twice its size): at its first write it takes the
// largest free block less the reserve, later it grows over the free memory that follows it,
// the reserve always left. When the show needs memory the heap has not, the file gives back
// its unused end (and takes it again once free). A file that cannot grow makes the write
// short: the recorder ends the recording as on a full disk.
bool ram_reserve(uint32_t bytes) {
  if (bytes <= ram_capacity) return true;
  if (ram_data == nullptr) {
    const size_t largest = heap_largest_free();
    if (largest < RAM_RESERVE || largest - RAM_RESERVE < bytes) return false;
    const size_t take = largest - RAM_RESERVE;
    ram_data = static_cast<uint8_t*>(heap_allocate(take));
    if (ram_data == nullptr) return false;
    ram_capacity = static_cast<uint32_t>(take > 0xFFFFFFFFu ? 0xFFFFFFFFu : take);
    return true;
  }
  const size_t room = heap_extend(ram_data, RAM_RESERVE);
  ram_capacity = static_cast<uint32_t>(room > 0xFFFFFFFFu ? 0xFFFFFFFFu : room);
  return bytes <= ram_capacity;
}

// Only what is asked for, from the end: the file keeps the rest of its room to grow into.
bool ram_give_back(size_t bytes) {
  if (ram_data == nullptr || ram_capacity <= ram_length + 64) return false;
  const uint32_t before = ram_capacity;
  const size_t asked = bytes + 64;  // and the new block's header
  const size_t keep = before - ram_length > asked ? before - asked : ram_length;
  ram_capacity = static_cast<uint32_t>(heap_shrink(ram_data, keep));
  return ram_capacity < before;
}

}  // namespace

int file_lookup(const char* name, std::string* host_path) {
  if (name == nullptr || boot_module(name) == nullptr) return 0;
  *host_path = name;
  return 1;
}

int file_lookup_below(const char*, const char* name, std::string* host_path) {
  return file_lookup(name, host_path);
}

// Every file the show reads is a boot module: stdio's fopen finds it.
std::FILE* file_open_read(const char* path, const char* mode) { return std::fopen(path, mode); }

KernelFile* kfile_open(const char* name, const char* mode) {
  if (name == nullptr || mode == nullptr) return nullptr;
  const bool reading = mode[0] == 'r' && (mode[1] == '\0' || std::strcmp(mode + 1, "b") == 0);
  const bool writing = mode[0] == 'w' && (mode[1] == '\0' || std::strcmp(mode + 1, "b") == 0);
  if (!reading && !writing) return nullptr;
  KernelFile* f = free_slot();
  if (f == nullptr) return nullptr;
  if (reading) {
    const BootModule* m = boot_module(name);
    if (m == nullptr) return nullptr;
    *f = {1, 0, reinterpret_cast<const uint8_t*>(m->start), m->end - m->start, 0};
    return f;
  }
  if (ram_open != nullptr) return nullptr;  // one writer at a time
  heap_set_reclaim(ram_give_back);
  std::strncpy(ram_name, name, sizeof ram_name - 1);
  ram_length = 0;
  *f = {1, 1, ram_data, 0, 0};
  ram_open = f;
  return f;
}

size_t kfile_read(KernelFile* f, void* to, size_t bytes) {
  if (f == nullptr || f->writable || f->position >= f->length) return 0;
  const size_t left = f->length - f->position;
  if (bytes > left) bytes = left;
  std::memcpy(to, f->data + f->position, bytes);
  f->position += static_cast<uint32_t>(bytes);
  return bytes;
}

size_t kfile_write(KernelFile* f, const void* from, size_t bytes) {
  if (f == nullptr || !f->writable || bytes == 0) return 0;
  if (bytes > 0xFFFFFFFFu - f->position) return 0;
  const uint32_t end = f->position + static_cast<uint32_t>(bytes);
  if (!ram_reserve(end)) return 0;
  if (f->position > ram_length) std::memset(ram_data + ram_length, 0, f->position - ram_length);
  std::memcpy(ram_data + f->position, from, bytes);
  f->position = end;
  if (end > ram_length) ram_length = end;
  f->data = ram_data;
  f->length = ram_length;
  return bytes;
}

int kfile_seek(KernelFile* f, long offset, int whence) {
  if (f == nullptr) return -1;
  long base = 0;
  if (whence == 1) base = static_cast<long>(f->position);
  if (whence == 2) base = static_cast<long>(f->length);
  const long long at = static_cast<long long>(base) + offset;
  if (at < 0 || at > 0x7FFFFFFF) return -1;
  if (!f->writable && at > static_cast<long long>(f->length)) return -1;
  f->position = static_cast<uint32_t>(at);
  return 0;
}

long kfile_tell(KernelFile* f) { return f == nullptr ? -1 : static_cast<long>(f->position); }
int kfile_eof(KernelFile* f) { return f != nullptr && f->position >= f->length; }

int kfile_close(KernelFile* f) {
  if (f == nullptr || !f->in_use) return -1;
  if (f == ram_open) ram_open = nullptr;
  f->in_use = 0;
  return 0;
}

RamFile files_ram_file() {
  return {ram_name, reinterpret_cast<uintptr_t>(ram_data), ram_length};
}
