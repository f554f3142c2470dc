// The kernel's output: the ISA debug console (port 0xE9, which QEMU's -debugcon shows) and, in
// text mode, the text screen. Standard output and standard error of the runtime end here.
#pragma once

#include <cstdarg>
#include <cstddef>

// Both: the debug console, and the text screen while the adapter is in text mode.
void console_write(const char* text, size_t length);
void console_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Text output starts again at the top left (after the screen was cleared).
void console_home();
// The debug console only (notes for tests and developers, never on the screen).
void console_debug(const char* format, ...) __attribute__((format(printf, 1, 2)));
