// The kernel's memory at boot: the low-memory region and the heap are carved out of the
// loader's memory map, clear of the kernel image and of every boot module.
#pragma once

#include <cstddef>
#include <cstdint>

// Chooses both regions; returns 0 when there is no room for a heap.
int memory_init();
// The heap behind malloc, free, realloc and operator new (C linkage: the C library half of
// the runtime, libc.c, calls them).
extern "C" {
void* heap_allocate(size_t bytes);
void heap_free(void* block);
void* heap_resize(void* block, size_t bytes);
}
// For the boot report.
uint32_t heap_base();
uint32_t heap_bytes();
