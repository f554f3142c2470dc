// Scenes 12 to 14 on band frames built in the test: the picture routine is called directly,
// after the scene's real setup, before the mosaic rewrites the picture.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "fx/draw.h"
#include "fx/random.h"
#include "platform/headless/headless.h"
#include "scenes/poems_12_14.h"
#include "tests/scenes/poem_fixture.h"
#include "video/display.h"
#include "video/framebuffer.h"

namespace {

using Poem = PoemTest;

// Scene 12 --------------------------------------------------------------------------------

int sheet_x(int i) { return 6 + 28 * i; }
// A pixel of sheet i above its grooves and the salt, near enough its middle that sway and
// wobble (together at most 11 pixels at the top) do not move it off the sheet.
uint8_t sheet_colour(int i) { return pixel(sheet_x(i) + 11, 110); }

// A qualifying strike at frame k: a strong onset with loud bands 5 and 6.
void strike_at(Frames& f, int k, int onset = 255, int band5 = 130, int band6 = 130) {
  f.set(k, 1, onset).set(k, 5, band5).set(k, 6, band6);
}

TEST_F(Poem, SheetsStrikeInTheirFixedOrder) {
  Frames f(1300);
  for (int n = 0; n < 13; n++) strike_at(f, 50 + 50 * n);  // one a second from 1 s
  open(metal_sheets_scene, f);
  EXPECT_EQ(metal_sheets.struck, 5);
  const int order[] = {3, 7, 0, 4, 8, 1, 5, 9, 2, 6, 10, 3, 7};
  for (int n = 0; n < 13; n++) {
    const int32_t t = 1000 + 1000 * n;
    draw(t - 500);
    draw(t);
    EXPECT_EQ(metal_sheets.struck, order[n]) << n;
    EXPECT_EQ(metal_sheets.strike_ms, t);
    EXPECT_EQ(sheet_colour(order[n]), 63) << n;  // ring 31 at once
  }
  EXPECT_EQ(metal_sheets.strikes, 13);
}

TEST_F(Poem, SheetStrikeNeedsOnsetAbove80AndBands5And6Above250And800msGap) {
  struct Case {
    int onset, band5, band6;
    int second_at_ms;  // a second qualifying onset, 0 for none
    int strikes;
  };
  const Case cases[] = {
      {81, 126, 125, 0, 1},  {80, 126, 125, 0, 0},    {255, 125, 125, 0, 0},
      {255, 0, 251, 0, 1},   {255, 130, 130, 2800, 1}, {255, 130, 130, 2820, 2},
  };
  for (const Case& c : cases) {
    Frames f(200);
    strike_at(f, 100, c.onset, c.band5, c.band6);
    if (c.second_at_ms != 0) strike_at(f, c.second_at_ms / 20);
    open(metal_sheets_scene, f);
    draw(1000);
    draw(2000);
    if (c.second_at_ms != 0) draw(c.second_at_ms);
    EXPECT_EQ(metal_sheets.strikes, c.strikes) << c.onset << " " << c.second_at_ms;
    if (c.strikes > 0) {
      EXPECT_EQ(metal_sheets.strike_ms, c.strikes == 1 ? 2000 : c.second_at_ms);
    }
  }
}

TEST_F(Poem, StruckSheetAndNeighboursGlowAsTheRingFades) {
  Frames f(400);
  strike_at(f, 100);  // strikes sheet 3 at 2000 ms; quiet afterwards
  struct Case {
    int age;            // ms after the strike
    int colours[5];     // sheets 1..5 (greys 24, 26, 22, 24, 26)
  };
  const Case cases[] = {
      {0, {37, 42, 63, 42, 37}},     // ring 31: 31 / 6 = 5 and 31 / 3 = 10 light the neighbours
      {677, {36, 40, 56, 40, 36}},   // ring 24: the last that lights the sheets two away
      {678, {24, 39, 55, 39, 26}},   // ring 23
      {1838, {24, 36, 44, 36, 26}},  // ring 12: the last that lights the next sheets
      {1839, {24, 26, 43, 24, 26}},  // ring 11: only the struck one
      {2903, {24, 26, 33, 24, 26}},  // ring 1
      {2904, {24, 26, 22, 24, 26}},  // ring 0: back to grey
      {3000, {24, 26, 22, 24, 26}},
  };
  for (const Case& c : cases) {
    open(metal_sheets_scene, f);
    draw(2000);
    ASSERT_EQ(metal_sheets.struck, 3);
    draw(2000 + c.age);
    for (int i = 1; i <= 5; i++) EXPECT_EQ(sheet_colour(i), c.colours[i - 1]) << c.age << " " << i;
    EXPECT_EQ(sheet_colour(0), 22);
    EXPECT_EQ(sheet_colour(6), 22);
  }
}

TEST_F(Poem, StruckSheetWobblesAndItsNeighboursLess) {
  Frames f(400);
  strike_at(f, 100);  // strikes sheet 3 at 2000 ms
  struct Case {
    int age;
    int left[7];  // left end of the top edge of sheets 0..6: base, sway of 2 at most, wobble
  };
  const Case cases[] = {
      // ring 30, wobble up: 7 for the struck sheet, 2 and 1 for the neighbours
      {37, {6, 33, 62, 95, 118, 146, 174}},
      // ring 29, wobble down (shifts round towards minus infinity): -8, -3 and -2
      {110, {6, 30, 57, 80, 113, 143, 174}},
      {3000, {6, 32, 60, 88, 116, 145, 174}},
  };
  for (const Case& c : cases) {
    open(metal_sheets_scene, f);
    draw(2000);
    draw(2000 + c.age);  // no tick has passed: the wave stands at its start
    for (int i = 0; i < 7; i++) {
      EXPECT_NE(pixel(c.left[i], 36), 0) << c.age << " " << i;
      EXPECT_EQ(pixel(c.left[i] - 1, 36), 0) << c.age << " " << i;
    }
  }
}

TEST_F(Poem, SheetsWithTheZeroFrameStandInTheirGreysAndSwaySlowly) {
  Frames f(1);  // every lookup past frame 0: the zero frame
  open(metal_sheets_scene, f);
  draw(0, 0);
  EXPECT_EQ(metal_sheets.swing_phase, 0);
  for (int i = 0; i < 11; i++) {
    const int grey = 22 + 2 * (i % 3);
    EXPECT_EQ(sheet_colour(i), grey) << i;
    EXPECT_EQ(pixel(sheet_x(i) + 7, 150), grey - 3) << i;  // the grooves
    EXPECT_EQ(pixel(sheet_x(i) + 16, 150), grey - 3) << i;
    EXPECT_EQ(pixel(sheet_x(i) + 17, 150), grey) << i;
    EXPECT_EQ(pixel(sheet_x(i), 185), grey) << i;  // the foot does not move
    EXPECT_EQ(pixel(sheet_x(i) - 1, 185), 0) << i;
  }
  // The top sways by at most 2 pixels; its left edge follows the wave.
  for (uint32_t tick = 2; tick <= 400; tick += 38) {
    draw(static_cast<int32_t>(tick * 1000 / 70), tick);
    EXPECT_EQ(metal_sheets.swing_phase, static_cast<int>(tick) * 6);
    for (int i = 0; i < 11; i++) {
      int left = sheet_x(i) - 4;
      while (pixel(left, 36) == 0) left++;
      const int sway = left - sheet_x(i);
      EXPECT_LE(sway, 2) << tick << " " << i;
      EXPECT_GE(sway, -2) << tick << " " << i;
      EXPECT_EQ(pixel(left + 21, 36), 22 + 2 * (i % 3));
      EXPECT_EQ(pixel(left + 22, 36), 0);
    }
  }
}

TEST_F(Poem, SheetsSwingFasterWithTheMiddleBands) {
  struct Case {
    int band6, band7, step;  // step: swing phase per tick
  };
  const Case cases[] = {{0, 0, 6}, {100, 100, 18}, {150, 150, 31}, {255, 255, 31}, {60, 41, 6}};
  for (const Case& c : cases) {
    Frames f(100);
    f.all(6, c.band6).all(7, c.band7);
    open(metal_sheets_scene, f);
    draw(100, 10);
    draw(140, 12);
    draw(260, 17);
    EXPECT_EQ(metal_sheets.swing_phase, 7 * c.step) << c.band6;
  }
}

TEST_F(Poem, BassShakesTheSheetsByUpTo4Pixels) {
  struct Case {
    int band3;
    bool shakes;
  };
  const Case cases[] = {{140, false}, {141, true}, {230, true}, {255, true}};
  for (const Case& c : cases) {
    Frames f(1500);
    f.all(3, c.band3);
    open(metal_sheets_scene, f);
    int moved = 0;
    // Up to 2 s the salt stays below row 179; row 175 shows where the foot stands.
    for (int32_t t = 0; t < 2000; t += 20) {
      draw(t);
      for (int i = 0; i < 11; i++) {
        // Leftwards from the middle while the pixels are this sheet's grey or groove: a
        // neighbour shaken towards it may touch it, but in another grey.
        const int grey = 22 + 2 * (i % 3);
        int foot = sheet_x(i) + 11;
        while (pixel(foot - 1, 175) == grey || pixel(foot - 1, 175) == grey - 3) foot--;
        const int shake = foot - sheet_x(i);
        EXPECT_LE(shake, 4) << c.band3 << " " << t << " " << i;
        EXPECT_GE(shake, -4) << c.band3 << " " << t << " " << i;
        moved += shake != 0;
      }
    }
    EXPECT_EQ(moved > 0, c.shakes) << c.band3;
  }
}

TEST_F(Poem, SaltCrustOfEachSheetFromItsOwnHeight) {
  Frames f(1);
  open(metal_sheets_scene, f);
  int high_hashes = 0;
  for (int32_t t = 0; t <= 26000; t += 130) {
    draw(t);
    // Quiet music: salt t / 140, crust t / 650 plus t / 2800.
    const int crust = t / 650 + t / 2800;
    for (int i = 0; i < 11; i++) {
      const uint32_t h = lattice_hash(static_cast<uint32_t>(i), 0, 7);
      if (t == 0) high_hashes += h >= 0x80000000u;
      const int r = static_cast<int>(h % 9) + crust - 4;
      const uint8_t foot = pixel(sheet_x(i) - 2, 189);
      if (crust > 0 && r > 0) {
        // The grains change colour every 400 ms.
        const uint32_t grain =
            lattice_hash(static_cast<uint32_t>(i), static_cast<uint32_t>(t / 400), 8);
        EXPECT_EQ(foot, 72 + (grain & 7)) << t << " " << i;
        EXPECT_EQ(pixel(sheet_x(i) + 24, 186 - r), foot);
        EXPECT_EQ(pixel(sheet_x(i) - 2, 185 - r), 0);
        EXPECT_EQ(pixel(sheet_x(i) - 2, 190), 0);
      } else {
        EXPECT_EQ(foot, 0) << t << " " << i;
      }
    }
  }
  // The remainder is taken of the unsigned hash: some heights depend on it.
  EXPECT_GT(high_hashes, 0);
}

// Scene 13 --------------------------------------------------------------------------------

TEST_F(Poem, RingsWithTheZeroFrameLeaveTheScreenBlack) {
  Frames f(1);
  open(turning_rings_scene, f);
  framebuffer_clear(5);
  draw(0);
  draw(4000);
  EXPECT_EQ(count_in(1, 255), 0);
}

TEST_F(Poem, RingBrightnessFromItsPointOfTheBandCurve) {
  struct Case {
    int bands;   // all eight bands: every ring reads this value
    int colour;  // 0: no ring
  };
  const Case cases[] = {{69, 0}, {70, 0}, {75, 0}, {76, 17}, {100, 21}, {254, 46}, {255, 47}};
  for (const Case& c : cases) {
    Frames f(10);
    for (int b = 3; b <= 10; b++) f.all(b, c.bands);
    open(turning_rings_scene, f);
    draw(0);
    const int lit = count_in(1, 255);
    if (c.colour == 0) {
      EXPECT_EQ(lit, 0) << c.bands;
      continue;
    }
    EXPECT_EQ(count_in(c.colour, c.colour), lit) << c.bands;
    for (int i = 0; i < 12; i++) {
      int x = 0, y = 0;
      turning_rings_point(37 * i, 8 + 8 * i, &x, &y);  // where the first dash of ring i starts
      EXPECT_EQ(pixel(x, y), c.colour) << c.bands << " ring " << i;
      EXPECT_EQ(pixel(x, y + 1), c.colour) << c.bands << " ring " << i;
    }
  }
}

// The dashes of one ring drawn from the given starting angles: three chords of 20 steps each,
// two pixels thick.
void dashes(int r, const int* starts, int colour) {
  for (int k = 0; k < 10; k++) {
    for (int m = 0; m < 3; m++) {
      int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
      turning_rings_point(starts[k] + 20 * m, r, &x0, &y0);
      turning_rings_point(starts[k] + 20 * m + 20, r, &x1, &y1);
      draw_line(x0, y0, x1, y1, colour);
      draw_line(x0, y0 + 1, x1, y1 + 1, colour);
    }
  }
}

TEST_F(Poem, RingDashesStartAtTheirAnglesAndTurnWithOnsetsAbove50) {
  // The lowest band alone: ring 0 at full brightness (47), ring 1 dim (19), the rest dark.
  Frames f(200);
  f.all(3, 255);
  struct Case {
    int onset;  // at 1000 ms
    int turn;
  };
  const Case cases[] = {{0, 0}, {50, 0}, {51, 24}, {255, 24}};
  for (const Case& c : cases) {
    f.set(50, 1, c.onset);
    open(turning_rings_scene, f);
    draw(0);
    draw(1000);
    draw(2000);
    EXPECT_EQ(turning_rings.turn, c.turn) << c.onset;
    std::vector<uint8_t> shown(frame_pixels, frame_pixels + SCREEN_BYTES);
    for (uint8_t& p : shown) p = p == 47 ? 47 : 0;

    // Ring 0 turns 8 steps per onset, ring 11 (base 37 * 11) by 96.
    const int step = c.turn / 3;
    int starts[10];
    const int at_rest[10] = {0, 102, 204, 307, 409, 512, 614, 716, 819, 921};
    for (int k = 0; k < 10; k++) starts[k] = at_rest[k] + step;
    framebuffer_clear(0);
    dashes(8, starts, 47);
    EXPECT_TRUE(std::memcmp(shown.data(), frame_pixels, SCREEN_BYTES) == 0) << c.onset;
  }
}

// Scene 14 --------------------------------------------------------------------------------

TEST_F(Poem, TideWithTheZeroFrameLeavesTheSeaBelowTheScreen) {
  Frames f(1);
  open(tide_bell_scene, f);
  framebuffer_clear(5);
  for (int32_t t = 0; t <= 30000; t += 2500) {
    draw(t);
    EXPECT_EQ(tide_sea_row(&scene->track, t), 200);
    EXPECT_EQ(count_in(1, 255), 0) << t;
  }
}

TEST_F(Poem, TideRisesOverAlmostASecondFromTheStart) {
  Frames f(500);
  f.all(0, 255);
  open(tide_bell_scene, f);
  struct Case {
    int32_t t;
    int row;
  };
  // Frames before time 0 count as silence: a of 25, 51, .., 229, then 255 from 900 ms on.
  const Case cases[] = {{0, 200},  {300, 200}, {400, 184}, {500, 159}, {800, 86},
                        {899, 86}, {900, 60},  {5000, 60}, {9900, 60}};
  for (const Case& c : cases) {
    EXPECT_EQ(tide_sea_row(&scene->track, c.t), c.row) << c.t;
    draw(c.t);
    if (c.row == 200) {
      EXPECT_EQ(count_in(1, 255), 0) << c.t;
      continue;
    }
    // The sea fills every column from its surface (within 7 rows of the sea row) to the
    // bottom, in 47 at the top down to 24 on the last row.
    for (int x = 0; x < SCREEN_W; x++) {
      EXPECT_EQ(pixel(x, 199), 24) << c.t << " " << x;
      EXPECT_NE(pixel(x, c.row + 7), 0) << c.t << " " << x;
      if (c.row - 8 >= 0) {
        EXPECT_EQ(pixel(x, c.row - 8), 0) << c.t << " " << x;
      }
    }
    EXPECT_GT(count_in(47, 47), 0);
  }
  // Past the data the level falls away over the same 0.9 s.
  EXPECT_EQ(tide_sea_row(&scene->track, 500 * 20 + 400), 184);
}

TEST_F(Poem, TideSurfaceOnRow199IsNotDrawn) {
  Frames f(100);
  f.all(0, 112);  // a = 112: tide 1, sea row 199
  open(tide_bell_scene, f);
  draw(1000);
  EXPECT_EQ(tide_sea_row(&scene->track, 1000), 199);
  // Columns whose surface lies on row 199 or below stay empty; the others dip at most 7 rows.
  int drawn = 0;
  for (int x = 0; x < SCREEN_W; x += 2) {
    const uint8_t p = pixel(x, 199);
    drawn += p != 0;
    if (p != 0) {
      EXPECT_EQ(p, 24) << x;  // a ramp of at least two rows ends in 24
    }
    EXPECT_EQ(pixel(x + 1, 199), p);    // columns in pairs
  }
  EXPECT_GT(drawn, 0);
  EXPECT_LT(drawn, 160);
  for (int y = 0; y < 192; y++) {
    for (int x = 0; x < SCREEN_W; x++) ASSERT_EQ(pixel(x, y), 0) << x << "," << y;
  }
}

TEST_F(Poem, TideBandLinesLightFrom61) {
  struct Case {
    int value;
    int colour;  // 0: not lit
  };
  const Case cases[] = {{0, 0}, {50, 0}, {60, 0}, {61, 49}, {100, 52}, {210, 63}, {255, 63}};
  for (const Case& c : cases) {
    for (int k = 0; k < 8; k++) {
      Frames f(10);
      f.set(0, 3 + k, c.value);
      open(tide_bell_scene, f);
      draw(0);
      const int y = 185 - 22 * k;
      const int lit = count_in(1, 255);
      if (c.colour == 0) {
        EXPECT_EQ(lit, 0) << c.value << " band " << k;
        continue;
      }
      EXPECT_EQ(lit, 2 * SCREEN_W) << c.value << " band " << k;
      EXPECT_EQ(pixel(0, y), c.colour);
      EXPECT_EQ(pixel(319, y + 1), c.colour);
    }
  }
}

TEST_F(Poem, TideBellOnlyAfter15sAndAboveOnset60) {
  struct Case {
    int32_t at_ms;  // onset frame time, drawn exactly then
    int onset;
    bool rings;
  };
  const Case cases[] = {{14980, 255, false}, {15000, 255, false}, {15020, 255, true},
                        {20000, 60, false},  {20000, 61, true},   {8000, 255, false}};
  for (const Case& c : cases) {
    Frames f(1500);
    f.set(c.at_ms / 20, 1, c.onset);
    open(tide_bell_scene, f);
    draw(c.at_ms - 1000);
    draw(c.at_ms);
    EXPECT_EQ(tide_bell.bell_ms, c.rings ? c.at_ms : -100000) << c.at_ms << " " << c.onset;
    draw(c.at_ms + 1000);
    EXPECT_EQ(count_in(64, 79) > 0, c.rings) << c.at_ms << " " << c.onset;
  }
}

TEST_F(Poem, TideBellRingsSpreadFromTheSeaRowItRangAt) {
  Frames f(1500);
  for (int k = 0; k < 1500; k++) f.set(k, 0, k < 1000 ? 255 : 0);  // the sea falls from 20 s
  f.set(900, 1, 255);                                               // bell at 18000 ms
  open(tide_bell_scene, f);
  draw(17000);
  draw(18000);
  EXPECT_EQ(tide_bell.bell_row, 60);
  EXPECT_EQ(tide_bell.bell_ms, 18000);
  EXPECT_EQ(count_in(64, 79), 0);  // radius 0 at the moment it rings: not drawn

  draw(19000);  // age 1000: b = 10, radii 45, 27 and 9
  for (int r : {45, 27, 9}) {
    EXPECT_EQ(pixel(160, 60 - r), 74) << r;
    EXPECT_EQ(pixel(160 - r, 60), 74) << r;
  }
  draw(21000);  // age 3000: b = 2, radii 137, 118, 100; the sea has gone
  EXPECT_EQ(tide_sea_row(&scene->track, 21000), 200);
  EXPECT_EQ(pixel(160 + 100, 60), 66);
  EXPECT_EQ(pixel(160 - 118, 60), 66);
  EXPECT_EQ(pixel(160, 60 + 137), 66);
  draw(21500);  // age 3500: over
  EXPECT_EQ(count_in(1, 255), 0);
}

// Without band data each scene shows its quiet state and goes on.
TEST_F(Poem, WithoutBandDataEachSceneShowsItsQuietState) {
  Frames none(1);
  PoemScene* const all[] = {&metal_sheets_scene, &turning_rings_scene, &tide_bell_scene};
  for (PoemScene* s : all) {
    open(*s, none);
    s->track.frames = nullptr;
    s->track.count = 0;
    for (int32_t t = 0; t < 26000; t += 1000) draw(t, static_cast<uint32_t>(t / 14));
    if (s == &metal_sheets_scene) {
      EXPECT_GT(count_in(19, 26), 0);  // greys and grooves
      EXPECT_GT(count_in(72, 79), 0);  // salt grows on the music time alone
      EXPECT_EQ(count_in(32, 63), 0);  // nothing struck
    } else {
      EXPECT_EQ(count_in(1, 255), 0) << s->script->scene;
    }
  }
}

}  // namespace
