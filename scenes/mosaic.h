// The word mosaic: a poem scene's picture rewritten as a field of 8 x 8 letters.
//
// The screen is cut into 40 x 25 cells; each cell gets one letter, in the colour of the picture
// there, taken from the word that owns that colour's range of the palette (slot 0, the shadow
// word "ombreOMBRE", owns every other colour). A brighter cell gets a letter with more ink.
// Also here: the palette gradient every poem palette is built from, and the colour ranges and
// words of the seventeen poem scenes.
//
// mosaic_init and mosaic_assign_word run in a scene's setup (they allocate), mosaic_render once
// per drawn frame (allocates nothing, never waits), mosaic_release in the teardown.
#pragma once

#include <cstdint>

constexpr int MOSAIC_SLOTS = 16;
constexpr int MOSAIC_LETTERS = 40;  // longest letter list
constexpr int MOSAIC_COLUMNS = 40;
constexpr int MOSAIC_ROWS = 25;

struct WordMosaic {
  uint8_t slot_of_colour[256];  // word slot 0..15 that writes each palette index
  uint8_t luminance[256];       // (77 R + 150 G + 29 B) >> 6 of the palette given to mosaic_init
  uint8_t letters[MOSAIC_SLOTS][MOSAIC_LETTERS];  // each slot's distinct letters, lightest first
  int letter_count[MOSAIC_SLOTS];
  uint8_t* copy;       // 64000 bytes, null when they could not be had (the render needs no copy:
                       // it rewrites each cell in place)
  int owns_glyph_set;  // mosaic_init created font8's set and mosaic_release frees it
  int enabled;         // copy buffer and font8's set both present
  // Filled by the first mosaic_render and kept from then on (mosaic_init leaves it alone).
  int jitter_ready;
  int8_t jitter[MOSAIC_COLUMNS * MOSAIC_ROWS];  // -2..+2 per cell
};

// Writes count entries of palette (768 bytes) from first on: a straight ramp from (r0, g0, b0)
// at first to (r1, g1, b1) at first + count - 1, each step truncated towards zero.
void palette_gradient(uint8_t* palette, int first, int count, int r0, int g0, int b0, int r1,
                      int g1, int b1);

// Setup: creates font8's set when there is none, takes the luminance of palette, builds the
// shadow word's letters and allocates the copy buffer. A missing buffer or glyph set leaves the
// mosaic disabled: mosaic_render then leaves the picture as drawn.
void mosaic_init(WordMosaic* mosaic, const uint8_t* palette);

// Setup: palette indices first..first+count-1 (those below 256) are written with the letters of
// word (stored UTF-8, lower case then upper case), which become slot's letter list.
void mosaic_assign_word(WordMosaic* mosaic, int first, int count, int slot, const char* word);

// Per frame, after the picture and before the palette upload: the FrameBuffer's picture becomes
// letters, in place. While the frame buffer defers its finish (a recording that compresses on
// other threads, with nothing on screen), the letters are left to the frame's hand-over
// instead: what the render reads is taken now, and the drawn picture is presented as it is.
void mosaic_render(WordMosaic* mosaic);

// Everything the render reads, taken from a mosaic and font8 as they are at one frame.
struct MosaicFrame {
  uint8_t luminance[256];
  uint8_t slot_of_colour[256];  // the slot whose letters write each colour (a slot without
                                // letters replaced by slot 0)
  uint8_t letter_count[MOSAIC_SLOTS];
  int8_t jitter[MOSAIC_COLUMNS * MOSAIC_ROWS];
  uint8_t has_glyph[MOSAIC_SLOTS][MOSAIC_LETTERS];
  uint8_t glyph[MOSAIC_SLOTS][MOSAIC_LETTERS][8];
};
// The letters of the drawn picture in into out (out may be in), from a MosaicFrame; the
// signature of a frame buffer's finish.
void mosaic_render_frame(const void* frame, const uint8_t* in, uint8_t* out);

// Teardown: frees the copy buffer, and font8's set if this mosaic created it.
void mosaic_release(WordMosaic* mosaic);

// The ink of a character code: its set pixels in font8's 8 x 8 glyph, -1 without a glyph,
// 0 when font8 has no set.
int mosaic_ink(uint8_t code);

// One colour range of a poem palette and the word that writes it.
struct WordRange {
  int first;
  int count;
  uint8_t r, g, b;  // colour at the range's last index (6-bit); the first index is black
  int slot;
  const char* word;
};

struct SceneWords {
  const WordRange* ranges;
  int count;
};

// The ranges of poem scene 1..17 in the order the setup applies them; none for other numbers.
SceneWords scene_words(int scene);

// The name a scene goes by in titles, in UTF-8: its words, each once in lower case ("nuage,
// lune, étoile"), or "noir", "le nom", "la date" for the others; empty outside 0..19. Cut to
// size - 1 bytes at a character's boundary.
void scene_name(int scene, char* out, int size);

// Setup, step by step: the scene palette (all black, then the scene's ranges), and the word
// assignment of an initialised mosaic.
void scene_palette_fill(int scene, uint8_t* palette);
void scene_words_assign(int scene, WordMosaic* mosaic);
