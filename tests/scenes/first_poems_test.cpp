/*
 * Feeds each of the five scenes a hand-made table of band frames, draws it at chosen music times,
 * and reads back pixel indices and scene state. One band frame stands for 20 ms, so frame k
 * belongs to music time 20 * k; frames that a test does not set are silent. The optional second
 * argument of draw is a tick count, which drives fades independently of music time. The scenes
 * keep their state in globals, so a test first calls open and may then overwrite fields such as
 * previous_ms, a ring entry or a dot to reach a state directly. Expected pixels are exact palette
 * indices, so a change to a scene's ramps, thresholds or rounding shows up here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/clock.h"
#include "fx/noise.h"
#include "fx/picture.h"
#include "fx/random.h"
#include "platform/headless/headless.h"
#include "scenes/first_poems.h"
#include "tests/scenes/poem_fixture.h"
#include "video/display.h"
#include "video/framebuffer.h"

namespace {

using FirstPoem = PoemTest;

}  // namespace

// Scene 1 ---------------------------------------------------------------------------------

TEST(WaterfallLine, LineMirroredAboutTheCentre) {
  Frames f(2);
  f.set(0, BAND_FIRST, 255);  // the lowest band alone, at the centre
  uint8_t row[SCREEN_W];
  waterfall_line(&f.v[0], row);
  EXPECT_EQ(row[159], 47);
  EXPECT_EQ(row[160], 47);
  EXPECT_EQ(row[0], 0);  // the edges read the highest band

  // Arbitrary levels from a fixed seed, so a failure repeats. The row must read the same from both
  // ends, and a lit pixel must stay within 17..47: index 16 is not expected even for the faintest
  // band.
  RandomState r;
  rng_seed(r, 5);
  for (int k = BAND_FIRST; k < BAND_FIRST + 8; k++) f.set(1, k, static_cast<int>(rng_below(r, 256)));
  waterfall_line(&f.v[1], row);
  for (int x = 0; x < SCREEN_W; x++) ASSERT_EQ(row[x], row[319 - x]) << x;
  for (int x = 0; x < SCREEN_W; x++) ASSERT_TRUE(row[x] == 0 || (row[x] >= 17 && row[x] <= 47));

  // 95 in the bands is still too weak to light a pixel.
  Frames quiet(1);
  quiet.bands(0, 95);
  waterfall_line(&quiet.v[0], row);
  for (int x = 0; x < SCREEN_W; x++) ASSERT_EQ(row[x], 0) << x;
}

// Three loudness levels tell the lines apart by colour alone: 26 for frame 0, 47 for frames 1 to
// 22, 36 for frames 23 to 30.
TEST_F(FirstPoem, WaterfallAddsAtMostEightLinesPerFrame) {
  Frames f(100);
  f.bands(0, 150);                             // index 26
  for (int k = 1; k <= 22; k++) f.bands(k, 255);  // 47: must be skipped
  for (int k = 23; k <= 30; k++) f.bands(k, 200);  // 36
  open(waterfall_scene, f);
  ASSERT_NE(waterfall_scene.work, nullptr);
  EXPECT_EQ(waterfall.last_row, -1);

  draw(0);  // the first frame adds exactly the line of frame 0
  EXPECT_EQ(waterfall.last_row, 0);
  EXPECT_EQ(pixel(160, 0), 26);
  EXPECT_EQ(pixel(160, 1), 0);

  // The eight new lines fill rows 0 to 7 with the newest on top, and push the line of frame 0 from
  // row 0 down to row 8.
  draw(30 * 20);  // 30 band frames later: only frames 23..30
  EXPECT_EQ(waterfall.last_row, 30);
  for (int y = 0; y < 8; y++) EXPECT_EQ(pixel(160, y), 36) << y;
  EXPECT_EQ(pixel(160, 8), 26);
  EXPECT_EQ(pixel(160, 9), 0);
  EXPECT_EQ(count_in(47, 47), 0);

  // Music time falling back (the WAV has ended) adds nothing until it passes again.
  std::vector<uint8_t> before(frame_pixels, frame_pixels + SCREEN_BYTES);
  // Music time 300 ms is frame 15, behind last_row = 30. Neither the picture nor last_row may
  // change, or lines already shown would be added a second time.
  draw(15 * 20);
  EXPECT_EQ(std::vector<uint8_t>(frame_pixels, frame_pixels + SCREEN_BYTES), before);
  EXPECT_EQ(waterfall.last_row, 30);
}

// Past the last frame the waterfall has to go on scrolling with black lines, not stop with the
// last music on screen.
TEST_F(FirstPoem, WaterfallRunsEmptyAfterTheData) {
  Frames f(10);
  for (int k = 0; k < 10; k++) f.bands(k, 255);
  open(waterfall_scene, f);
  for (int row = 0; row < 10; row++) draw(row * 20);
  EXPECT_GT(count_in(47, 47), 0);
  // Steps of eight frames are the most one draw can catch up with, so no line is skipped. The
  // draws add 1 + 25 * 8 = 201 black lines, enough to push the ten loud ones off a screen of 200
  // rows.
  for (int row = 10; row <= 210; row += 8) draw(row * 20);
  EXPECT_EQ(count_in(1, 255), 0);
}

TEST_F(FirstPoem, WaterfallWithoutWorkBufferShowsBlack) {
  Frames f(10);
  f.bands(0, 255);
  open(waterfall_scene, f);
  picture_free(waterfall_scene.work);
  waterfall_scene.work = nullptr;  // as after a failed allocation
  // Index 9 covers the whole screen beforehand, so the zero count proves that the scene painted
  // black and did not just leave the frame alone.
  framebuffer_clear(9);
  draw(0);
  EXPECT_EQ(count_in(1, 255), 0);
}

// Scene 2 ---------------------------------------------------------------------------------

TEST_F(FirstPoem, NightSkyQuietCloudsExactlyWhereTheNoiseIsHigh) {
  Frames f(1);  // past its end: the zero frame, cover 60
  open(night_sky_scene, f);
  const int32_t t = 3000;
  draw(t, 10);
  // Position in 16.16 fixed point, one noise unit per 2600 ms: 3000 ms gives 75618.
  const int32_t drift = static_cast<int32_t>(int64_t{t} * 65536 / 2600);
  int clouds = 0;
  for (int r = 0; r < 25; r++) {
    for (int c = 0; c < 40; c++) {
      const int32_t n = fractal_noise(drift + (c * 65536) / 7, (r * 65536) / 5, 3, 707);
      // The cell's top left corner stands for the cell. Stars are drawn further in, at offset 3,
      // 3, and so do not disturb this reading.
      const uint8_t p = pixel(8 * c, 8 * r);
      // The threshold follows from cover 60: a cell is cloudy when (n >> 9) - 128 + 60 > 0, so n
      // >> 9 must be at least 69, and 69 * 512 = 35328.
      if (n >= 35328) {
        clouds++;
        EXPECT_TRUE(p >= 19 && p <= 31) << c << "," << r;  // unlit: envelope 0
      } else {
        EXPECT_EQ(p, 0) << c << "," << r;
      }
    }
  }
  EXPECT_GT(clouds, 0);
}

TEST_F(FirstPoem, NightSkyGlowFastAttackSlowRelease) {
  Frames f(200);
  f.set(100, BAND_FIRST, 240);  // bass 255 at 2000 ms, silence around it
  open(night_sky_scene, f);
  draw(1000, 10);
  EXPECT_EQ(night_sky.envelope, 0);
  draw(2000, 12);
  EXPECT_EQ(night_sky.envelope, 255);  // at once
  // Music time moves on by 100 ms but the tick only from 12 to 14, and it is the tick that sets
  // the release: 255 - 31 = 224.
  draw(2100, 14);
  EXPECT_EQ(night_sky.envelope, 255 - 2 * 255 / 16);  // two ticks of one sixteenth of the gap
}

TEST_F(FirstPoem, NightSkyMoonCentreAndLitCloud) {
  Frames f(2000);
  open(night_sky_scene, f);
  // The table is stored row by row, 40 cells to a row, with the moon in column 26, row 7. One cell
  // sideways counts 16 and one cell down counts 24, so the glow is not round when measured in
  // cells.
  EXPECT_EQ(night_sky.moon_distance[7 * 40 + 26], 0);
  EXPECT_EQ(night_sky.moon_distance[7 * 40 + 27], 16);
  EXPECT_EQ(night_sky.moon_distance[8 * 40 + 26], 24);
  // Bass and treble full: envelope 255, cover 210. Find a time at which the moon's cell is cloudy.
  for (int k = 0; k < 2000; k++) {
    f.set(k, BAND_FIRST, 255);
    for (int b = 8; b <= 10; b++) f.set(k, b, 255);
  }
  int32_t t = -1;
  for (int32_t m = 0; m < 39000 && t < 0; m += 20) {
    // The shooting star is under way in this span, so it is left out to keep the star away from
    // the cell being checked.
    if (m >= 20300 && m < 21600) continue;
    // The product needs 64 bits: from 32768 ms on, m * 65536 no longer fits in an int32_t.
    const int32_t drift = static_cast<int32_t>(int64_t{m} * 65536 / 2600);
    const int32_t n = fractal_noise(drift + (26 * 65536) / 7, (7 * 65536) / 5, 3, 707);
    if ((n >> 9) - 128 + 210 > 0) t = m;
  }
  ASSERT_GE(t, 0);
  draw(t, 10);
  // Opposite corners of the moon's cell are read, to show that the brightest index fills the cell
  // and not just one point.
  EXPECT_EQ(pixel(26 * 8, 7 * 8), 63);
  EXPECT_EQ(pixel(26 * 8 + 7, 7 * 8 + 7), 63);
}

TEST_F(FirstPoem, NightSkyStarsStayTheirColoursChangeEvery300ms) {
  Frames f(1);
  open(night_sky_scene, f);
  // Star colour of every clear cell at music time t (-1: no star there); clouds move with t.
  auto stars = [&](int32_t t) {
    draw(t, 10);
    std::vector<int> v;
    for (int r = 0; r < 25; r++) {
      for (int c = 0; c < 40; c++) {
        const int dot = pixel(8 * c + 3, 8 * r + 3);
        // A lit corner means cloud, and such a cell is stored as -1. A clear cell without a star
        // yields 0, so the comparisons below take values above 0 as stars.
        v.push_back(pixel(8 * c, 8 * r) == 0 ? dot : -1);
        // Only cells picked by the fixed hash ever hold a star.
        if (pixel(8 * c, 8 * r) == 0 &&
            lattice_hash(static_cast<uint32_t>(c), static_cast<uint32_t>(r), 33) % 9 != 0) {
          EXPECT_EQ(dot, 0);
        }
      }
    }
    return v;
  };
  // 600 and 899 lie in the same 300 ms slot, while 900 opens the next one. The tick stays at 10 in
  // all three draws, so a change of colour can come from music time alone.
  const std::vector<int> a = stars(600), b = stars(899), c = stars(900);
  int same = 0, changed = 0;
  for (size_t i = 0; i < a.size(); i++) {
    // Clouds drift between the draws, so a star is compared only where it is visible both times.
    if (a[i] > 0 && b[i] > 0) {
      EXPECT_EQ(a[i], b[i]) << i;
      same++;
    }
    if (b[i] > 0 && c[i] > 0 && b[i] != c[i]) changed++;
  }
  // Without these two counts the test would also pass on a sky in which no star could be compared.
  EXPECT_GT(same, 0);
  EXPECT_GT(changed, 0);
}

TEST_F(FirstPoem, NightSkyShootingStarOnlyFrom20300To21599) {
  Frames f(1);
  open(night_sky_scene, f);
  // The head counts as found when the whole 5 x 5 square around x, y has index 79.
  auto head_at = [&](int x, int y) {
    for (int dy = -2; dy <= 2; dy++) {
      for (int dx = -2; dx <= 2; dx++) {
        if (pixel(x + dx, y + dy) != 79) return false;
      }
    }
    return true;
  };
  draw(20300, 10);
  EXPECT_TRUE(head_at(60, 20));
  // The positions fit a path of 150 by 120 pixels in 1300 ms: after 1299 ms that is 149 and 119,
  // truncated, so the head is at 209, 139. It would reach 210, 140 at 21600, when it is already
  // gone.
  draw(21599, 12);
  EXPECT_TRUE(head_at(209, 139));
  draw(20299, 14);
  EXPECT_FALSE(head_at(60, 20));
  draw(21600, 16);
  EXPECT_FALSE(head_at(210, 140));
}

// Scene 3 ---------------------------------------------------------------------------------

TEST_F(FirstPoem, RipplesQuietFrameIsBlack) {
  Frames f(100);
  open(ripples_scene, f);
  draw(500);
  EXPECT_EQ(count_in(1, 255), 0);
}

TEST_F(FirstPoem, RippleStartsAboveOnset60) {
  Frames f(100);
  f.set(5, BAND_ONSET, 60);
  open(ripples_scene, f);
  // Frame 5 lies between the start and frame 10, the one drawn here, so an onset passed on the way
  // is tested too. Exactly 60 must not start a ring.
  draw(200);
  EXPECT_EQ(ripples.ring_position, 0);
  EXPECT_EQ(count_in(1, 255), 0);

  // The table is changed after open, so this relies on the scene reading f itself. The onset
  // belongs to 300 ms, yet the ring starts at 400, the time of the draw that notices it.
  f.set(15, BAND_ONSET, 61);
  draw(400);
  EXPECT_EQ(ripples.ring_position, 1);
  EXPECT_EQ(ripples.ring[0].start, 400);
  EXPECT_EQ(ripples.ring[0].strength, 61);
  // Age 0: radius 6, brightness 31 x 61 / 255 = 7.
  EXPECT_EQ(pixel(166, 100), 55);
  EXPECT_EQ(pixel(165, 100), 55);
}

TEST_F(FirstPoem, RippleAheadOfTheMusicTimeWaits) {
  Frames f(100);
  open(ripples_scene, f);
  // A ring whose start lies in the future has a negative age and must stay invisible. At 1000 its
  // age is 0 and full strength gives 48 + 31 = 79.
  ripples.ring[3] = {1000, 255};
  ripples.previous_ms = 500;
  draw(500);
  EXPECT_EQ(count_in(1, 255), 0);
  draw(1000);
  EXPECT_EQ(pixel(166, 100), 79);
}

TEST_F(FirstPoem, WaveBandHeightAndFlatCentre) {
  Frames f(100);
  for (int b = 3; b <= 5; b++) f.set(10, b, 200);  // low 200: a = 100, held at 96
  f.set(10, 6, 80).set(10, 7, 80);                  // mid 80: flat
  open(ripples_scene, f);
  draw(200);
  int full = 0;
  for (int x = 0; x < SCREEN_W; x++) {
    int top = -1, bottom = -1;
    for (int y = 0; y < SCREEN_H; y++) {
      if (pixel(x, y) != 0) {
        if (top < 0) top = y;
        bottom = y;
      }
    }
    ASSERT_GE(top, 4) << x;
    ASSERT_LE(bottom, 196) << x;
    ASSERT_EQ(top + bottom, 200) << x;  // centred on row 100
    if (top == 4) full++;
    // Brightest along the centre line: the innermost layer, weight 248, shaded by the noise.
    const int32_t n = value_noise_1d(200 * 40 + (x / 2 * 2 * 65536) / 23, 7);
    const int shade = ((n * 96) >> 16) + 160;
    // 31 * 260 / 255 truncates to 31. For noise within 0..65535 the shade runs from 160 to 255,
    // which gives indices 35 to 46 along the centre line.
    ASSERT_EQ(pixel(x, 100), 16 + std::min((31 * 260 / 255) * shade / 256, 31)) << x;
  }
  EXPECT_GT(full, 0);  // 2 x 96 + 1 rows where the outer layer is lit

  f.set(10, 6, 255).set(10, 7, 255);  // mid 255: the centre line moves
  ripples.previous_ms = -1;
  draw(200);
  bool moved = false;
  for (int x = 0; x < SCREEN_W && !moved; x += 2) {
    int top = -1, bottom = -1;
    for (int y = 0; y < SCREEN_H; y++) {
      if (pixel(x, y) != 0) {
        if (top < 0) top = y;
        bottom = y;
      }
    }
    // A column with nothing lit has top and bottom at -1, a sum of -2; without the check on top it
    // would pass for a moved centre line.
    moved = top >= 0 && top + bottom != 200;
  }
  EXPECT_TRUE(moved);
}

TEST_F(FirstPoem, BreathDensity) {
  Frames f(100);
  // Bands 9 and 10 carry the breath: 57 in both draws nothing, 58 is the first level that scatters
  // dots.
  f.set(10, 9, 57).set(10, 10, 57);
  f.set(20, 9, 58).set(20, 10, 58);
  open(ripples_scene, f);
  draw(200);
  EXPECT_EQ(count_in(84, 95), 0);
  draw(400);
  const int dots = count_in(84, 95);
  EXPECT_LE(dots, 62);
  EXPECT_GE(dots, 58);  // 62 draws, a few may fall on one pixel
  EXPECT_EQ(count_in(1, 83) + count_in(96, 255), 0);
}

// Scene 4 ---------------------------------------------------------------------------------

TEST_F(FirstPoem, WaterQuietPassageIsBlack) {
  Frames f(200);
  // A level of 70 throughout still counts as quiet, so no water line may appear.
  for (int k = 0; k < 200; k++) f.set(k, BAND_LEVEL, 70);
  open(water_bell_scene, f);
  draw(2000);
  EXPECT_EQ(count_in(1, 255), 0);
}

TEST_F(FirstPoem, BellColoursTheTopLineAtOnceAndTheNextOnes150msApart) {
  Frames f(400);
  f.set(100, BAND_ONSET, 200);
  open(water_bell_scene, f);
  // With the previous draw placed at 1980 ms, the step to 2000 takes in frame 100 and its onset as
  // new.
  water_bell.previous_ms = 1980;
  draw(2000);
  const int bell = 48 + 31 * 200 / 255;  // 72
  auto line_colours = [&](int line) {
    std::vector<int> v;
    // Lines lie 14 rows apart starting at row 30. The window of 12 rows allows for their waves
    // without reaching into the window of the next line.
    for (int y = 14 * line + 30 - 5; y <= 14 * line + 30 + 6; y++) {
      for (int x = 0; x < SCREEN_W; x++) {
        const int p = pixel(x, y);
        if (p != 0 && std::find(v.begin(), v.end(), p) == v.end()) v.push_back(p);
      }
    }
    return v;
  };
  EXPECT_EQ(line_colours(0), std::vector<int>{bell});
  EXPECT_TRUE(line_colours(1).empty());
  draw(2150);
  EXPECT_EQ(line_colours(1), std::vector<int>{bell});
  // After 150 of 900 ms: 750 * 31 / 900 = 25, then 25 * 200 / 255 = 19, so the top line has faded
  // to 67. The order of the divisions matters, as each one truncates.
  EXPECT_EQ(line_colours(0), std::vector<int>{48 + (750 * 31 / 900) * 200 / 255});
  EXPECT_TRUE(line_colours(2).empty());
}

TEST_F(FirstPoem, BellLaunchesSevenBubblesIntoFreeEntriesOnly) {
  Frames f(400);
  f.set(100, BAND_ONSET, 200);
  f.set(200, BAND_ONSET, 200);
  open(water_bell_scene, f);
  water_bell.previous_ms = 1980;
  draw(2000);
  int launched = 0;
  for (const Bubble& b : water_bell.bubbles) {
    // A negative y marks a free entry.
    if (b.y >= 0) {
      launched++;
      EXPECT_GE(b.x, 30);
      EXPECT_LT(b.x, 290);
      // The bounds imply a rise of 1 to 3 rows per draw: 200 - 3 = 197 at the top, 259 - 1 = 258
      // at the bottom.
      EXPECT_GE(b.y, 197);  // launched at 200..259 and risen once
      EXPECT_LT(b.y, 259);
    }
  }
  EXPECT_EQ(launched, 7);

  for (Bubble& b : water_bell.bubbles) b = {100, 150, 1};  // all in use
  const RandomState before = water_bell.random;
  water_bell.previous_ms = 3980;
  draw(4000);
  // The bell still rings when there is no room for bubbles; only the launch is dropped.
  EXPECT_EQ(water_bell.bell_ms, 4000);
  for (const Bubble& b : water_bell.bubbles) {
    EXPECT_EQ(b.y, 149);
    EXPECT_EQ(b.x, 100);
  }
  // A launch that finds no free entry must not draw random numbers either, so the generator's
  // state is unchanged byte for byte.
  EXPECT_EQ(std::memcmp(&before, &water_bell.random, sizeof before), 0);
}

TEST_F(FirstPoem, BubblesBelowTheScreenAreHiddenAndFreedNearTheTop) {
  Frames f(10);
  open(water_bell_scene, f);
  water_bell.bubbles[0] = {100, 230, 1};
  // Bubbles move once per draw, whatever the music time, so 5000 can be drawn again and again.
  // This one rises to 229, still below the last row.
  draw(5000);
  EXPECT_EQ(count_in(1, 255), 0);
  water_bell.bubbles[0] = {100, 151, 1};
  draw(5000);
  // The bubble has risen to row 150, and its colour depends on its height: 150 / 22 + 86 = 92.
  EXPECT_GT(count_in(150 / 22 + 86, 150 / 22 + 86), 0);
  // Rising by 2 takes it to row 19, close enough to the top to be given back as free.
  water_bell.bubbles[0] = {100, 21, 2};
  draw(5000);
  EXPECT_EQ(water_bell.bubbles[0].y, -1);
  EXPECT_EQ(count_in(1, 255), 0);
}

// Scene 5 ---------------------------------------------------------------------------------

TEST_F(FirstPoem, ClockDialBeforeAnyOnset) {
  Frames f(10);
  open(clock_scene, f);
  draw(100, 2);
  for (int i = 0; i < 60; i++) {
    int x = 0, y = 0;
    clock_dial_point(i, &x, &y);
    EXPECT_EQ(pixel(x, y), 20) << i;
  }
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  clock_dial_point(0, &x0, &y0);
  clock_dial_point(1, &x1, &y1);
  EXPECT_EQ(x0, 160);
  EXPECT_EQ(y0, 16);
  EXPECT_EQ(pixel(x0, y0 - 4), 20);  // hour mark: radius 4
  EXPECT_EQ(pixel(x1, y1 - 4), 0);   // other dots: radius 3
  EXPECT_GT(x1, 160);                // clockwise
}

TEST_F(FirstPoem, ClockHandMovesAboveOnset100) {
  Frames f(200);
  f.set(10, BAND_ONSET, 100);
  f.set(30, BAND_ONSET, 101);
  open(clock_scene, f);
  draw(200, 2);
  // The hand starts on the last mark, so the first onset that counts wraps it round to mark 0. An
  // onset of exactly 100 does not move it.
  EXPECT_EQ(clock_dial.hand, 59);
  draw(600, 2);
  EXPECT_EQ(clock_dial.hand, 0);
  EXPECT_EQ(clock_dial.dots[0], 31);
  // A dot of brightness 31 is drawn in index 16 + 31 = 47.
  EXPECT_EQ(pixel(160, 16), 47);
  EXPECT_EQ(clock_dial.active_ms, 600);
}

TEST_F(FirstPoem, ClockDotsFadeToRestOnlyWhileActive) {
  Frames f(400);
  open(clock_scene, f);
  clock_dial.dots[7] = 31;
  clock_dial.active_ms = 0;
  clock_dial.previous_ms = 2000;
  // Tick 4 is one at which an active dial would fade, so it is the 2 s of silence that keeps the
  // dot at 31.
  draw(2000, 4);  // silent for 2 s: kept
  EXPECT_EQ(clock_dial.dots[7], 31);

  clock_dial.active_ms = 1000;
  int steps = 0;
  uint32_t tick = 100;
  for (int frame = 0; frame < 40; frame++, tick += 2) {
    const int before = clock_dial.dots[7];
    draw(2000, tick);
    if (clock_dial.dots[7] < before) steps++;
    // A dot loses one step per drawn frame while bit 4 of the tick is set. With ticks 100, 102,
    // 104 and so on, that is two frames out of every four, 20 of the 40; 15 of them take the dot
    // from 31 to 16, and the rest leave it there.
    EXPECT_EQ(clock_dial.dots[7] < before, (tick & 4) != 0 && before > 16) << tick;
  }
  EXPECT_EQ(steps, 15);
  EXPECT_EQ(clock_dial.dots[7], 16);  // index 32, for good
}

TEST_F(FirstPoem, ClockRing) {
  Frames f(200);
  f.set(10, 6, 255);
  f.set(20, 6, 111);
  f.set(30, 6, 117);
  f.set(40, 6, 110);
  open(clock_scene, f);
  draw(200, 2);
  // At full level the ring is five pixels wide, brightest on its outer edge at radius 58 and
  // darker inwards.
  EXPECT_EQ(pixel(160 + 58, 100), 79);
  EXPECT_EQ(pixel(160 + 57, 100), 76);
  EXPECT_EQ(pixel(160 + 56, 100), 72);
  EXPECT_EQ(pixel(160 + 55, 100), 68);
  EXPECT_EQ(pixel(160 + 54, 100), 64);
  draw(400, 2);
  // 111 is the first level that shows a ring, at radius 40 in the darkest index. 117 keeps that
  // radius but is one index brighter, and 110 draws nothing.
  EXPECT_EQ(pixel(160 + 40, 100), 48);
  EXPECT_EQ(pixel(160 + 36, 100), 48);
  draw(600, 2);
  EXPECT_EQ(pixel(160 + 40, 100), 49);
  EXPECT_EQ(pixel(160 + 36, 100), 49);
  draw(800, 2);
  EXPECT_EQ(count_in(48, 79), 0);
}

// Without band data (a missing or rejected block) every lookup is the zero frame: each
// scene shows its quiet state and goes on.
TEST_F(FirstPoem, WithoutBandDataEachSceneShowsItsQuietState) {
  Frames none(1);
  PoemScene* const all[] = {&waterfall_scene, &night_sky_scene, &ripples_scene,
                            &water_bell_scene, &clock_scene};
  for (PoemScene* s : all) {
    open(*s, none);
    // The data is taken away after open, so setup has run normally and it is the drawing that
    // meets a null pointer and a count of 0.
    s->track.frames = nullptr;
    s->track.count = 0;
    for (int32_t t = 0; t < 26000; t += 1000) draw(t, static_cast<uint32_t>(t / 14));
    const int lit = count_in(1, 255);
    if (s == &night_sky_scene) {
      EXPECT_GT(lit, 0);  // clouds and stars need no music
    } else if (s == &clock_scene) {
      EXPECT_EQ(count_in(20, 20), lit);  // the unlit dial
      EXPECT_GT(lit, 0);
    } else {
      EXPECT_EQ(lit, 0) << s->script->scene;
    }
    // Each scene is torn down before the next one opens, and the pointer is cleared so that it
    // does not go on naming a finished scene.
    poem_scene_teardown(*s);
    scene = nullptr;
  }
}
