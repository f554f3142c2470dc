// The low-memory region of the PC kernel: memory below 16 MB, where physical address equals
// linear address, that the heap never hands out. The sound driver places its DMA ring in it,
// where a DOS program would take a conventional-memory block.
#pragma once

#include <cstdint>

struct LowMemory {
  uint32_t base;
  uint32_t bytes;
};

// The region, at least 128 KB, below 16 MB. Fixed for the whole run.
LowMemory lowmem_region();
