// Conversion of stored UTF-8 text into code page 850 bytes for the 8 x 8 glyph set.
//
// ASCII passes through, Latin-1 letters become their code page 850 codes, a few typographic
// characters are spelled out ("OE", "EUR", "..."), anything else becomes "?". Main program
// flow only (text_for_display keeps a ring of buffers); nothing allocates.
#pragma once

#include <cstdint>

constexpr uint32_t UTF8_REPLACEMENT = 0xFFFD;
constexpr int TEXT_RING_BUFFERS = 8;
constexpr int TEXT_BUFFER_BYTES = 512;

// Decodes one character at cursor and moves cursor past what it consumed. Malformed input
// gives U+FFFD; a bad continuation byte is left to start the next character, so a 0 byte
// still ends the string.
uint32_t utf8_next(const char*& cursor);
// Converts the 0-terminated UTF-8 source into dest: at most capacity - 1 bytes, then a 0
// (a multi-byte replacement may be cut). Returns the bytes written before the 0; a capacity
// of 0 or less writes nothing and returns 0.
int text_convert(char* dest, int capacity, const char* source);
// text_convert into the next of eight 512-byte ring buffers: the result stays valid until
// eight further calls.
const char* text_for_display(const char* source);
