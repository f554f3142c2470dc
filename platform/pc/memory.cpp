// Heap and low-memory region.
#include "platform/pc/memory.h"

#include <cstring>

#include "platform/pc/boot.h"
#include "platform/pc/lowmem.h"

extern "C" char kernel_image_start[], kernel_image_end[];  // kernel.ld

namespace {

constexpr uint32_t PAGE = 4096;
constexpr uint32_t ONE_MB = 0x100000;
constexpr uint32_t CONVENTIONAL_END = 0xA0000;  // 640 KB: video memory and ROMs follow
constexpr uint32_t LOW_START = 0x10000;  // below: real-mode vectors, BIOS data, loader scratch
constexpr uint32_t LOW_MIN = 128 * 1024;
constexpr uint32_t DMA_LIMIT = 16 * ONE_MB;  // ISA DMA reaches the first 16 MB only

LowMemory low = {0, 0};

struct Interval {
  uint32_t start, end;
};

uint32_t align_up(uint32_t v) { return (v + PAGE - 1) & ~(PAGE - 1); }
uint32_t align_down(uint32_t v) { return v & ~(PAGE - 1); }

// The largest page-aligned piece of usable RAM within [from, to) that overlaps neither the
// image, nor a module, nor the low region.
Interval largest_free(uint32_t from, uint32_t to) {
  Interval taken[BOOT_MAX_MODULES + 2];
  int n = 0;
  taken[n++] = {reinterpret_cast<uint32_t>(kernel_image_start),
                reinterpret_cast<uint32_t>(kernel_image_end)};
  for (int i = 0; i < boot_info.module_count; i++) {
    taken[n++] = {boot_info.modules[i].start, boot_info.modules[i].end};
  }
  if (low.bytes != 0) taken[n++] = {low.base, low.base + low.bytes};

  Interval best = {0, 0};
  for (int r = 0; r < boot_info.range_count; r++) {
    uint32_t start = boot_info.ranges[r].start < from ? from : boot_info.ranges[r].start;
    const uint32_t end = boot_info.ranges[r].end > to ? to : boot_info.ranges[r].end;
    // Walk the range from its start, jumping past each interval that lies in the way.
    while (start < end) {
      uint32_t piece_end = end;
      bool moved = false;
      for (int i = 0; i < n; i++) {
        if (taken[i].end <= start || taken[i].start >= piece_end) continue;
        if (taken[i].start <= start) {
          start = taken[i].end;
          moved = true;
          break;
        }
        piece_end = taken[i].start;
      }
      if (moved) continue;
      const uint32_t a = align_up(start), b = align_down(piece_end);
      if (b > a && b - a > best.end - best.start) best = {a, b};
      start = piece_end;
    }
  }
  return best;
}

// The heap: blocks in address order, each with a header; first fit, neighbours merged on free.
struct Block {
  uint32_t size;  // bytes after the header
  uint32_t free;
  Block* next;
  uint32_t pad;
};
static_assert(sizeof(Block) == 16, "headers keep blocks 16-byte aligned");

Block* first = nullptr;
uint32_t heap_start = 0, heap_size = 0;

size_t round16(size_t n) { return (n + 15) & ~static_cast<size_t>(15); }

void split(Block* b, size_t bytes) {
  if (b->size >= bytes + sizeof(Block) + 64) {
    Block* rest = reinterpret_cast<Block*>(reinterpret_cast<char*>(b + 1) + bytes);
    rest->size = static_cast<uint32_t>(b->size - bytes - sizeof(Block));
    rest->free = 1;
    rest->next = b->next;
    b->next = rest;
    b->size = static_cast<uint32_t>(bytes);
  }
}

void merge_with_next(Block* b) {
  while (b->next != nullptr && b->next->free) {
    b->size += static_cast<uint32_t>(sizeof(Block)) + b->next->size;
    b->next = b->next->next;
  }
}

}  // namespace

LowMemory lowmem_region() { return low; }

int memory_init() {
  const Interval l = largest_free(LOW_START, CONVENTIONAL_END);
  if (l.end - l.start >= LOW_MIN) {
    low = {l.start, l.end - l.start};
  } else {
    // A machine with its conventional memory taken: any room below the DMA limit.
    const Interval d = largest_free(ONE_MB, DMA_LIMIT);
    const uint32_t bytes = d.end - d.start >= 256 * 1024 ? 256 * 1024 : 0;
    low = {d.start, bytes};
  }
  const Interval h = largest_free(ONE_MB, 0xFFFFF000u);
  if (h.end - h.start < 4 * ONE_MB) return 0;
  heap_start = h.start;
  heap_size = h.end - h.start;
  first = reinterpret_cast<Block*>(heap_start);
  first->size = heap_size - static_cast<uint32_t>(sizeof(Block));
  first->free = 1;
  first->next = nullptr;
  return 1;
}

void* heap_allocate(size_t bytes) {
  if (bytes == 0) bytes = 1;
  if (bytes > heap_size) return nullptr;
  bytes = round16(bytes);
  for (Block* b = first; b != nullptr; b = b->next) {
    if (!b->free) continue;
    merge_with_next(b);
    if (b->size < bytes) continue;
    split(b, bytes);
    b->free = 0;
    return b + 1;
  }
  return nullptr;
}

void heap_free(void* block) {
  if (block == nullptr) return;
  Block* b = static_cast<Block*>(block) - 1;
  b->free = 1;
  merge_with_next(b);
}

void* heap_resize(void* block, size_t bytes) {
  if (block == nullptr) return heap_allocate(bytes);
  if (bytes == 0) bytes = 1;
  if (bytes > heap_size) return nullptr;
  Block* b = static_cast<Block*>(block) - 1;
  const size_t want = round16(bytes);
  if (b->size >= want) return block;
  // Grow in place over free neighbours when they suffice.
  merge_with_next(b);
  if (b->size >= want) {
    split(b, want);
    return block;
  }
  void* moved = heap_allocate(bytes);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, block, b->size);
  heap_free(block);
  return moved;
}

uint32_t heap_base() { return heap_start; }
uint32_t heap_bytes() { return heap_size; }
