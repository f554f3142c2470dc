/*
 * Exercises the glyph sets and text drawing by painting into the shared 320 x 200 frame buffer and
 * counting or reading back its nonzero pixels. Glyphs prepares a black frame and the 8 x 8 font;
 * Glyphs16 adds a freshly built 16 x 16 set for each test. Glyph bytes are compared directly where
 * exact shapes matter, and through drawing where clipping, advance or colour matters. The frame
 * buffer and font8 outlive a single test, so pixel counts hold only from a cleared frame. The
 * allocation tests need child processes, because the failure they provoke ends the program.
 */
#include "video/glyphs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/headless/headless.h"
#include "video/framebuffer.h"

namespace {

class Glyphs : public ::testing::Test {
 protected:
  // Creates the frame buffer and font8 only when missing, since both stay alive from test to test.
  // The clear comes every time, because lit() would otherwise count what an earlier test drew.
  void SetUp() override {
    if (frame_pixels == nullptr) {
      ASSERT_EQ(framebuffer_create(), 1);
    }
    framebuffer_clear(0);
    if (font8_set == nullptr) font8_create();
  }
  // There is no bounds check here, so x must be in 0..319 and y in 0..199.
  static uint8_t at(int x, int y) { return frame_pixels[y * 320 + x]; }
  // Counts every nonzero pixel of the frame, so it measures ink only on a background of 0 and with
  // a colour whose low byte is not 0.
  static int lit() {
    int n = 0;
    for (int i = 0; i < 64000; ++i) n += frame_pixels[i] != 0;
    return n;
  }
  // Pixels set inside the rectangle x0..x1, y0..y1.
  static int lit_in(int x0, int y0, int x1, int y1) {
    // Both ends are included: 100..107 covers eight columns. Comparing this count with lit() shows
    // that nothing was painted outside the rectangle.
    int n = 0;
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) n += at(x, y) != 0;
    }
    return n;
  }
};

// Goes through the map to find the slot, then steps 8 bytes per glyph. A code without a glyph maps
// to -1 and would point before the data, so callers need a code that is present.
const uint8_t* glyph8(int code) { return font8_set->data + font8_set->map[code] * 8; }

TEST_F(Glyphs, Font8HoldsEveryCodeInOrder) {
  EXPECT_EQ(font8.marker, 1);
  EXPECT_EQ(font8.set, font8_set);
  EXPECT_EQ(font8.advance, 8);
  EXPECT_EQ(font8_set->kind, GLYPHS_8X8);
  EXPECT_EQ(font8_set->count, 256);
  EXPECT_EQ(font8_set->capacity, 256);
  EXPECT_EQ(font8_set->glyph_bytes, 8);
  // In font8 the slot equals the code. This stops at the first mismatch, as the row checks below
  // read through the same map.
  for (int code = 0; code < 256; ++code) ASSERT_EQ(font8_set->map[code], code);

  struct Sample {
    int code;
    uint64_t rows;  // top row in the high byte
  };
  const Sample samples[] = {
      {0x00, 0},
      {0x01, 0x7E81A581BD99817Eull},
      {0x20, 0},
      {0x41, 0x386CC6FEC6C6C600ull},  // A
      {0x7F, 0x0010386CC6C6FE00ull},
      {0x82, 0x0C187CC6FEC07C00ull},  // é
      {0x87, 0x00007EC0C07E0C38ull},  // ç
      {0x90, 0x1830FEC0F8C0FE00ull},  // É
      {0xB0, 0x2288228822882288ull},
      {0xDB, 0xFFFFFFFFFFFFFFFFull},
      {0xF3, 0xE132E43AF62A5F86ull},
      {0xFF, 0},
  };
  for (const Sample& s : samples) {
    for (int r = 0; r < 8; ++r) {
      // Row 0 is the top byte. For 0x41, row 0 shifts by 56 and gives 0x38; row 1 shifts by 48 and
      // the cast keeps 0x6C.
      EXPECT_EQ(glyph8(s.code)[r], static_cast<uint8_t>(s.rows >> (56 - 8 * r)))
          << "code " << s.code << " row " << r;
    }
  }
}

TEST_F(Glyphs, InkOfEveryCode) {
  // Set pixels of each glyph, which the word mosaic orders its letters by: "ombreOMBRE"
  // gives r 18, o 22, e 23, m 27, b 27, O 30, E 30, R 32, B 33, M 37.
  const int ink[256] = {
       0, 32, 52, 34, 25, 34, 32, 12, 52, 20, 44, 33, 30, 30, 38, 36,  // 0x00
      25, 25, 28, 24, 37, 32, 18, 34, 20, 20, 15, 15, 13, 20, 28, 28,  // 0x10
       0, 16, 10, 34, 22, 20, 29,  6, 14, 14, 24, 14,  6,  6,  4, 13,  // 0x20
      27, 19, 27, 26, 28, 28, 26, 21, 31, 27,  8, 10, 14, 12, 14, 17,  // 0x30
      33, 30, 33, 22, 30, 30, 26, 25, 31, 18, 22, 30, 24, 37, 34, 30,  // 0x40
      27, 34, 32, 22, 26, 29, 27, 33, 27, 24, 30, 18, 13, 18, 12,  8,  // 0x50
       6, 20, 27, 20, 27, 23, 23, 25, 27, 15, 20, 26, 17, 27, 21, 22,  // 0x60
      24, 24, 18, 21, 21, 21, 19, 25, 19, 26, 20, 17, 14, 17, 10, 23,  // 0x70
      28, 25, 27, 27, 24, 24, 24, 21, 30, 27, 27, 17, 20, 15, 30, 31,  // 0x80
      27, 24, 33, 29, 26, 26, 23, 25, 30, 26, 25, 27, 26, 31, 19, 22,  // 0x90
      24, 15, 26, 25, 27, 32, 23, 19, 17, 34, 11, 35, 35, 16, 20, 20,  // 0xA0
      16, 32, 48, 16, 19, 26, 29, 26, 32, 34, 32, 27, 23, 24, 30, 11,  // 0xB0
      13, 16, 14, 19,  8, 22, 33, 32, 21, 25, 23, 27, 32, 16, 34, 26,  // 0xC0
      27, 32, 31, 28, 28, 13, 18, 20, 18, 13, 11, 64, 32, 12, 18, 32,  // 0xD0
      22, 28, 25, 22, 32, 28, 23, 29, 26, 25, 24, 25, 30, 22,  8,  6,  // 0xE0
       6, 20, 16, 33, 37, 32, 10,  7, 14,  4,  2, 13, 15, 15, 16,  0,  // 0xF0
  };
  for (int code = 0; code < 256; ++code) {
    framebuffer_clear(0);
    draw_char(100, 100, static_cast<uint8_t>(code), 5, font8);
    ASSERT_EQ(lit(), ink[code]) << "code " << code;
    // An equal count inside the 8 x 8 cell proves that no pixel landed outside it.
    ASSERT_EQ(lit_in(100, 100, 107, 107), ink[code]) << "code " << code;
  }
}

TEST_F(Glyphs, ClippedAtTheEdges) {
  const uint8_t block = 0xDB;  // all 64 pixels set
  // Columns 313 to 320 are asked for; the last is off the screen, which leaves seven. Without
  // clipping it would wrap to column 0 of the next row.
  draw_char(313, 10, block, 1, font8);
  EXPECT_EQ(lit(), 7 * 8);
  EXPECT_EQ(lit_in(313, 10, 319, 17), 7 * 8);

  framebuffer_clear(0);
  // Rows -3 to 4 are asked for, so the top three are dropped and rows 0 to 4 remain.
  draw_char(20, -3, block, 1, font8);
  EXPECT_EQ(lit(), 8 * 5);
  EXPECT_EQ(lit_in(20, 0, 27, 4), 8 * 5);

  framebuffer_clear(0);
  draw_char(-6, 196, block, 1, font8);  // two columns, four rows
  EXPECT_EQ(lit_in(0, 196, 1, 199), 8);
  EXPECT_EQ(lit(), 8);

  framebuffer_clear(0);
  // -8 and 320 are the nearest positions with no visible column. The extreme values catch a bounds
  // test that adds the cell size first: INT32_MAX + 8 does not fit an int.
  for (int x : {-8, 320, INT32_MIN, INT32_MAX}) draw_char(x, 50, block, 1, font8);
  for (int y : {-8, 200, INT32_MIN, INT32_MAX}) draw_char(50, y, block, 1, font8);
  EXPECT_EQ(lit(), 0);

  // The whole-cell path and the clipped path paint the same pixels.
  draw_char(312, 192, 0x01, 1, font8);
  // At x = 312 the cell ends exactly at column 319, so it is still whole; one step to the right
  // forces clipping.
  const int whole = lit();
  framebuffer_clear(0);
  draw_char(313, 192, 0x01, 1, font8);
  EXPECT_EQ(lit(), whole - 6);  // the rightmost column of 0x01 holds six pixels
}

TEST_F(Glyphs, TransparentColourLowByte) {
  framebuffer_clear(7);
  // Only the low byte of the colour reaches the frame, so 0x1FF paints 255.
  draw_char(0, 0, 'o', 0x1FF, font8);
  // The background 7 is nonzero too, so all 64 pixels count. A glyph painted with an opaque
  // background of 0 would lower this number.
  EXPECT_EQ(lit_in(0, 0, 7, 7), 64);
  int ink = 0;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      ASSERT_TRUE(at(x, y) == 7 || at(x, y) == 255);
      ink += at(x, y) == 255;
    }
  }
  // The same 22 pixels as for 'o' in the ink table.
  EXPECT_EQ(ink, 22);
}

TEST_F(Glyphs, CentredText) {
  // Three cells are 24 pixels wide: (320 - 24) / 2 = 148, and the last column is 148 + 23 = 171.
  draw_text_centered(20, "\xDB\xDB\xDB", 1, font8);
  EXPECT_EQ(lit(), 3 * 64);
  EXPECT_EQ(lit_in(148, 20, 171, 27), 3 * 64);

  // 50 cells of 8 are 400 pixels: from x = 0, cut at the right edge, nothing wraps.
  framebuffer_clear(0);
  draw_text_centered(100, std::string(50, '\xDB').c_str(), 1, font8);
  EXPECT_EQ(lit(), 320 * 8);
  EXPECT_EQ(lit_in(0, 100, 319, 107), 320 * 8);

  framebuffer_clear(0);
  // The first cell shows columns 316 to 319 and the second starts at 324, wholly off the screen.
  // That leaves 4 x 8 pixels.
  draw_text(316, 0, "\xDB\xDB", 1, font8);
  EXPECT_EQ(lit(), 4 * 8);
  // An empty string paints nothing, so the count from the line before stands.
  draw_text_centered(0, "", 1, font8);
  EXPECT_EQ(lit(), 4 * 8);
}

TEST_F(Glyphs, SetsAndSlots) {
  GlyphSet set{};
  glyphset_init(&set, GLYPHS_8X8);
  EXPECT_EQ(set.count, 0);
  for (int code = 0; code < 256; ++code) ASSERT_EQ(set.map[code], -1);

  const uint8_t a[8] = {1, 2, 3, 4, 5, 6, 7, 8}, b[8] = {0xFF, 0, 0, 0, 0, 0, 0, 0x81};
  // Slots are handed out in order of first definition: 'x' takes 0 and 'y' takes 1, whatever their
  // codes.
  glyphset_put8(&set, 'x', a);
  glyphset_put8(&set, 'y', a);
  glyphset_put8(&set, 'x', b);  // redefinition keeps the slot and the count
  EXPECT_EQ(set.count, 2);
  EXPECT_EQ(set.map['x'], 0);
  EXPECT_EQ(set.map['y'], 1);
  EXPECT_EQ(std::memcmp(set.data, b, 8), 0);
  EXPECT_EQ(std::memcmp(set.data + 8, a, 8), 0);

  // The advance of 10 is wider than the 8-pixel cell, which makes the step between characters
  // visible separately from the glyph width.
  const Font font = {1, &set, 10};
  draw_char(0, 0, 'z', 1, font);  // no glyph: nothing
  EXPECT_EQ(lit(), 0);
  draw_text(0, 0, "xzy", 1, font);
  // Glyph b has 8 + 2 set bits and glyph a has 1+1+2+1+2+2+3+1 = 13. The missing z still moves the
  // pen by 10.
  EXPECT_EQ(lit(), 10 + 13);  // x, nothing for z, then y at x = 20
  // Row 0 of a is 1, the lowest bit, which is column 7. Row 7 is 8, bit 3, which is column 4.
  EXPECT_EQ(at(20 + 7, 0), 1);
  EXPECT_EQ(at(20 + 4, 7), 1);
  const Font empty = {1, nullptr, 8};
  // A font without a set draws nothing, so the count stays at 23.
  draw_text(0, 50, "xy", 1, empty);
  EXPECT_EQ(lit(), 23);

  GlyphSet* heap = static_cast<GlyphSet*>(std::calloc(1, sizeof(GlyphSet)));
  glyphset_init(heap, GLYPHS_8X16);
  EXPECT_EQ(heap->glyph_bytes, 16);
  // Only the first and last rows have ink, and their right halves are full, so a wrongly kept
  // right byte would show at once.
  const uint16_t rows[16] = {0x80FF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x81FF};
  glyphset_put16(heap, 3, rows);
  EXPECT_EQ(heap->data[0], 0x80);  // an 8 x 16 glyph keeps the left half of each row
  EXPECT_EQ(heap->data[1], 0x00);
  EXPECT_EQ(heap->data[15], 0x81);
  const Font tall = {1, heap, 8};
  draw_char(100, 100, 3, 1, tall);
  EXPECT_EQ(at(100, 100), 1);
  EXPECT_EQ(at(100, 115), 1);
  EXPECT_EQ(at(107, 115), 1);
  // 0x80 adds one pixel and 0x81 adds two to the 23 already in the frame.
  EXPECT_EQ(lit(), 23 + 3);
  // The call also sets the caller's variable to null, which is what makes the second call below
  // harmless.
  glyphset_free(heap);
  EXPECT_EQ(heap, nullptr);
  glyphset_free(heap);  // a null variable is left alone

  // Eight rows into a 16 x 16 set: the top eight rows, in the left half of the cell.
  GlyphSet wide{};
  glyphset_init(&wide, GLYPHS_16X16);
  glyphset_put8(&wide, 'w', b);
  uint8_t expected[32] = {};
  // A 16 x 16 row takes two bytes, left half first, so row 0 starts at byte 0 and row 7 at byte
  // 14. The right-hand bytes stay 0.
  expected[0] = 0xFF;
  expected[14] = 0x81;
  EXPECT_EQ(std::memcmp(wide.data, expected, 32), 0);
  // These two sets are local variables, so only their glyph data is released, not the structs.
  std::free(wide.data);
  std::free(set.data);
}

TEST_F(Glyphs, FreeingFont8ClearsTheFont) {
  ASSERT_NE(font8_set, nullptr);
  // Freeing the set must also clear the pointer inside font8; otherwise the draw below would read
  // released memory.
  glyphset_free(font8_set);
  EXPECT_EQ(font8_set, nullptr);
  EXPECT_EQ(font8.set, nullptr);
  draw_char(10, 10, 'A', 1, font8);
  EXPECT_EQ(lit(), 0);
  // Puts the shared font back for whatever runs next in this process.
  font8_create();
  EXPECT_EQ(font8.set, font8_set);
}

// The name card's letters, exactly.
const struct {
  int code;
  // One word per row from the top, with bit 15 as column 0. Row 2 of 'A' is 0x0E00: bits 11 to 9,
  // so columns 4 to 6.
  uint16_t rows[16];
} capitals[] = {
    {0x41, {0x0000, 0x0000, 0x0E00, 0x1F00, 0x1980, 0x19F0, 0x1FF0, 0x3CC0, 0x1860, 0x1860, 0x3870, 0x3870, 0x3060, 0x0000, 0x0000, 0x0000}},
    {0x42, {0x0000, 0x0000, 0x1B00, 0x1F80, 0x0D80, 0x0900, 0x0F00, 0x0FC0, 0x08E0, 0x1860, 0x1860, 0x1CC0, 0x0F80, 0x0000, 0x0000, 0x0000}},
    {0x43, {0x0000, 0x0000, 0x0700, 0x0F80, 0x0D80, 0x1800, 0x1800, 0x1800, 0x1860, 0x0860, 0x0C60, 0x07C0, 0x0380, 0x0000, 0x0000, 0x0000}},
    {0x44, {0x0000, 0x0000, 0x0D80, 0x0FC0, 0x0E60, 0x0660, 0x0460, 0x0460, 0x0C60, 0x0CE0, 0x0FC0, 0x0780, 0x0000, 0x0000, 0x0000, 0x0000}},
    {0x45, {0x0000, 0x1800, 0x1CE0, 0x1FE0, 0x0FC0, 0x0C00, 0x1F80, 0x0F80, 0x0C00, 0x0C00, 0x1FC0, 0x18E0, 0x0060, 0x0000, 0x0000, 0x0000}},
    {0x46, {0x0000, 0x0060, 0x1BE0, 0x1FC0, 0x1C00, 0x0C00, 0x0FC0, 0x1CC0, 0x0400, 0x0600, 0x0600, 0x0E00, 0x0C00, 0x0000, 0x0000, 0x0000}},
    {0x47, {0x0000, 0x01C0, 0x0360, 0x0660, 0x0C00, 0x0C00, 0x1800, 0x19C0, 0x19E0, 0x1860, 0x1CE0, 0x0FE0, 0x0760, 0x00E0, 0x01E0, 0x00C0}},
    {0x48, {0x0000, 0x1800, 0x1980, 0x1980, 0x0980, 0x09E0, 0x0FE0, 0x1F80, 0x0C80, 0x0C80, 0x0CC0, 0x0CC0, 0x1CE0, 0x18E0, 0x0060, 0x0000}},
    {0x49, {0x0000, 0x0000, 0x0300, 0x0380, 0x0180, 0x0180, 0x0180, 0x0100, 0x0300, 0x0300, 0x0380, 0x0380, 0x0180, 0x0000, 0x0000, 0x0000}},
    {0x4A, {0x0000, 0x0000, 0x01E0, 0x03F0, 0x0770, 0x1F00, 0x1D80, 0x00C0, 0x0040, 0x0C40, 0x1CC0, 0x1F80, 0x0F00, 0x0000, 0x0000, 0x0000}},
    {0x4B, {0x0000, 0x1800, 0x1CC0, 0x1CC0, 0x0D80, 0x0F80, 0x0E00, 0x0E00, 0x0F00, 0x0DE0, 0x0DE0, 0x08C0, 0x0000, 0x0000, 0x0000, 0x0000}},
    {0x4C, {0x0000, 0x0000, 0x1C00, 0x1E00, 0x0E00, 0x0600, 0x0600, 0x0600, 0x0C00, 0x0C00, 0x1E60, 0x1FE0, 0x01C0, 0x0000, 0x0000, 0x0000}},
    {0x4D, {0x0000, 0x00C0, 0x18C0, 0x1DC0, 0x0DC0, 0x0DC0, 0x0F40, 0x1B40, 0x1B60, 0x1B60, 0x1860, 0x1C60, 0x0C60, 0x00E0, 0x00C0, 0x0000}},
    {0x4E, {0x0000, 0x0040, 0x00E0, 0x04E0, 0x0E60, 0x0E60, 0x0F60, 0x0D60, 0x0DC0, 0x0DC0, 0x0CC0, 0x0CC0, 0x0400, 0x0000, 0x0000, 0x0000}},
    {0x4F, {0x0000, 0x0000, 0x0000, 0x0700, 0x0D80, 0x0CC0, 0x18C0, 0x1860, 0x1860, 0x1860, 0x1CE0, 0x0FC0, 0x0780, 0x0000, 0x0000, 0x0000}},
    {0x50, {0x0000, 0x0000, 0x19C0, 0x1BE0, 0x1E60, 0x0C60, 0x0CE0, 0x0FC0, 0x0C00, 0x0C00, 0x0C00, 0x1C00, 0x1C00, 0x1800, 0x0000, 0x0000}},
    {0x51, {0x0000, 0x0000, 0x0380, 0x06C0, 0x0C60, 0x1860, 0x1860, 0x1B60, 0x1B40, 0x1DC0, 0x0F80, 0x0780, 0x00E0, 0x00E0, 0x0040, 0x0000}},
    {0x52, {0x0000, 0x0000, 0x1980, 0x1FC0, 0x0CC0, 0x0CC0, 0x0F80, 0x0E00, 0x0E00, 0x0F30, 0x0DF0, 0x1CE0, 0x1800, 0x0000, 0x0000, 0x0000}},
    {0x53, {0x0000, 0x0000, 0x03C0, 0x0FE0, 0x1CC0, 0x1800, 0x0F80, 0x03C0, 0x0060, 0x0060, 0x0CC0, 0x0F80, 0x0700, 0x0000, 0x0000, 0x0000}},
    {0x54, {0x0000, 0x00E0, 0x07F0, 0x1F30, 0x1A00, 0x0200, 0x0300, 0x0300, 0x0300, 0x0300, 0x0300, 0x0700, 0x0600, 0x0000, 0x0000, 0x0000}},
    {0x55, {0x0000, 0x0000, 0x0400, 0x0C00, 0x0CC0, 0x0CE0, 0x0C60, 0x0C60, 0x0C60, 0x06C0, 0x07C0, 0x0380, 0x0000, 0x0000, 0x0000, 0x0000}},
    {0x56, {0x0000, 0x0000, 0x1800, 0x1C60, 0x0CE0, 0x0CC0, 0x0780, 0x0780, 0x0700, 0x0300, 0x0300, 0x0300, 0x0200, 0x0000, 0x0000, 0x0000}},
    {0x57, {0x0000, 0x0000, 0x0C00, 0x1C00, 0x1CC0, 0x18E0, 0x1860, 0x1960, 0x1B60, 0x1BC0, 0x0FC0, 0x0CC0, 0x0C80, 0x0000, 0x0000, 0x0000}},
    {0x58, {0x0000, 0x0000, 0x0C40, 0x0E60, 0x0660, 0x03E0, 0x03C0, 0x0180, 0x0380, 0x07C0, 0x0EC0, 0x0CC0, 0x00E0, 0x0060, 0x0000, 0x0000}},
    {0x59, {0x0000, 0x0040, 0x18E0, 0x18E0, 0x0DC0, 0x0F80, 0x0700, 0x0600, 0x0200, 0x0300, 0x0300, 0x0300, 0x0700, 0x0600, 0x0000, 0x0000}},
    {0x5A, {0x0000, 0x00E0, 0x1BE0, 0x1F60, 0x0E60, 0x00C0, 0x01C0, 0x0180, 0x0300, 0x0600, 0x0FE0, 0x1FF0, 0x1870, 0x0000, 0x0000, 0x0000}},
    {0xC9, {0x0180, 0x0300, 0x1800, 0x1CE0, 0x1FE0, 0x0FC0, 0x0C00, 0x1F80, 0x0F80, 0x0C00, 0x1FC0, 0x18E0, 0x0060, 0x0000, 0x0000, 0x0000}},
};

class Glyphs16 : public Glyphs {
 protected:
  void SetUp() override {
    // This override replaces the base version, so it has to call it to get the cleared frame and
    // font8.
    Glyphs::SetUp();
    glyphset_init(&set, GLYPHS_16X16);
    font16_build(&set);
  }
  // Each test builds its own set, so its data is released here; the struct itself belongs to the
  // fixture.
  void TearDown() override { std::free(set.data); }
  // Joins the two bytes of a row, high byte first, so that bit 15 - c is column c. Each glyph
  // takes 32 bytes.
  uint16_t row(int code, int r) const {
    const uint8_t* g = set.data + set.map[code] * 32;
    return static_cast<uint16_t>((g[2 * r] << 8) | g[2 * r + 1]);
  }
  // Ink box of a glyph: leftmost and rightmost column, top and bottom row (-1 when blank).
  struct Box {
    // The starting values lie outside the cell on the far side, so the first set pixel replaces
    // all four. A blank glyph keeps bottom at -1, which the blank test relies on.
    int left = 16, right = -1, top = 16, bottom = -1;
  };
  Box box(int code) const {
    Box b;
    for (int r = 0; r < 16; ++r) {
      for (int c = 0; c < 16; ++c) {
        if ((row(code, r) >> (15 - c)) & 1) {
          b.left = std::min(b.left, c);
          b.right = std::max(b.right, c);
          b.top = std::min(b.top, r);
          b.bottom = std::max(b.bottom, r);
        }
      }
    }
    return b;
  }
  GlyphSet set{};
};

// Codes that show the placeholder box: the control ranges 0x00..0x1F and 0x7F..0x9F, and 0xAD, the
// soft hyphen in Latin-1.
bool boxed(int code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0xAD; }

TEST_F(Glyphs16, CapitalsAreExact) {
  EXPECT_EQ(set.count, 256);
  for (const auto& g : capitals) {
    for (int r = 0; r < 16; ++r) ASSERT_EQ(row(g.code, r), g.rows[r]) << g.code << " row " << r;
  }
}

TEST_F(Glyphs16, BoxBlankAndDrawnCodes) {
  // 0x03E0 sets columns 6 to 10 and 0x0220 only columns 6 and 10, giving a hollow box from row 1
  // to row 11.
  const uint16_t box_rows[16] = {0, 0x03E0, 0x0220, 0x0220, 0x0220, 0x0220, 0x0220, 0x0220,
                                 0x0220, 0x0220, 0x0220, 0x03E0, 0, 0, 0, 0};
  int boxes = 0;
  for (int code = 0; code < 256; ++code) {
    if (boxed(code)) {
      ++boxes;
      for (int r = 0; r < 16; ++r) ASSERT_EQ(row(code, r), box_rows[r]) << code;
      continue;
    }
    const Box b = box(code);
    if (code == 0x20 || code == 0xA0) {
      // Space and no-break space have a glyph slot but no ink.
      EXPECT_EQ(b.bottom, -1) << code;
      continue;
    }
    // Hand-drawn: between columns 1 and 13, 2 to 13 wide, nothing below row 14.
    EXPECT_GE(b.left, 1) << code;
    EXPECT_LE(b.right, 13) << code;
    EXPECT_GE(b.right - b.left + 1, 2) << code;
    EXPECT_LE(b.bottom, code == 'G' ? 15 : 14) << code;  // the name card's G has a long tail
    // Stays true only if all 16 rows match, so a code that should be drawn but fell back to the
    // box is caught.
    bool is_box = true;
    for (int r = 0; r < 16; ++r) is_box = is_box && row(code, r) == box_rows[r];
    EXPECT_FALSE(is_box) << code;
  }
  // 32 codes below 0x20, then 0x7F, 32 codes from 0x80 to 0x9F, and 0xAD: 66 in all.
  EXPECT_EQ(boxes, 32 + 1 + 32 + 1);
}

TEST_F(Glyphs16, LettersStandOnRow12) {
  for (int c = 'a'; c <= 'z'; ++c) {
    const Box b = box(c);
    if (std::strchr("gjpqy", c) != nullptr) {
      EXPECT_EQ(b.bottom, 14) << char(c);
    } else {
      EXPECT_EQ(b.bottom, 12) << char(c);
    }
    EXPECT_LE(b.right - b.left + 1, 11) << char(c);
  }
  for (int c = '0'; c <= '9'; ++c) EXPECT_EQ(box(c).bottom, 12) << char(c);
  // Accented capitals carry their accent in rows 0-1; accented lower case above row 6.
  for (int c : {0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE,
                0xCF, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD9, 0xDA, 0xDB, 0xDC, 0xDD}) {
    EXPECT_LE(box(c).top, 1) << c;
    EXPECT_NE(row(c, 0) | row(c, 1), 0) << c;
  }
  for (int c = 0xE0; c <= 0xFF; ++c) {
    // These have no accent above the letter in Latin-1: ae, eth, the division sign, o with stroke
    // and thorn, and c with its cedilla below.
    if (c == 0xE6 || c == 0xF0 || c == 0xF7 || c == 0xF8 || c == 0xFE || c == 0xE7) continue;
    // Ink must start by row 4 while row 5 is empty, so the accent is present and does not touch
    // the letter.
    EXPECT_LE(box(c).top, 4) << c;
    EXPECT_EQ(row(c, 5), 0) << c;  // the gap between accent and letter
  }
  EXPECT_EQ(box(0xE7).bottom, 14);  // ç
  EXPECT_EQ(box(0xC7).bottom, 14);  // Ç
}

TEST_F(Glyphs16, DrawsWithAdvance16) {
  const Font font = {1, &set, 16};
  draw_text(0, 0, "\xC9", 1, font);
  for (int r = 0; r < 16; ++r) {
    for (int c = 0; c < 16; ++c) {
      ASSERT_EQ(at(c, r) != 0, ((row(0xC9, r) >> (15 - c)) & 1) != 0) << c << "," << r;
    }
  }
  // Clipped at the right and the top edge: only the part on the screen.
  framebuffer_clear(0);
  draw_char(310, -4, 'H', 1, font);
  // At (310, -4) only glyph columns 0 to 9 and rows 4 to 15 fall on the screen, so the expected
  // count comes from just that part of the glyph.
  int expected = 0;
  for (int r = 4; r < 16; ++r) {
    for (int c = 0; c < 10; ++c) expected += (row('H', r) >> (15 - c)) & 1;
  }
  EXPECT_EQ(lit(), expected);
}

// Allocation failures end the program with code 1 through the failure routine.
void* no_memory(std::size_t, std::size_t) { return nullptr; }
// Counts allocations for second_fails. It is never reset, so the test needs a process in which it
// starts at 0.
int calls = 0;
// Lets the first allocation succeed and fails the second, to reach the error path when part of the
// work is already done.
void* second_fails(std::size_t n, std::size_t size) {
  return ++calls == 2 ? nullptr : std::calloc(n, size);
}
// Runs at exit, so it reports the screen mode left behind after the failure routine has finished.
void report_mode() { std::fprintf(stderr, "mode=%d", headless_mode()); }
void marker() { std::fputs("handler", stderr); }

TEST(GlyphsDeathTest, AllocationFailureEndsTheProgram) {
  // This style runs the test binary anew for each exit test, so calls starts at 0 and the
  // allocators and handlers set inside do not reach the other tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // By default only the screen goes back to text mode; nothing is printed.
  EXPECT_EXIT(
      {
        headless_use();
        set_screen_mode(0x13);
        std::atexit(report_mode);
        glyph_set_allocator(no_memory);
        font8_create();
      },
      ::testing::ExitedWithCode(1), "^mode=3$");
  // The program's routine runs instead; glyphset_init fails the same way.
  EXPECT_EXIT(
      {
        glyph_set_alloc_failure_handler(marker);
        glyph_set_allocator(second_fails);
        font8_create();
      },
      ::testing::ExitedWithCode(1), "^handler$");
  // Calls glyphset_init directly, without font8_create around it. If it returned instead of
  // exiting, the block would end normally and the test would fail.
  EXPECT_EXIT(
      {
        glyph_set_alloc_failure_handler(marker);
        glyph_set_allocator(no_memory);
        GlyphSet set{};
        glyphset_init(&set, GLYPHS_16X16);
      },
      ::testing::ExitedWithCode(1), "^handler$");
}

}  // namespace
