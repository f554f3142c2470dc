// The BLASTER value on arbitrary text (the input with a final 0).
#include <cstdlib>

#include "platform/pc/blaster.h"
#include "tests/fuzz/fuzz_seeds.h"

// Besides well-formed values, these vary case, spacing and order, leave settings out, and give
// numbers out of range or too long for an int.
std::vector<FuzzInput> fuzz_seeds() {
  std::vector<FuzzInput> seeds;
  for (const char* s :
       {"A220 I5 D1 H5 T6", "A220 I7 D1", "a220 i5 d1 h5", "A220 I5 D1 H8",
        "I15 A2e0 D3 H7 P330 M220", "  A220   I5  D1  H6  ", "A220 I5 D1 I7",
        "A240 A220 I5 D1 H5 H", "A220 I005 D01 H05", "A220 I5", "A220 I16 D1", "A220 I5 D4", "", "   ", "A I5 D1",
        "T6 A220I5 D1", "A220 I0005 D1", "A10000 I5 D1", "A220 I5x D1", "A220 I5 D1 H5junk",
        "A22G I5 D1", "A220 I5 D1 H9999", "A220 I5 D1 HX", "AFFFFFFFFFFFFFFFF I99999999999 D1"}) {
    seeds.push_back(fuzz_text(s));
  }
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> text(data, data + size);
  // The parser needs a terminator; a 0 byte within the input ends the text earlier.
  text.push_back('\0');
  BlasterSettings s = {};
  const int r = blaster_parse(text.data(), &s);
  if (r != 0 && r != 1) std::abort();
  if (r == 0) {
    // The settings count only when the result is 0. A dma16 of -1 passes as no 16-bit channel;
    // channel 4 is refused, since it links the PC's two DMA controllers.
    if (s.irq < 0 || s.irq > 15 || s.dma8 < 0 || s.dma8 > 3) std::abort();
    if (s.dma16 != -1 && (s.dma16 < 5 || s.dma16 > 7)) std::abort();
  }
  return 0;
}
