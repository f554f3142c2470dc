// Debug console and text screen output.
#include "platform/pc/console.h"

#include <cstdio>

#include "platform/pc/port.h"
#include "platform/pc/vga.h"

namespace {

// Sends text to the debug port byte by byte and, in text mode, draws it into the VGA text buffer
// as well. The printf forms build at most 511 characters in a stack buffer and pass them on.
// column and row keep the writing position from one call to the next; console_debug leaves them
// alone.
constexpr uint16_t DEBUG_CONSOLE = 0xE9;
constexpr uint16_t ATTRIBUTE = 0x0700;  // light grey on black

int column = 0;
int row = 0;

void debug_write(const char* text, size_t length) {
  for (size_t i = 0; i < length; i++) port_out8(DEBUG_CONSOLE, static_cast<uint8_t>(text[i]));
}

void screen_put(char c) {
  uint16_t* cells = vga_text_buffer();
  if (c == '\n') {
    column = 0;
    row++;
  } else if (c == '\r') {
    column = 0;
  } else {
    // The cast to uint8_t matters where char is signed: byte 0xE9 would extend to 0xFFE9 and
    // overwrite the attribute in the high byte.
    cells[row * VGA_TEXT_COLUMNS + column] =
        static_cast<uint16_t>(ATTRIBUTE | static_cast<uint8_t>(c));
    if (++column == VGA_TEXT_COLUMNS) {
      column = 0;
      row++;
    }
  }
  // One character moves down at most one row, so scrolling by a single line is enough to bring row
  // back onto the screen.
  if (row == VGA_TEXT_ROWS) {
    for (int i = 0; i < (VGA_TEXT_ROWS - 1) * VGA_TEXT_COLUMNS; i++) {
      cells[i] = cells[i + VGA_TEXT_COLUMNS];
    }
    for (int i = 0; i < VGA_TEXT_COLUMNS; i++) {
      cells[(VGA_TEXT_ROWS - 1) * VGA_TEXT_COLUMNS + i] = ATTRIBUTE | ' ';
    }
    row--;
  }
}

// What vsnprintf stored of a line of n characters in a buffer of size bytes.
size_t clipped(int n, size_t size) {
  // vsnprintf returns the length the whole text needs: 600 with a 512-byte buffer gives 511 here.
  return static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
}

}  // namespace

void console_write(const char* text, size_t length) {
  debug_write(text, length);
  if (!vga_text_mode()) return;
  for (size_t i = 0; i < length; i++) screen_put(text[i]);
  vga_set_cursor(column, row);
}

void console_home() {
  column = 0;
  row = 0;
}

void console_printf(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n > 0) console_write(line, clipped(n, sizeof line));
}

void console_debug(const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  if (n > 0) debug_write(line, clipped(n, sizeof line));
}
