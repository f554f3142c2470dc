// Heap and low-memory region.
#include "platform/pc/memory.h"

#include <cstring>

namespace {

constexpr uint32_t PAGE = 4096;
constexpr uint32_t ONE_MB = 0x100000;
constexpr uint32_t CONVENTIONAL_END = 0xA0000;  // 640 KB: video memory and ROMs follow
constexpr uint32_t LOW_START = 0x10000;  // below: real-mode vectors, BIOS data, loader scratch
constexpr uint32_t LOW_MIN = 128 * 1024;
constexpr uint32_t LOW_FALLBACK = 256 * 1024;
constexpr uint32_t DMA_LIMIT = 16 * ONE_MB;  // ISA DMA reaches the first 16 MB only
constexpr uint32_t HEAP_MIN = 4 * ONE_MB;

LowMemory low = {0, 0};

// The end is exclusive; start equal to end means empty.
struct Interval {
  uint32_t start, end;
};

uint32_t align_up(uint32_t v) {
  // Stops at the last page boundary below 4 GB, where adding PAGE - 1 would wrap round to 0.
  // Otherwise 0x1001 gives 0x2000.
  return v > 0xFFFFF000u ? 0xFFFFF000u : (v + PAGE - 1) & ~(PAGE - 1);
}
uint32_t align_down(uint32_t v) { return v & ~(PAGE - 1); }

// The largest page-aligned piece of usable RAM within [from, to) that overlaps none of the
// taken intervals.
Interval largest_free(const BootInfo& boot, const Interval* taken, int n, uint32_t from,
                      uint32_t to) {
  Interval best = {0, 0};
  for (int r = 0; r < boot.range_count; r++) {
    uint32_t start = boot.ranges[r].start < from ? from : boot.ranges[r].start;
    const uint32_t end = boot.ranges[r].end > to ? to : boot.ranges[r].end;
    // Walk the range from its start, jumping past each interval that lies in the way.
    while (start < end) {
      uint32_t piece_end = end;
      bool moved = false;
      for (int i = 0; i < n; i++) {
        if (taken[i].end <= start || taken[i].start >= piece_end) continue;
        // The walk stands inside a taken interval: go to its end and test all the intervals again,
        // as they are in no particular order and another may cover the new start.
        if (taken[i].start <= start) {
          start = taken[i].end;
          moved = true;
          break;
        }
        // The interval begins further on, so it only shortens the piece; after the loop piece_end
        // is the nearest such start.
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

// The heap: blocks in address order, each with a header; first fit, free neighbours merged
// when met.
struct Block {
  size_t size;  // bytes after the header
  size_t free;
  Block* next;
  size_t pad;
};
static_assert(sizeof(Block) % 16 == 0, "headers keep blocks 16-byte aligned");

Block* first = nullptr;
uintptr_t heap_start = 0;
size_t heap_size = 0;
bool (*reclaim)(size_t bytes) = nullptr;
bool reclaiming = false;

size_t round16(size_t n) { return (n + 15) & ~static_cast<size_t>(15); }

// Cuts b to bytes and makes the rest a free block, provided it can hold a header and at least 64
// bytes; otherwise b keeps the surplus. With 16-byte headers, 1024 cut to 512 leaves a free block
// of 496. bytes must be a multiple of 16 to keep the next header aligned.
void split(Block* b, size_t bytes) {
  if (b->size >= bytes + sizeof(Block) + 64) {
    Block* rest = reinterpret_cast<Block*>(reinterpret_cast<char*>(b + 1) + bytes);
    rest->size = b->size - bytes - sizeof(Block);
    rest->free = 1;
    rest->next = b->next;
    b->next = rest;
    b->size = bytes;
  }
}

void merge_with_next(Block* b) {
  while (b->next != nullptr && b->next->free) {
    b->size += sizeof(Block) + b->next->size;
    b->next = b->next->next;
  }
}

}  // namespace

// Only plans, changing nothing. Low memory is chosen first and then counted as taken, so the heap
// cannot overlap it; the array's two extra places are for the image and that region. heap_bytes
// stays 0 when no piece reaches HEAP_MIN, and kernel_start halts on that.
MemoryPlan memory_plan(const BootInfo& boot, uint32_t image_start, uint32_t image_end) {
  Interval taken[BOOT_MAX_MODULES + 2];
  int n = 0;
  taken[n++] = {image_start, image_end};
  for (int i = 0; i < boot.module_count; i++) {
    taken[n++] = {boot.modules[i].start, boot.modules[i].end};
  }
  MemoryPlan plan = {{0, 0}, 0, 0};
  const Interval l = largest_free(boot, taken, n, LOW_START, CONVENTIONAL_END);
  if (l.end - l.start >= LOW_MIN) {
    plan.low = {l.start, l.end - l.start};
  } else {
    // A machine with its conventional memory taken: any room below the DMA limit.
    const Interval d = largest_free(boot, taken, n, ONE_MB, DMA_LIMIT);
    // Only the first 256 KB of the piece are used, leaving the rest for the heap.
    if (d.end - d.start >= LOW_FALLBACK) plan.low = {d.start, LOW_FALLBACK};
  }
  if (plan.low.bytes != 0) taken[n++] = {plan.low.base, plan.low.base + plan.low.bytes};
  const Interval h = largest_free(boot, taken, n, ONE_MB, 0xFFFFF000u);
  if (h.end - h.start >= HEAP_MIN) {
    plan.heap_base = h.start;
    plan.heap_bytes = h.end - h.start;
  }
  return plan;
}

// Must run before the global constructors, which may allocate. The variables set here have
// constant initial values, so those constructors do not reset them.
void memory_use(const MemoryPlan& plan) {
  low = plan.low;
  heap_init(reinterpret_cast<void*>(static_cast<uintptr_t>(plan.heap_base)), plan.heap_bytes);
}

LowMemory lowmem_region() { return low; }

// Makes the whole region one free block. base must be 16-byte aligned, as every later block takes
// its alignment from it.
void heap_init(void* base, size_t bytes) {
  heap_start = reinterpret_cast<uintptr_t>(base);
  heap_size = bytes;
  first = static_cast<Block*>(base);
  first->size = bytes - sizeof(Block);
  first->free = 1;
  first->next = nullptr;
}

namespace {

void* first_fit(size_t bytes) {
  for (Block* b = first; b != nullptr; b = b->next) {
    if (!b->free) continue;
    // Merging before the size test lets neighbours freed separately satisfy a request that neither
    // could alone.
    merge_with_next(b);
    if (b->size < bytes) continue;
    split(b, bytes);
    b->free = 0;
    return b + 1;
  }
  return nullptr;
}

}  // namespace

void* heap_allocate(size_t bytes) {
  if (bytes == 0) bytes = 1;
  // Also keeps round16 from wrapping on sizes close to the top of size_t.
  if (bytes > heap_size) return nullptr;
  bytes = round16(bytes);
  void* block = first_fit(bytes);
  // The callback gets one chance to free memory before the search is repeated. The reclaiming flag
  // stops an allocation made inside the callback from calling it again.
  if (block == nullptr && reclaim != nullptr && !reclaiming) {
    reclaiming = true;
    const bool gave = reclaim(bytes);
    reclaiming = false;
    if (gave) block = first_fit(bytes);
  }
  return block;
}

void heap_set_reclaim(bool (*give_back)(size_t bytes)) { reclaim = give_back; }

// Grows a block in place over the free space behind it and returns its new size. With 16-byte
// headers, a block of 1024 followed by 8192 free merges to 9232; keep_free 4096 gives 5136, and
// the 4096 left hold a header and 4080 bytes.
size_t heap_extend(void* block, size_t keep_free) {
  Block* b = static_cast<Block*>(block) - 1;
  const size_t before = b->size;
  merge_with_next(b);
  // What was free after the block stays free up to keep_free; the block never shrinks here.
  const size_t target =
      b->size > before + keep_free ? (b->size - keep_free) & ~static_cast<size_t>(15) : before;
  split(b, target < before ? before : target);
  return b->size;
}

size_t heap_shrink(void* block, size_t bytes) {
  Block* b = static_cast<Block*>(block) - 1;
  bytes = round16(bytes == 0 ? 1 : bytes);
  if (bytes >= b->size) return b->size;
  split(b, bytes);
  // The piece just cut off may touch a free block; joining them now keeps the space whole.
  if (b->next != nullptr && b->next->free) merge_with_next(b->next);
  return b->size;
}

void heap_free(void* block) {
  if (block == nullptr) return;
  Block* b = static_cast<Block*>(block) - 1;
  b->free = 1;
  // Merges forwards only. A free block before this one absorbs it when a later search reaches that
  // block.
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
  // b->size may include neighbours merged above, but it is still less than want, so the copy fits
  // the new block. On failure the old block stays valid.
  std::memcpy(moved, block, b->size);
  heap_free(block);
  return moved;
}

uintptr_t heap_base() { return heap_start; }
size_t heap_bytes() { return heap_size; }

// Gives the largest single request that would fit now, not the total free; it merges free
// neighbours as it goes, so it does alter the list.
size_t heap_largest_free() {
  size_t best = 0;
  for (Block* b = first; b != nullptr; b = b->next) {
    if (!b->free) continue;
    merge_with_next(b);
    if (b->size > best) best = b->size;
  }
  return best;
}
