// The VGA adapter: mode 0x13 and text mode 0x03 set by programming its registers (there is no
// video BIOS in protected mode), video memory at 0xA0000, the DAC and the retrace bit.
#pragma once

#include <cstdint>

#include "video/display.h"

// The DisplayBackend of the PC, for display_use_backend.
const DisplayBackend* pc_display();

// 1 while the adapter is in text mode 0x03 (so the console may write to 0xB8000).
int vga_text_mode();
// The text screen: 80 x 25 cells of character and attribute at 0xB8000.
constexpr int VGA_TEXT_COLUMNS = 80;
constexpr int VGA_TEXT_ROWS = 25;
uint16_t* vga_text_buffer();
// Puts the hardware cursor under the cell.
void vga_set_cursor(int column, int row);

// Test hook: after presenting frame n (1 = the first), keep it on the screen and stop; with
// dump, first write the screen's DAC and a hash of each line of pixels, read back from the
// adapter, on the debug console ("demo-pc: dac <hex>", 64 bytes a line; "demo-pc: ligne <y>
// <FNV-1a of the line's 320 bytes, 8 hex digits>").
void vga_freeze_after(uint32_t n, int dump);
