// The two cards that close the built-in order: the name card (scene 18), a person's name in
// rainbow 16 x 16 letters, and the date card (scene 19), the build's date and time in small
// white letters near the bottom. Both last 322 ticks without fade phases and bring their
// picture up and down through their own brightness envelope; neither plays music.
//
// Their state is visible here so that tests and benchmarks can read it and drive the three
// routines of each card on their own (the entries call them through scene_entry).
#pragma once

#include <cstddef>
#include <cstdint>

#include "scenes/scene_lifecycle.h"
#include "video/display.h"
#include "video/glyphs.h"

// Scene table entries 18 and 19.
void scene18_name_card();
void scene19_date_card();

// The brightness of both cards at scene time ms: 0..256, up over the first 300 ms, down over
// the last 300 ms of the 4.6 s; 0 beyond. The palette goes up at envelope / 256.
uint32_t card_envelope(uint32_t ms);

// The name, in Latin-1 (the 16 x 16 set's order), upper case: "ÉMILE VARNESSE".
extern const char name_card_name[];
constexpr int NAME_CARD_ROW = 92;          // top of the letters
constexpr int NAME_CARD_RAINBOW = 64;      // first of the 160 hue-wheel entries
constexpr int NAME_CARD_RAINBOW_SIZE = 160;
constexpr int CARD_WHITE = 224;

struct NameCard {
  SceneRun run;
  GlyphSet glyphs;  // the card's own 16 x 16 set; its bitmaps the 8192-byte buffer
  int has_glyphs;   // 1 while the buffer is held; without it the card stays black
  Font font;        // marker 1, &glyphs, advance 16
  uint8_t palette[PALETTE_BYTES];
};
extern NameCard name_card;

// Setup clears and shows the screen, builds the set (when its buffer can be had), the palette
// and uploads it dark; it is where the card allocates. The frame draws and presents the name
// at elapsed ticks, allocating nothing. Teardown frees the buffer and stops the music.
void name_card_setup(NameCard& card);
void name_card_frame(NameCard& card, uint32_t elapsed);
void name_card_teardown(NameCard& card);

// Test seam: the allocator of the name card's glyph buffer (std::malloc semantics; the card
// frees with std::free). Null restores std::malloc.
using CardAllocator = void* (*)(std::size_t bytes);
void name_card_set_allocator(CardAllocator allocator);

// The build's date ("Mmm dd yyyy", day padded with a space) and time ("hh:mm:ss"), in UTC,
// written into a generated source by the build: the time of the source tree (its last commit,
// or SOURCE_DATE_EPOCH), so that one tree always gives the same card. build_source says where
// the time came from, for --version ("date du commit 2cc4163", with ", arbre modifie depuis"
// when tracked files had changed since; "SOURCE_DATE_EPOCH"; "date de configuration": when the build folder
// was first configured, for a tree without git).
extern const char build_date[];
extern const char build_time[];
extern const char build_source[];

constexpr int DATE_TEXT_BYTES = 19;  // "DD/MM/YYYY - HH:MM" and its 0
constexpr int DATE_CARD_ROW = 184;

// The month (1..12) whose English three-letter name starts date; 13 for any other name.
int date_month(const char* date);
// "DD/MM/YYYY - HH:MM" from a date and time in the build's forms (date at least 11
// characters, time at least 5).
void date_text_format(const char* date, const char* time, char text[DATE_TEXT_BYTES]);

struct DateCard {
  SceneRun run;
  char text[DATE_TEXT_BYTES];
  int owns_glyph_set;  // 1: the card created font8's set and frees it at teardown
  uint8_t palette[PALETTE_BYTES];
};
extern DateCard date_card;

// Setup formats the build's date, creates font8's set when none exists (the card then owns
// it), stops the music and uploads the palette dark. The frame draws and presents the text,
// allocating nothing. Teardown frees font8's set if the card created it.
void date_card_setup(DateCard& card);
void date_card_frame(DateCard& card, uint32_t elapsed);
void date_card_teardown(DateCard& card);
