// The BLASTER value.
//
// Format notes:
// - Items are separated by spaces; an item is known by its first letter, in either case.
// - A takes up to 4 hexadecimal digits, I, D and H up to 3 decimal digits, right after the
//   letter. An H without digits means no 16-bit channel.
// - Digits go on to the item's end. A number that runs past its digit limit, or is followed
//   by anything but a space ("I0005", "A10000", "D1x"), refuses the whole value: cut at the
//   limit it would name another port, IRQ or channel than the user wrote.
#include "platform/pc/blaster.h"

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

int dec_digit(char c) { return c >= '0' && c <= '9' ? c - '0' : -1; }

// Reads up to max_digits digits of the given base at *p and moves *p past them. Returns the
// number of digits read, or -1 when the item does not end right after them.
int read_number(const char** p, int base, int max_digits, uint32_t* value) {
  uint32_t v = 0;
  int n = 0;
  const char* s = *p;
  while (n < max_digits) {
    const int d = base == 16 ? hex_digit(*s) : dec_digit(*s);
    if (d < 0) break;
    v = v * static_cast<uint32_t>(base) + static_cast<uint32_t>(d);
    s++;
    n++;
  }
  *p = s;
  *value = v;
  if (*s != '\0' && *s != ' ') return -1;
  return n;
}

}  // namespace

int blaster_parse(const char* text, BlasterSettings* settings) {
  if (text == nullptr || *text == '\0') return 1;  // missing or empty
  uint32_t base = 0, irq = 0, dma8 = 0;
  int dma16 = -1;
  bool have_base = false, have_irq = false, have_dma8 = false;
  const char* p = text;
  while (*p != '\0') {
    if (*p == ' ') {
      p++;
      continue;
    }
    const char letter = *p >= 'a' && *p <= 'z' ? static_cast<char>(*p - 'a' + 'A') : *p;
    if (letter != 'A' && letter != 'I' && letter != 'D' && letter != 'H') {
      while (*p != '\0' && *p != ' ') p++;  // T6, P330, M220...: not ours
      continue;
    }
    p++;
    uint32_t v = 0;
    const int digits = read_number(&p, letter == 'A' ? 16 : 10, letter == 'A' ? 4 : 3, &v);
    if (digits < 0) return 1;  // a malformed number: refused, not guessed
    if (letter == 'H') {
      dma16 = digits > 0 ? static_cast<int>(v) : -1;
    } else if (digits > 0) {
      if (letter == 'A') {
        base = v;
        have_base = true;
      } else if (letter == 'I') {
        irq = v;
        have_irq = true;
      } else {
        dma8 = v;
        have_dma8 = true;
      }
    }
  }
  if (!have_base || !have_irq || !have_dma8) return 1;  // no defaults: sound stays off
  // IRQ 0, 1, 8 and 13 are the timer, the keyboard, the clock chip and the FPU, wired on the
  // motherboard: no ISA card can use them, and taking one would stop the show's own.
  if (irq > 15 || irq == 0 || irq == 1 || irq == 8 || irq == 13 || dma8 > 3) return 1;
  settings->base = static_cast<uint16_t>(base);
  settings->irq = static_cast<int>(irq);
  settings->dma8 = static_cast<int>(dma8);
  settings->dma16 = dma16 >= 5 && dma16 <= 7 ? dma16 : -1;
  return 0;
}
