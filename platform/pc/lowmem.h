// Conventional memory for devices that need it (the sound card's DMA ring): a region of its
// own, at least 128 KB, 4 KB aligned, below 640 KB when the machine has it there (always below
// 16 MB), that the heap, the kernel image and the boot modules never touch. There is no
// paging, so an address is both the pointer and the physical address a DMA controller needs.
#pragma once

#include <cstdint>

struct LowMemory {
  uint32_t base;
  uint32_t bytes;  // 0 when the machine has no such region
};

// The region chosen at boot; the same on every call.
LowMemory lowmem_region();
