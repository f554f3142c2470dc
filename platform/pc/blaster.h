// The BLASTER value: the Sound Blaster's settings as the user gives them, e.g.
// "A220 I5 D1 H5 T6" (base port in hexadecimal, IRQ, 8-bit DMA channel, 16-bit DMA channel).
#pragma once

#include <cstdint>

struct BlasterSettings {
  uint16_t base;  // I/O base port
  int irq;        // 0..15
  int dma8;       // 0..3
  int dma16;      // 5..7, or -1 for none (8-bit output)
};

// Reads the value into settings. Returns 0, or 1 when the value is missing (null or empty),
// lacks an A, I or D item with digits, names an IRQ outside 0..15 or one that no ISA card can
// use (0 timer, 1 keyboard, 8 clock chip, 13 FPU), or an 8-bit channel outside
// 0..3, or holds an A, I, D or H item whose number does not end at a space or at the end of
// the text ("I0005", "A10000", "I5x"): such a value is refused rather than read as something
// the user did not write. Items of other letters (T6, P330) are skipped; a later item of a
// letter overrides an earlier one; a 16-bit channel outside 5..7 becomes none.
int blaster_parse(const char* text, BlasterSettings* settings);
