// Bitmap glyph sets and text drawing on the frame buffer.
//
// A GlyphSet holds up to 256 one-bit glyphs of one size and maps each byte code to one of
// them; a Font couples a set with its advance. Drawing is transparent: only set bits are
// painted, in one colour. The drawing routines allocate nothing and never wait; glyphs wholly
// on the screen are written straight into frame_pixels, others are clipped pixel by pixel.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint8_t GLYPHS_8X8 = 0;
constexpr uint8_t GLYPHS_8X16 = 1;
constexpr uint8_t GLYPHS_16X16 = 2;
constexpr int GLYPHSET_CAPACITY = 256;

struct GlyphSet {
  uint8_t kind;         // GLYPHS_8X8, GLYPHS_8X16 or GLYPHS_16X16
  int32_t count;        // slots used, in the order codes were first defined
  int32_t capacity;     // 256
  int32_t glyph_bytes;  // 8, 16 or 32: one glyph's bitmap
  int32_t map[256];     // slot of each byte code, -1 when the code has no glyph
  uint8_t* data;        // capacity * glyph_bytes; rows top to bottom, bit 7 leftmost;
                        // 16 x 16 rows as two bytes, left eight pixels first
};

struct Font {
  int32_t marker;   // 1: drawn from a glyph set
  GlyphSet* set;    // null while the font has no set
  int32_t advance;  // pixels from one character to the next
};

// The program-wide 8 x 8 font (code page 850, advance 8) and the set font8_create made for it.
// Both are null-set until a scene that shows words calls font8_create.
extern Font font8;
extern GlyphSet* font8_set;

// Empties set for glyphs of kind, allocating its 256 zeroed bitmaps. On allocation failure
// the program ends (see glyph_set_alloc_failure_handler); it does not return.
void glyphset_init(GlyphSet* set, uint8_t kind);
// Defines or redefines the glyph of code; a new code takes the next slot, a known code keeps
// its slot. put8 takes 8 row bytes, put16 16 row values with bit 15 leftmost.
void glyphset_put8(GlyphSet* set, uint8_t code, const uint8_t rows[8]);
void glyphset_put16(GlyphSet* set, uint8_t code, const uint16_t rows[16]);

// Paint the set bits of one bitmap with the top-left corner of its cell at (x, y).
void draw_glyph_8x8(int x, int y, int colour, const uint8_t* glyph);
void draw_glyph_8x16(int x, int y, int colour, const uint8_t* glyph);
void draw_glyph_16x16(int x, int y, int colour, const uint8_t* glyph);

// The glyph of code from the font's set at (x, y); nothing when the code has no glyph (or the
// font no set).
void draw_char(int x, int y, uint8_t code, int colour, const Font& font);
// Each byte up to the 0, stepping x by the advance; no wrapping, no special bytes.
void draw_text(int x, int y, const char* text, int colour, const Font& font);
// draw_text at x = (320 - length * advance) / 2 (truncating), or 0 when that is negative.
void draw_text_centered(int y, const char* text, int colour, const Font& font);

// Scene set-up, when font8 has no set: allocates and builds the 8 x 8 set and makes it the
// set of font8 and font8_set. Ends the program on allocation failure.
void font8_create();
// Defines all 256 glyphs of the 8 x 8 code page 850 set in font8_set.
void font8_build();
// Defines all 256 glyphs of the 16 x 16 Latin-1 set in set (kind GLYPHS_16X16).
void font16_build(GlyphSet* set);
// Frees the set held by variable and its bitmaps, and sets the variable to null; when it is
// font8_set, font8 loses its set too. A null variable is left alone.
void glyphset_free(GlyphSet*& variable);

// The routine that takes down the program when font8_create or glyphset_init cannot
// allocate; std::exit(1) follows when it returns, with nothing printed. The program installs
// its normal shutdown here; the default only gives the screen back to text mode.
void glyph_set_alloc_failure_handler(void (*handler)());

// Test seam: the allocator behind font8_create and glyphset_init (std::calloc semantics:
// zeroed, null on failure). Null restores the default.
using GlyphAllocator = void* (*)(std::size_t count, std::size_t size);
void glyph_set_allocator(GlyphAllocator allocator);
