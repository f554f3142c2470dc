// The UTF-8 conversion on arbitrary bytes. The first two bytes choose the capacity (-2..600),
// the rest is the source; the destination is a heap block of exactly that capacity, so that
// ASan sees any byte written past it.
#include <cstdlib>
#include <cstring>

#include "tests/fuzz/fuzz_seeds.h"
#include "video/text.h"

namespace {

FuzzInput with_capacity(int capacity, const std::string& source) {
  const auto c = static_cast<uint32_t>(capacity + 2);
  FuzzInput b = {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8)};
  b.insert(b.end(), source.begin(), source.end());
  return b;
}

}  // namespace

std::vector<FuzzInput> fuzz_seeds() {
  return {
      with_capacity(64, "c\xC5\x93ur"),
      with_capacity(64, "\xC3\xA9toile\xC3\x89TOILE"),
      with_capacity(64, "\xE9t"),
      with_capacity(5, "ab\xE2\x82\xAC"),  // two bytes of room left: "EU"
      with_capacity(3, "ab\xE2\x82\xAC"),
      with_capacity(16, "l\rune\nLUNE"),
      with_capacity(0, "x"),
      with_capacity(-1, "x"),
      with_capacity(512, ""),
      with_capacity(512, "\xE2\x80\xA6\xE2\x80\x9C\xE2\x80\x9D\xE2\x80\x93\xC5\x92\xC2\xA0"),
      with_capacity(512, "\xC0\x80\xED\xA0\x80\xF4\x90\x80\x80\xF8\x80\xC3"),
      with_capacity(512, "\xE2\x82"),
      with_capacity(600, std::string(300, 'a') + std::string(100, '\xC3') + "\xA9"),
  };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int capacity = (data[0] | data[1] << 8) % 603 - 2;
  std::vector<char> source(data + 2, data + size);
  source.push_back('\0');

  std::vector<char> dest(capacity > 0 ? static_cast<size_t>(capacity) : 0);
  const int n = text_convert(capacity > 0 ? dest.data() : nullptr, capacity, source.data());
  if (capacity <= 0) {
    if (n != 0) std::abort();
  } else if (n < 0 || n > capacity - 1 || dest[n] != '\0' ||
             std::strlen(dest.data()) != size_t(n)) {
    std::abort();
  }

  const char* shown = text_for_display(source.data());
  if (std::strlen(shown) > TEXT_BUFFER_BYTES - 1) std::abort();

  // Every character consumes at least one byte and none reaches past the terminator.
  const char* cursor = source.data();
  while (*cursor != '\0') {
    const char* before = cursor;
    (void)utf8_next(cursor);
    if (cursor <= before || cursor > source.data() + source.size() - 1) std::abort();
  }
  return 0;
}
