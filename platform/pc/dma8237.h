// The ISA DMA controllers (two Intel 8237A): channels 0..3 move bytes, channels 5..7 move
// 16-bit words. Only what the sound card needs: one auto-initialising transfer from memory to
// the device, its mask, and its current count.
#pragma once

#include <cstdint>

// Programs channel (0..3 or 5..7) for a cyclic single-mode transfer of bytes (even on 5..7,
// at most 65536 on 0..3 and 131072 on 5..7) from physical address (below 16 MB; the
// transfer must not cross a 64 KB boundary, 128 KB on 5..7) to the device, and unmasks it.
void dma_start_autoinit(int channel, uint32_t physical, uint32_t bytes);
// Masks the channel: it moves no more data.
void dma_mask(int channel);
// The channel's current count register (bytes or words still to go, minus one; 0xFFFF for a
// moment at the end of each pass), read so that its two bytes belong to one moment. Returns
// 0xFFFF when no two agreeing readings were had. Disables interrupts only for each pair of
// reads; callable from the main thread at any time.
uint16_t dma_read_count(int channel);
