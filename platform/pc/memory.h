// The kernel's memory at boot: the low-memory region and the heap are carved out of the
// loader's memory map, clear of the kernel image and of every boot module; the heap then
// serves malloc, free, realloc and operator new.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/pc/boot.h"
#include "platform/pc/lowmem.h"

struct MemoryPlan {
  LowMemory low;       // bytes 0 when the machine has no room for it
  uint32_t heap_base;  // page aligned
  uint32_t heap_bytes;
};

// Where the low region and the heap go, for the memory map and modules of boot and the
// kernel image [image_start, image_end): the low region is the largest free piece of
// conventional memory (64 KB .. 640 KB) if it holds 128 KB, else 256 KB below 16 MB; the heap
// is the largest free piece above 1 MB. Nothing chosen overlaps the image, a module or each
// other. heap_bytes is 0 when there is no piece of at least 4 MB.
MemoryPlan memory_plan(const BootInfo& boot, uint32_t image_start, uint32_t image_end);

// Takes the plan (lowmem_region returns its low region from now on) and makes the heap.
void memory_use(const MemoryPlan& plan);
// The heap over [base, base + bytes), 16-byte aligned blocks. Called by memory_use; tests
// give it an arena of their own.
void heap_init(void* base, size_t bytes);

// C linkage: the C library half of the runtime (libc.c) calls them.
extern "C" {
// Null when no free block is large enough; 0 bytes gives a block of its own.
void* heap_allocate(size_t bytes);
void heap_free(void* block);
// As realloc: grows in place over free neighbours when it can, else moves; null (and the
// block untouched) when memory is short.
void* heap_resize(void* block, size_t bytes);
}
// An allocation that finds no block calls give_back(bytes) once (never from inside it): it
// may free memory (the RAM file's unused end) and returns true when it did; the allocation is
// then tried again. Null: none.
void heap_set_reclaim(bool (*give_back)(size_t bytes));
// Grows block in place over the free blocks that follow it, leaving at least keep_free bytes
// of them free (when they hold more); never moves it, never shrinks it. Returns its size now.
size_t heap_extend(void* block, size_t keep_free);
// Gives the block's end beyond bytes back to the heap (when it is worth a block of its own);
// the block stays where it is. Returns its size now.
size_t heap_shrink(void* block, size_t bytes);
// The heap as made by heap_init, for the boot report.
uintptr_t heap_base();
size_t heap_bytes();
// The largest block that heap_allocate could return now (for tests).
size_t heap_largest_free();
