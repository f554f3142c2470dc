#include "video/glyphs.h"

#include <cstdlib>
#include <cstring>

#include "video/display.h"
#include "video/framebuffer.h"

Font font8 = {1, nullptr, 8};
GlyphSet* font8_set = nullptr;

namespace {

void* default_allocator(std::size_t count, std::size_t size) { return std::calloc(count, size); }

void default_failure() { set_screen_mode(MODE_TEXT); }

GlyphAllocator allocator = default_allocator;
void (*failure_handler)() = default_failure;

// Out of memory while building a glyph set: the program cannot show its words. Take down
// what is installed and leave quietly.
[[noreturn]] void allocation_failed() {
  if (failure_handler != nullptr) failure_handler();
  std::exit(1);
}

constexpr bool kLittleEndian = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__;

// The clipped path: same bounds as put_pixel (which lives above this folder).
inline void plot_clipped(int x, int y, uint8_t colour) {
  if (x >= 0 && x < SCREEN_W && y >= 0 && y < SCREEN_H) frame_pixels[y * SCREEN_W + x] = colour;
}

// Byte masks of the eight pixels of a row byte: byte k of row_mask[bits] (in memory order)
// is 0xFF when pixel k, bit 7 - k, is set.
struct RowMasks {
  uint64_t mask[256];
};
constexpr RowMasks make_row_masks() {
  RowMasks m{};
  for (int bits = 0; bits < 256; ++bits) {
    uint8_t bytes[8] = {};
    for (int k = 0; k < 8; ++k) bytes[k] = (bits >> (7 - k)) & 1 ? 0xFF : 0;
    uint64_t v = 0;
    // Host byte order, so that a plain 8-byte copy puts byte k at pixel k.
    for (int k = 7; k >= 0; --k) v = (v << 8) | bytes[kLittleEndian ? k : 7 - k];
    m.mask[bits] = v;
  }
  return m;
}

// Eight pixels at dst: the set bits of the row byte take the colour, the others stay.
inline void paint8(uint8_t* dst, unsigned bits, uint64_t colour8) {
  if (bits == 0) return;
  static constexpr RowMasks masks = make_row_masks();
  const uint64_t m = masks.mask[bits];
  uint64_t v;
  std::memcpy(&v, dst, 8);
  v = (v & ~m) | (colour8 & m);
  std::memcpy(dst, &v, 8);
}

// One glyph of width 8 or 16 (a 16-wide row is two row bytes, left first), its cell's top
// left corner at (x, y).
template <int W, int H>
void draw_cell(int x, int y, uint8_t colour, const uint8_t* glyph) {
  constexpr int bytes_per_row = W / 8;
  if (x >= 0 && y >= 0 && x <= SCREEN_W - W && y <= SCREEN_H - H) {
    // Whole cell on the screen: straight into the frame buffer, eight pixels at a time.
    const uint64_t colour8 = colour * 0x0101010101010101ull;
    uint8_t* row = frame_pixels + y * SCREEN_W + x;
    for (int r = 0; r < H; ++r, row += SCREEN_W) {
      for (int b = 0; b < bytes_per_row; ++b) paint8(row + 8 * b, glyph[r * bytes_per_row + b], colour8);
    }
    return;
  }
  // Far-off cells are dropped before x + c could overflow.
  if (x <= -W || y <= -H || x >= SCREEN_W || y >= SCREEN_H) return;
  for (int r = 0; r < H; ++r) {
    for (int c = 0; c < W; ++c) {
      if ((glyph[r * bytes_per_row + c / 8] >> (7 - c % 8)) & 1) plot_clipped(x + c, y + r, colour);
    }
  }
}

void put_rows(GlyphSet* set, uint8_t code, const uint8_t* bytes) {
  int32_t slot = set->map[code];
  if (slot < 0) {
    slot = set->count++;
    set->map[code] = slot;
  }
  std::memcpy(set->data + static_cast<size_t>(slot) * set->glyph_bytes, bytes,
              static_cast<size_t>(set->glyph_bytes));
}

}  // namespace

void glyph_set_alloc_failure_handler(void (*handler)()) { failure_handler = handler; }

void glyph_set_allocator(GlyphAllocator a) { allocator = a != nullptr ? a : default_allocator; }

void glyphset_init(GlyphSet* set, uint8_t kind) {
  set->kind = kind;
  set->count = 0;
  set->capacity = GLYPHSET_CAPACITY;
  set->glyph_bytes = kind == GLYPHS_8X8 ? 8 : kind == GLYPHS_8X16 ? 16 : 32;
  for (int32_t& slot : set->map) slot = -1;
  set->data = static_cast<uint8_t*>(
      allocator(static_cast<size_t>(set->capacity), static_cast<size_t>(set->glyph_bytes)));
  if (set->data == nullptr) allocation_failed();
}

void glyphset_put8(GlyphSet* set, uint8_t code, const uint8_t rows[8]) {
  // Zero beyond the eight rows: a set with larger glyphs gets them at its top, and a set
  // 16 pixels wide in the left half of each row.
  uint8_t bytes[32] = {};
  if (set->glyph_bytes == 32) {
    for (int r = 0; r < 8; ++r) bytes[2 * r] = rows[r];
  } else {
    std::memcpy(bytes, rows, 8);
  }
  put_rows(set, code, bytes);
}

void glyphset_put16(GlyphSet* set, uint8_t code, const uint16_t rows[16]) {
  uint8_t bytes[32] = {};
  if (set->glyph_bytes == 32) {
    for (int r = 0; r < 16; ++r) {
      bytes[2 * r] = static_cast<uint8_t>(rows[r] >> 8);  // left eight pixels first
      bytes[2 * r + 1] = static_cast<uint8_t>(rows[r] & 0xFF);
    }
  } else {
    // Glyphs eight pixels wide keep the left half of each row.
    for (int r = 0; r < set->glyph_bytes; ++r) bytes[r] = static_cast<uint8_t>(rows[r] >> 8);
  }
  put_rows(set, code, bytes);
}

void draw_glyph_8x8(int x, int y, int colour, const uint8_t* glyph) {
  draw_cell<8, 8>(x, y, static_cast<uint8_t>(colour & 0xFF), glyph);
}

void draw_glyph_8x16(int x, int y, int colour, const uint8_t* glyph) {
  draw_cell<8, 16>(x, y, static_cast<uint8_t>(colour & 0xFF), glyph);
}

void draw_glyph_16x16(int x, int y, int colour, const uint8_t* glyph) {
  draw_cell<16, 16>(x, y, static_cast<uint8_t>(colour & 0xFF), glyph);
}

void draw_char(int x, int y, uint8_t code, int colour, const Font& font) {
  const GlyphSet* set = font.set;
  if (set == nullptr) return;
  const int32_t slot = set->map[code];
  if (slot < 0) return;
  const uint8_t* glyph = set->data + static_cast<size_t>(slot) * set->glyph_bytes;
  switch (set->kind) {
    case GLYPHS_8X8:
      draw_glyph_8x8(x, y, colour, glyph);
      break;
    case GLYPHS_8X16:
      draw_glyph_8x16(x, y, colour, glyph);
      break;
    default:
      draw_glyph_16x16(x, y, colour, glyph);
      break;
  }
}

void draw_text(int x, int y, const char* text, int colour, const Font& font) {
  // 64-bit pen: a long line stepping off the right edge must not overflow int.
  int64_t pen = x;
  for (const char* p = text; *p != 0; ++p, pen += font.advance) {
    if (pen >= SCREEN_W || pen <= -64) {
      if (pen >= SCREEN_W && font.advance >= 0) break;
      continue;
    }
    draw_char(static_cast<int>(pen), y, static_cast<uint8_t>(*p), colour, font);
  }
}

void draw_text_centered(int y, const char* text, int colour, const Font& font) {
  const int64_t width = static_cast<int64_t>(std::strlen(text)) * font.advance;
  int64_t x = (SCREEN_W - width) / 2;  // truncating
  if (x < 0) x = 0;
  draw_text(static_cast<int>(x), y, text, colour, font);
}

void font8_create() {
  GlyphSet* set = static_cast<GlyphSet*>(allocator(1, sizeof(GlyphSet)));
  if (set == nullptr) allocation_failed();
  glyphset_init(set, GLYPHS_8X8);
  font8_set = set;
  font8.set = set;
  font8_build();
}

void glyphset_free(GlyphSet*& variable) {
  GlyphSet* set = variable;
  if (set == nullptr) return;
  std::free(set->data);
  std::free(set);
  if (font8_set == set) font8_set = nullptr;
  if (font8.set == set) font8.set = nullptr;
  variable = nullptr;
}
