#include "video/text.h"

#include <cstring>

namespace {

// Code page 850 codes of U+00A1..U+00FF, in order: every one of them has its own code.
constexpr uint8_t cp850_from_latin1[0x100 - 0xA1] = {
    0xAD, 0xBD, 0x9C, 0xCF, 0xBE, 0xDD, 0xF5, 0xF9, 0xB8, 0xA6, 0xAE, 0xAA,  // ¡ .. ¬
    0xF0, 0xA9, 0xEE, 0xF8, 0xF1, 0xFD, 0xFC, 0xEF, 0xE6, 0xF4, 0xFA, 0xF7,  // soft hyphen .. ¸
    0xFB, 0xA7, 0xAF, 0xAC, 0xAB, 0xF3, 0xA8, 0xB7, 0xB5, 0xB6, 0xC7, 0x8E,  // ¹ .. Ä
    0x8F, 0x92, 0x80, 0xD4, 0x90, 0xD2, 0xD3, 0xDE, 0xD6, 0xD7, 0xD8, 0xD1,  // Å .. Ð
    0xA5, 0xE3, 0xE0, 0xE2, 0xE5, 0x99, 0x9E, 0x9D, 0xEB, 0xE9, 0xEA, 0x9A,  // Ñ .. Ü
    0xED, 0xE8, 0xE1, 0x85, 0xA0, 0x83, 0xC6, 0x84, 0x86, 0x91, 0x87, 0x8A,  // Ý .. è
    0x82, 0x88, 0x89, 0x8D, 0xA1, 0x8C, 0x8B, 0xD0, 0xA4, 0x95, 0xA2, 0x93,  // é .. ô
    0xE4, 0x94, 0xF6, 0x9B, 0x97, 0xA3, 0x96, 0x81, 0xEC, 0xE7, 0x98,        // õ .. ÿ
};
static_assert(sizeof(cp850_from_latin1) == 95);

// The bytes that stand for code point c; *length 0 drops it.
const char* replacement(uint32_t c, char* one, int* length) {
  *length = 1;
  if (c == 0x0D || c == 0) {  // carriage returns and (overlong) zeros vanish
    *length = 0;
    return one;
  }
  if (c < 0x80) {
    one[0] = static_cast<char>(c);
    return one;
  }
  if (c >= 0xA1 && c <= 0xFF) {
    one[0] = static_cast<char>(cp850_from_latin1[c - 0xA1]);
    return one;
  }
  switch (c) {
    case 0x00A0:
    case 0x2009:
    case 0x202F:
      return " ";
    case 0x0152:
      *length = 2;
      return "OE";
    case 0x0153:
      *length = 2;
      return "oe";
    case 0x02BC:
    case 0x2018:
    case 0x2019:
      return "'";
    case 0x2013:
    case 0x2014:
    case 0x2212:
      return "-";
    case 0x201C:
    case 0x201D:
      return "\"";
    case 0x2026:
      *length = 3;
      return "...";
    case 0x20AC:
      *length = 3;
      return "EUR";
    default:
      return "?";
  }
}

char ring[TEXT_RING_BUFFERS][TEXT_BUFFER_BYTES];
int ring_index = 0;

}  // namespace

uint32_t utf8_next(const char*& cursor) {
  const auto* p = reinterpret_cast<const unsigned char*>(cursor);
  const unsigned b = *p;
  if (b < 0x80) {
    cursor += 1;
    return b;
  }
  int more;
  uint32_t value;
  if ((b & 0xE0) == 0xC0) {
    more = 1;
    value = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    more = 2;
    value = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    more = 3;
    value = b & 0x07;
  } else {
    cursor += 1;  // a stray continuation byte, or 0xF8..0xFF
    return UTF8_REPLACEMENT;
  }
  for (int k = 1; k <= more; ++k) {
    const unsigned c = p[k];
    if ((c & 0xC0) != 0x80) {
      // The offending byte starts the next character: a 0 still ends the string.
      cursor += k;
      return UTF8_REPLACEMENT;
    }
    value = (value << 6) | (c & 0x3F);
  }
  cursor += 1 + more;
  return value;
}

int text_convert(char* dest, int capacity, const char* source) {
  if (capacity <= 0) return 0;
  const int limit = capacity - 1;
  int i = 0;
  const char* cursor = source;
  while (*cursor != 0 && i < limit) {
    char one[1];
    int length = 0;
    const char* bytes = replacement(utf8_next(cursor), one, &length);
    for (int k = 0; k < length && i < limit; ++k) dest[i++] = bytes[k];
  }
  dest[i] = 0;
  return i;
}

const char* text_for_display(const char* source) {
  char* buffer = ring[ring_index];
  ring_index = (ring_index + 1) % TEXT_RING_BUFFERS;
  text_convert(buffer, TEXT_BUFFER_BYTES, source);
  return buffer;
}
