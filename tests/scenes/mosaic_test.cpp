#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fx/random.h"
#include "platform/headless/headless.h"
#include "scenes/mosaic.h"
#include "video/display.h"
#include "video/framebuffer.h"
#include "video/glyphs.h"

namespace {

// The stored letters are single-byte codes, and their number comes from letter_count, not from a
// closing zero.
std::string letters(const WordMosaic& m, int slot) {
  return std::string(reinterpret_cast<const char*>(m.letters[slot]), m.letter_count[slot]);
}

std::vector<int> inks(const WordMosaic& m, int slot) {
  std::vector<int> v;
  for (int i = 0; i < m.letter_count[slot]; i++) v.push_back(mosaic_ink(m.letters[slot][i]));
  return v;
}

// Gives each test an all-black palette and a fresh mosaic. The frame buffer is created once and
// kept between tests, so a test that renders has to clear it first. Release also runs after tests
// that have already released the mosaic themselves.
class Mosaic : public ::testing::Test {
 protected:
  void SetUp() override {
    headless_use();
    if (frame_pixels == nullptr) {
      ASSERT_EQ(framebuffer_create(), 1);
    }
    std::memset(palette, 0, sizeof palette);
    mosaic = WordMosaic();
  }
  void TearDown() override { mosaic_release(&mosaic); }

  void set_colour(int index, int r, int g, int b) {
    palette[index * 3] = static_cast<uint8_t>(r);
    palette[index * 3 + 1] = static_cast<uint8_t>(g);
    palette[index * 3 + 2] = static_cast<uint8_t>(b);
  }
  void fill_cell(int column, int row, uint8_t colour) {
    for (int y = 0; y < 8; y++) {
      std::memset(frame_pixels + (row * 8 + y) * SCREEN_W + column * 8, colour, 8);
    }
  }
  // The cell as a glyph would leave it: code's set bits in colour on black.
  bool cell_holds(int column, int row, uint8_t code, uint8_t colour) {
    // The map turns a character code into a glyph number, with 8 bytes per glyph and the leftmost
    // pixel in the top bit. This needs font8.set, so mosaic_init has to come first.
    const uint8_t* glyph = font8.set->data + font8.set->map[code] * 8;
    for (int y = 0; y < 8; y++) {
      for (int x = 0; x < 8; x++) {
        const uint8_t expect = (glyph[y] & (0x80 >> x)) ? colour : 0;
        if (frame_pixels[(row * 8 + y) * SCREEN_W + column * 8 + x] != expect) return false;
      }
    }
    return true;
  }
  int jitter(int column, int row) {
    // Recomputes the expected shift, -2 to 2, from the column, the row and the seed 77. Column
    // comes before row; swapping them would give another pattern.
    return static_cast<int>(lattice_hash(static_cast<uint32_t>(column),
                                         static_cast<uint32_t>(row), 77) % 5) - 2;
  }

  uint8_t palette[PALETTE_BYTES];
  WordMosaic mosaic;
};

}  // namespace

TEST_F(Mosaic, ShadowWordLettersLightestFirstInOrderOfAppearance) {
  mosaic_init(&mosaic, palette);
  EXPECT_EQ(letters(mosaic, 0), "roembOERBM");
  // Letters with equal ink keep their order in the word: m stays before b at 27, and O before E at
  // 30.
  EXPECT_EQ(inks(mosaic, 0), (std::vector<int>{18, 22, 23, 27, 27, 30, 30, 32, 33, 37}));
}

TEST_F(Mosaic, LigatureSpelledOutIntoItsLetters) {
  mosaic_init(&mosaic, palette);
  mosaic_assign_word(&mosaic, 16, 32, 1, "c\xC5\x93urC\xC5\x92UR");
  // Eight characters become ten letters, since each ligature counts as two, and these are then
  // sorted by ink like the others.
  EXPECT_EQ(letters(mosaic, 1), "rcuoCeUOER");
  EXPECT_EQ(inks(mosaic, 1), (std::vector<int>{18, 20, 21, 22, 22, 23, 29, 30, 30, 32}));
  // An accented letter stays one code page 850 letter.
  mosaic_assign_word(&mosaic, 64, 16, 3, "\xC3\xA9toile\xC3\x89TOILE");
  EXPECT_NE(letters(mosaic, 3).find('\x82'), std::string::npos);
  EXPECT_NE(letters(mosaic, 3).find('\x90'), std::string::npos);
  // Six letters in each case; an accented letter takes two bytes in UTF-8 but counts once.
  EXPECT_EQ(mosaic.letter_count[3], 12);
}

TEST_F(Mosaic, MoreThanFortyLettersKeepsTheFirstForty) {
  mosaic_init(&mosaic, palette);
  const std::string word = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  mosaic_assign_word(&mosaic, 16, 16, 2, word.c_str());
  ASSERT_EQ(mosaic.letter_count[2], 40);
  std::string kept = letters(mosaic, 2);
  std::string first = word.substr(0, 40);
  // The mosaic holds its letters in order of ink, so both strings are sorted to compare which
  // letters were kept, here a to z and A to N.
  std::sort(kept.begin(), kept.end());
  std::sort(first.begin(), first.end());
  EXPECT_EQ(kept, first);
}

TEST_F(Mosaic, AssignmentStopsAtTheLastPaletteIndex) {
  mosaic_init(&mosaic, palette);
  // Sixteen entries from 250 would run to 265. The range is cut at 255, and 249, just below it,
  // stays with the shadow word.
  mosaic_assign_word(&mosaic, 250, 16, 4, "selSEL");
  EXPECT_EQ(mosaic.slot_of_colour[249], 0);
  for (int i = 250; i < 256; i++) EXPECT_EQ(mosaic.slot_of_colour[i], 4) << i;
}

TEST_F(Mosaic, GradientSteps) {
  uint8_t p[PALETTE_BYTES] = {};
  palette_gradient(p, 16, 32, 0, 0, 0, 63, 63, 61);
  EXPECT_EQ(p[16 * 3], 0);
  EXPECT_EQ(p[31 * 3], 30);  // 15 x 63 / 31
  EXPECT_EQ(p[47 * 3 + 0], 63);
  EXPECT_EQ(p[47 * 3 + 2], 61);
  EXPECT_EQ(p[48 * 3], 0);
  palette_gradient(p, 100, 4, 10, 0, 0, 0, 0, 0);
  EXPECT_EQ(p[101 * 3], 7);  // 10 - 10 / 3, truncated towards zero
  palette_gradient(p, 120, 1, 5, 5, 5, 60, 60, 60);
  EXPECT_EQ(p[120 * 3], 5);  // one entry: the first colour
  palette_gradient(p, 250, 16, 0, 0, 0, 15, 15, 15);  // runs off the palette: only 250..255
  // The steps are still those of a 16-entry ramp: entry 5 is 5 * 15 / 15 = 5, so cutting the range
  // does not squeeze the gradient.
  EXPECT_EQ(p[255 * 3], 5);
}

TEST_F(Mosaic, CellsBecomeLettersByLevel) {
  // A cell of one colour has the level of that colour's luminance.
  set_colour(0, 63, 63, 63);    // bright, yet colour 0 is never drawn
  set_colour(20, 10, 0, 0);     // 770 >> 6 = 12: below 16, stays black
  set_colour(30, 0, 7, 0);      // 1050 >> 6 = 16: the first letter
  set_colour(40, 63, 63, 63);   // 252: the last letter
  set_colour(200, 40, 40, 40);  // 160, and covered by no range: the shadow word
  mosaic_init(&mosaic, palette);
  mosaic_assign_word(&mosaic, 16, 32, 1, "blancheBLANCHE");
  ASSERT_EQ(mosaic.luminance[20], 12);
  ASSERT_EQ(mosaic.luminance[30], 16);
  ASSERT_EQ(mosaic.luminance[40], 252);
  ASSERT_EQ(mosaic.luminance[200], 160);

  framebuffer_clear(0);
  fill_cell(1, 0, 20);
  fill_cell(2, 0, 30);
  fill_cell(3, 0, 40);
  fill_cell(4, 0, 200);
  mosaic_render(&mosaic);

  EXPECT_TRUE(cell_holds(0, 0, ' ', 0));
  EXPECT_TRUE(cell_holds(1, 0, ' ', 0));
  // Level 16 gives letter 0 before the jitter, and a negative jitter must not go below it.
  const int first = std::max(0, jitter(2, 0));
  EXPECT_TRUE(cell_holds(2, 0, mosaic.letters[1][first], 30));
  // Level 252 gives 14 * (252 - 16) / 190 = 17, beyond the 14 letters even with a jitter of -2, so
  // the last letter is taken in any case.
  EXPECT_TRUE(cell_holds(3, 0, mosaic.letters[1][mosaic.letter_count[1] - 1], 40));
  // 10 * 144 / 190 = 7, which the jitter moves to between 5 and 9.
  const int shadow = std::min(9, std::max(0, 10 * (160 - 16) / 190 + jitter(4, 0)));
  EXPECT_TRUE(cell_holds(4, 0, mosaic.letters[0][shadow], 200));
  for (int c = 5; c < 40; c++) EXPECT_TRUE(cell_holds(c, 0, ' ', 0)) << c;
}

// Only the 16 samples of a cell count: a cell whose samples are all colour 0 is cleared,
// however bright colour 0 and the pixels between the samples are, and any one sample of
// another colour is seen.
TEST_F(Mosaic, ACellIsClearedExactlyWhenAllItsSamplesAreColourZero) {
  set_colour(0, 63, 63, 63);
  set_colour(40, 63, 63, 63);
  mosaic_init(&mosaic, palette);
  mosaic_assign_word(&mosaic, 16, 32, 1, "blancheBLANCHE");
  const int xs[16] = {0, 2, 4, 6, 1, 3, 5, 7, 0, 2, 4, 6, 1, 3, 5, 7};
  const int ys[16] = {0, 0, 0, 0, 3, 3, 3, 3, 4, 4, 4, 4, 7, 7, 7, 7};
  framebuffer_clear(0);
  // Row 0: cell 0 has colour 40 everywhere but at its samples; cell 1 + k has sample k too.
  for (int c = 0; c < 17; c++) {
    fill_cell(c, 0, 40);
    for (int k = 0; k < 16; k++) frame_pixels[ys[k] * SCREEN_W + c * 8 + xs[k]] = 0;
    if (c > 0) frame_pixels[ys[c - 1] * SCREEN_W + c * 8 + xs[c - 1]] = 40;
  }
  mosaic_render(&mosaic);
  EXPECT_TRUE(cell_holds(0, 0, ' ', 0));
  for (int c = 1; c < 17; c++) {
    bool ink = false;
    for (int y = 0; y < 8; y++) {
      for (int x = 0; x < 8; x++) ink = ink || frame_pixels[y * SCREEN_W + c * 8 + x] == 40;
    }
    EXPECT_TRUE(ink) << "sample " << c - 1;
  }
}

TEST_F(Mosaic, WordWithoutLettersFallsBackToTheShadowWord) {
  set_colour(60, 40, 40, 40);  // 160
  mosaic_init(&mosaic, palette);
  // Spaces are not kept as letters, yet the range is still assigned to slot 2. The renderer
  // therefore has to check the letter count, not just the slot.
  mosaic_assign_word(&mosaic, 60, 4, 2, "   ");  // nothing to draw with
  ASSERT_EQ(mosaic.letter_count[2], 0);
  ASSERT_EQ(mosaic.slot_of_colour[60], 2);
  framebuffer_clear(0);
  fill_cell(5, 3, 60);
  mosaic_render(&mosaic);
  const int shadow = std::min(9, std::max(0, 10 * (160 - 16) / 190 + jitter(5, 3)));
  EXPECT_TRUE(cell_holds(5, 3, mosaic.letters[0][shadow], 60));

  mosaic.letter_count[0] = 0;  // no shadow letters either: the cell stays black
  framebuffer_clear(0);
  fill_cell(5, 3, 60);
  mosaic_render(&mosaic);
  EXPECT_TRUE(cell_holds(5, 3, ' ', 0));
}

TEST_F(Mosaic, RepresentativeColourNearestTheLevelEarlierSampleWins) {
  set_colour(40, 63, 63, 63);  // 252
  set_colour(41, 32, 32, 32);  // 128
  set_colour(50, 40, 40, 40);  // 50 and 51 look the same
  set_colour(51, 40, 40, 40);
  mosaic_init(&mosaic, palette);
  framebuffer_clear(0);
  // Cell 0: upper half 41, lower half 40. Level ((8 x 128 + 8 x 252) / 16 + 252) / 2 = 221,
  // nearer to 252: written in 40.
  for (int y = 0; y < 8; y++) std::memset(frame_pixels + y * SCREEN_W, y < 4 ? 41 : 40, 8);
  // Cell 1: a checkerboard of 50 and 51; the first sample, (0, 0), is 50.
  for (int y = 0; y < 8; y++) {
    for (int x = 0; x < 8; x++) frame_pixels[y * SCREEN_W + 8 + x] = (x + y) % 2 ? 51 : 50;
  }
  // The two greys of cell 1 have the same luminance, 160, so distance to the level cannot decide
  // between them and the order of sampling does.
  mosaic_render(&mosaic);
  std::vector<int> seen0, seen1;
  for (int y = 0; y < 8; y++) {
    for (int x = 0; x < 8; x++) {
      const uint8_t p0 = frame_pixels[y * SCREEN_W + x];
      const uint8_t p1 = frame_pixels[y * SCREEN_W + 8 + x];
      // Collects each colour other than black once. A single entry proves that the letter was
      // written in one colour, with nothing of the old picture left.
      if (p0 != 0 && std::find(seen0.begin(), seen0.end(), p0) == seen0.end()) seen0.push_back(p0);
      if (p1 != 0 && std::find(seen1.begin(), seen1.end(), p1) == seen1.end()) seen1.push_back(p1);
    }
  }
  EXPECT_EQ(seen0, std::vector<int>{40});
  EXPECT_EQ(seen1, std::vector<int>{50});
}

TEST_F(Mosaic, JitterFilledOnceFromTheLatticeHash) {
  mosaic_init(&mosaic, palette);
  framebuffer_clear(0);
  // The table is filled on the first render, even when the picture is entirely black.
  mosaic_render(&mosaic);
  ASSERT_EQ(mosaic.jitter_ready, 1);
  for (int r = 0; r < MOSAIC_ROWS; r++) {
    for (int c = 0; c < MOSAIC_COLUMNS; c++) {
      ASSERT_EQ(mosaic.jitter[r * MOSAIC_COLUMNS + c], jitter(c, r));
    }
  }
}

TEST_F(Mosaic, OwnsTheGlyphSetOnlyWhenItMadeIt) {
  // The rest of the test needs to start without a glyph set, so earlier tests must have given
  // theirs back.
  ASSERT_EQ(font8.set, nullptr);
  mosaic_init(&mosaic, palette);
  EXPECT_EQ(mosaic.owns_glyph_set, 1);
  EXPECT_EQ(mosaic.enabled, 1);
  mosaic_release(&mosaic);
  EXPECT_EQ(font8.set, nullptr);
  EXPECT_EQ(mosaic.copy, nullptr);
  EXPECT_EQ(mosaic.enabled, 0);

  // Now the set exists before mosaic_init, which must use it without taking ownership.
  font8_create();
  mosaic = WordMosaic();
  mosaic_init(&mosaic, palette);
  EXPECT_EQ(mosaic.owns_glyph_set, 0);
  mosaic_release(&mosaic);
  EXPECT_NE(font8.set, nullptr);  // someone else's set stays
  // The test made this set itself, so it is the one to free it.
  glyphset_free(font8_set);
}

TEST_F(Mosaic, DisabledMosaicLeavesThePicture) {
  mosaic_init(&mosaic, palette);
  mosaic.enabled = 0;  // as when the copy buffer could not be had
  framebuffer_clear(0);
  fill_cell(0, 0, 40);
  mosaic_render(&mosaic);
  EXPECT_EQ(frame_pixels[7 * SCREEN_W + 7], 40);
  // The jitter table is still empty, so the renderer returned before doing any work.
  EXPECT_EQ(mosaic.jitter_ready, 0);
}

// The names the window's title and the web page show: each word once, in lower case, with its
// accents; cut whole characters only.
TEST(SceneName, WordsOnceInLowerCaseAndTheOtherScenesNamed) {
  struct Case {
    int scene;
    int size;
    const char* name;
  };
  // The size includes the closing zero. The text before the accented letter has 13 bytes and the
  // letter takes 2, so with the zero 16 are needed: 15 cuts before it, 16 keeps it. Numbers 20 and
  // -1 name no scene and give an empty string.
  const Case cases[] = {
      {0, 64, "noir"},
      {2, 64, "nuage, lune, étoile"},
      {8, 64, "cœur, vitre, goutte"},
      {18, 64, "le nom"},
      {19, 64, "la date"},
      {20, 64, ""},
      {-1, 64, ""},
      {2, 8, "nuage, "},
      {2, 15, "nuage, lune, "},  // "é" would not fit whole
      {2, 16, "nuage, lune, é"},
      {0, 1, ""},
  };
  for (const Case& c : cases) {
    char out[64];
    // Filled with x so that a missing closing zero would make the comparison fail.
    std::memset(out, 'x', sizeof out);
    scene_name(c.scene, out, c.size);
    EXPECT_STREQ(out, c.name) << "scene " << c.scene << ", size " << c.size;
  }
  char untouched = 'x';
  // With size 0 there is no room even for the closing zero, so nothing may be written.
  scene_name(2, &untouched, 0);
  EXPECT_EQ(untouched, 'x');
}
