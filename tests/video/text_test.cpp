#include "video/text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string convert(const std::string& source, int capacity = 512) {
  char buffer[600];
  const int n = text_convert(buffer, capacity, source.c_str());
  EXPECT_EQ(static_cast<size_t>(n), std::string(buffer).size());
  return std::string(buffer, static_cast<size_t>(n));
}

TEST(Text, Utf8Next) {
  struct Case {
    const char* bytes;
    uint32_t code_point;
    int consumed;
  };
  const Case cases[] = {
      {"a", 'a', 1},
      {"\xC3\xA9", 0xE9, 2},           // é
      {"\xC5\x93", 0x153, 2},          // œ
      {"\xE2\x82\xAC", 0x20AC, 3},     // €
      {"\xF0\x9F\x8E\xB5", 0x1F3B5, 4},
      {"\xE9t", 0xFFFD, 1},            // a lone Latin-1 byte: the t starts the next character
      {"\x80", 0xFFFD, 1},             // a stray continuation byte
      {"\xFF", 0xFFFD, 1},
      {"\xE2\x82", 0xFFFD, 2},         // cut by the end: the 0 is not consumed
      {"\xC3", 0xFFFD, 1},
      {"\xE2(x", 0xFFFD, 1},
      {"\xC0\x80", 0, 2},              // overlong forms are decoded, not rejected
      {"\xC1\xA1", 'a', 2},
      {"\xED\xA0\x80", 0xD800, 3},     // a surrogate
      {"\xF4\x90\x80\x80", 0x110000, 4},
  };
  for (const Case& c : cases) {
    const char* cursor = c.bytes;
    EXPECT_EQ(utf8_next(cursor), c.code_point) << c.bytes;
    EXPECT_EQ(cursor - c.bytes, c.consumed) << c.bytes;
  }
}

TEST(Text, Conversion) {
  struct Case {
    const char* source;
    const char* converted;
  };
  const Case cases[] = {
      {"c\xC5\x93ur", "coeur"},
      {"C\xC5\x92UR", "COEUR"},
      {"\xC3\xA9", "\x82"},
      {"\xC3\xA9toile\xC3\x89TOILE", "\x82toile\x90TOILE"},
      {"\xC3\xA8\xC3\xAA\xC3\xA0\xC3\xA7\xC3\x80\xC3\x8A", "\x8A\x88\x85\x87\xB7\xD2"},
      {"\xE9t", "?t"},
      {"lu\rne", "lune"},
      {"a\nb", "a\nb"},
      {"\xC2\xA0|\xE2\x80\x89|\xE2\x80\xAF", " | | "},
      {"\xCA\xBC\xE2\x80\x98\xE2\x80\x99", "'''"},
      {"\xE2\x80\x93\xE2\x80\x94\xE2\x88\x92", "---"},
      {"\xE2\x80\x9C" "x" "\xE2\x80\x9D", "\"x\""},
      {"\xE2\x80\xA6", "..."},
      {"\xE2\x82\xAC", "EUR"},
      {"\xC2\x85\xEF\xBF\xBD\xE4\xB8\xAD", "???"},  // C1 control, U+FFFD, a CJK character
      {"\xC0\x80x", "x"},                            // an overlong zero vanishes
      {"\xC1\xA1", "a"},
      {"\xC2\xA1\xC3\xBF\xC2\xB0", "\xAD\x98\xF8"},  // ¡ ÿ °
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(convert(c.source), c.converted) << c.source;
}

TEST(Text, CutAtTheCapacity) {
  // Two bytes of room left for the euro sign: "EU" and the end.
  EXPECT_EQ(convert("ab\xE2\x82\xAC", 5), "abEU");
  EXPECT_EQ(convert("ab\xE2\x82\xAC" "cd", 5), "abEU");
  EXPECT_EQ(convert("abc", 1), "");
  EXPECT_EQ(convert("abc", 3), "ab");
  char untouched[4] = {'x', 'x', 'x', 0};
  EXPECT_EQ(text_convert(untouched, 0, "abc"), 0);
  EXPECT_EQ(text_convert(untouched, -5, "abc"), 0);
  EXPECT_EQ(std::string(untouched), "xxx");
  // A long text fills 511 bytes of a display buffer.
  const std::string many(2000, 'z');
  EXPECT_EQ(std::string(text_for_display(many.c_str())).size(), 511u);
}

TEST(Text, RingOfEightBuffers) {
  const char* first = text_for_display("un");
  const char* seen[8] = {first};
  for (int i = 1; i < 8; ++i) {
    seen[i] = text_for_display("deux");
    for (int k = 0; k < i; ++k) EXPECT_NE(seen[i], seen[k]);
  }
  EXPECT_STREQ(first, "un");  // valid until eight further calls
  const char* ninth = text_for_display("neuf");
  EXPECT_EQ(ninth, first);
  EXPECT_STREQ(first, "neuf");
  EXPECT_STREQ(text_for_display(""), "");
}

}  // namespace
