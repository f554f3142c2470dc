// Poem scenes 15 to 17 on band frames made in the test: the picture routine is called directly,
// before the mosaic rewrites it.
#include "scenes/poems_15_17.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "fx/fixed.h"
#include "fx/random.h"
#include "tests/scenes/poem_fixture.h"

namespace {

// The band frame that covers music time ms.
int at(int32_t ms) { return ms / 20; }

class Poem : public PoemTest {
 protected:
  // Lit rows of column x, top to bottom.
  std::vector<int> lit_rows(int x) {
    std::vector<int> rows;
    for (int y = 0; y < SCREEN_H; y++) {
      if (pixel(x, y) != 0) rows.push_back(y);
    }
    return rows;
  }
};

// Scene 15 --------------------------------------------------------------------------------

// The outline of frame k at level 105: one pixel, index 17, no sway.
bool thin_outline_drawn(int k) {
  const int left = 14 + 22 * k, top = 14 + 13 * k, right = 306 - 22 * k, bottom = 186 - 13 * k;
  return pixel(left, top) == 17 && pixel(right, bottom) == 17 &&
         pixel(left, (top + bottom) / 2) == 17 && pixel((left + right) / 2, top) == 17;
}

TEST_F(Poem, EchoOuterFramesStayDarkInTheFirst2280ms) {
  Frames f(1000);
  f.all(BAND_LEVEL, 105);
  open(echo_frames_scene, f);
  const struct {
    int32_t t;
    int first_drawn;  // frames first_drawn..6 read music times from 0 on
  } cases[] = {{0, 6}, {379, 6}, {380, 5}, {1900, 1}, {2279, 1}, {2280, 0}, {9000, 0}};
  for (const auto& c : cases) {
    draw(c.t);
    for (int k = 0; k < 7; k++)
      EXPECT_EQ(thin_outline_drawn(k), k >= c.first_drawn) << c.t << " frame " << k;
    EXPECT_EQ(count_in(18, 255), 0) << c.t;
  }
}

TEST_F(Poem, EchoLevelsAndTheInnermostRectangle) {
  // Only the frame that the innermost rectangle reads at 1792 ms is loud: there the phase is
  // 1792 / 7 = 256, a quarter turn, the sway its largest.
  const int32_t t = 1792;
  Frames f(1000);
  open(echo_frames_scene, f);

  f.set(at(t), BAND_LEVEL, 104);  // m = 0
  draw(t);
  EXPECT_EQ(count_in(1, 255), 0);

  f.set(at(t), BAND_LEVEL, 105);  // m = 1: one pixel, index 17, unswayed, exactly the rectangle
  draw(t);
  EXPECT_EQ(count_in(17, 17), 2 * (29 + 17) - 4);
  EXPECT_EQ(count_in(1, 16) + count_in(18, 255), 0);
  for (int x = 146; x <= 174; x++) {
    EXPECT_EQ(pixel(x, 92), 17) << x;
    EXPECT_EQ(pixel(x, 108), 17) << x;
  }
  for (int y = 92; y <= 108; y++) {
    EXPECT_EQ(pixel(146, y), 17) << y;
    EXPECT_EQ(pixel(174, y), 17) << y;
  }
  EXPECT_EQ(pixel(147, 100), 0);
  EXPECT_EQ(pixel(145, 100), 0);

  f.set(at(t), BAND_LEVEL, 255);  // m = 31: four pixels thick in 47, 5 to the right
  draw(t);
  EXPECT_EQ(count_in(1, 46) + count_in(48, 255), 0);
  const std::vector<int> columns = {150, 151, 154, 155, 175, 176, 179, 180};
  const std::vector<int> expected = {0, 47, 47, 0, 0, 47, 47, 0};
  for (size_t i = 0; i < columns.size(); i++)
    EXPECT_EQ(pixel(columns[i], 100), expected[i]) << columns[i];
  for (int y = 91; y <= 97; y++) EXPECT_EQ(pixel(165, y), y >= 92 && y <= 95 ? 47 : 0) << y;
  for (int y = 103; y <= 109; y++) EXPECT_EQ(pixel(165, y), y >= 105 && y <= 108 ? 47 : 0) << y;
}

TEST_F(Poem, EchoSwayFollowsThePhase) {
  Frames f(1000);
  open(echo_frames_scene, f);
  const struct {
    int32_t t;  // the innermost frame's phase is t / 7
    int off;
  } cases[] = {{0, 0}, {1792, 5}, {3584, 0}, {5376, -5}, {5381, -5}, {896, 3}};
  for (const auto& c : cases) {
    f.set(at(c.t), BAND_LEVEL, 255);
    draw(c.t);
    // The left edge of the outline: the first lit column on row 100.
    int left = -1;
    for (int x = 0; x < SCREEN_W && left < 0; x++) {
      if (pixel(x, 100) != 0) left = x;
    }
    EXPECT_EQ(left, 146 + c.off) << c.t;
    f.set(at(c.t), BAND_LEVEL, 0);
  }
}

// Scene 16 --------------------------------------------------------------------------------

// An onset of the given strength in the band frame that covers music time t.
void onset(Frames& f, int32_t t, int strength) { f.set(at(t), BAND_ONSET, strength); }

TEST_F(Poem, GlassCracksOneDrawPerCrackThenTwoPerPoint) {
  Frames f(10);
  open(glass_scene, f);
  RandomState r;
  rng_seed(r, 1414);
  for (int c = 0; c < GLASS_CRACKS; c++) {
    int a = c * 1024 / 14 + static_cast<int>(rng_below(r, 50));
    int radius = 0;
    EXPECT_EQ(glass.cracks[c][0].x, 160);
    EXPECT_EQ(glass.cracks[c][0].y, 100);
    for (int k = 1; k < GLASS_CRACK_POINTS; k++) {
      radius += static_cast<int>(rng_below(r, 26)) + 12;
      a += static_cast<int>(rng_below(r, 90)) - 45;
      const uint32_t i = static_cast<uint32_t>(a) & 1023;
      EXPECT_EQ(glass.cracks[c][k].x, 160 + ((radius * SineTable[i]) >> 16)) << c << "," << k;
      EXPECT_EQ(glass.cracks[c][k].y, 100 - ((radius * SineTable[i + 256]) >> 16)) << c << "," << k;
    }
  }
  // Crack 0 starts within 50 of straight up, crack 7 within 50 of straight down.
  EXPECT_LT(glass.cracks[0][1].y, 100 - 11);
  EXPECT_GT(glass.cracks[7][1].y, 100 + 11);
  EXPECT_EQ(glass.break_ms, GLASS_NEVER);
  EXPECT_EQ(glass.beep_ms, GLASS_NEVER);
  EXPECT_EQ(glass.loudest_treble, 0);
  EXPECT_EQ(glass.previous_ms, -1);
}

TEST_F(Poem, GlassBreaksOnlyAfter15sOnceTheTrebleHasPassed200) {
  const struct {
    int treble;  // in every frame
    int32_t t;   // time of the onset
    int strength;
    bool breaks;
    bool beeps;
  } cases[] = {
      {200, 20000, 255, false, true},  // never passes 200: never breaks, always beeps
      {201, 20000, 61, true, false},  {201, 20000, 60, false, false},  // onsets of 60 do nothing
      {255, 10000, 255, false, true},  // before 15 s: a beep even with the treble past 200
      {255, 15000, 255, false, true}, {255, 15020, 255, true, false},
      // After the loud runs above, a quiet one: each run hears its own treble only.
      {200, 20000, 255, false, true},
  };
  for (const auto& c : cases) {
    Frames f(1500);
    for (int k = 0; k < 1500; k++) f.treble(k, c.treble);
    onset(f, c.t, c.strength);
    open(glass_scene, f);
    draw(c.t - 20);
    draw(c.t);
    EXPECT_EQ(glass.loudest_treble, c.treble);
    EXPECT_EQ(glass.break_ms, c.breaks ? c.t : GLASS_NEVER) << c.treble << " " << c.t;
    EXPECT_EQ(glass.beep_ms, c.beeps ? c.t : GLASS_NEVER) << c.treble << " " << c.t;
    poem_scene_teardown(glass_scene);
    scene = nullptr;
  }
}

TEST_F(Poem, GlassLoudestTrebleIsRemembered) {
  Frames f(1500);
  f.treble(at(1000), 230);  // once, early on
  onset(f, 16000, 100);
  open(glass_scene, f);
  draw(1000);
  draw(15980);
  EXPECT_EQ(glass.loudest_treble, 230);
  draw(16000);
  EXPECT_EQ(glass.break_ms, 16000);
}

TEST_F(Poem, GlassNeverBreakingBeepsOnEveryOnset) {
  Frames f(1300);
  for (int k = 0; k < 1300; k++) f.treble(k, 200);
  for (int32_t t = 1000; t < 26000; t += 1000) onset(f, t, 61 + t / 1000 % 100);
  open(glass_scene, f);
  for (int32_t t = 0; t < 26000; t += 40) {
    draw(t);
    if (t % 1000 == 0 && t > 0) {
      EXPECT_EQ(glass.beep_ms, t);
    }
    ASSERT_EQ(glass.break_ms, GLASS_NEVER) << t;
  }
}

TEST_F(Poem, GlassBeepLasts140ms) {
  Frames f(100);
  onset(f, 1000, 61);
  open(glass_scene, f);
  draw(980);
  draw(1000);
  ASSERT_EQ(glass.beep_ms, 1000);
  const struct {
    int age;
    int colour;  // 0: no square
  } cases[] = {{0, 63}, {10, 61}, {70, 55}, {130, 49}, {131, 0}, {139, 0}, {140, 0}, {500, 0}};
  for (const auto& c : cases) {
    draw(1000 + c.age);
    if (c.colour == 0) {
      EXPECT_EQ(count_in(1, 255), 0) << c.age;
    } else {
      EXPECT_EQ(count_in(c.colour, c.colour), 21 * 21) << c.age;
      EXPECT_EQ(pixel(150, 90), c.colour);
      EXPECT_EQ(pixel(170, 110), c.colour);
    }
  }
}

TEST_F(Poem, GlassGlowNarrowsAndBrightensTowardsTheMiddle) {
  Frames f(200);
  open(glass_scene, f);
  const struct {
    int treble;
    int row;
    int colour;
  } cases[] = {
      {120, 100, 0},  {121, 100, 0},                                 // g = 0
      {122, 100, 30}, {122, 99, 17},  {122, 101, 17}, {122, 98, 0},  // g = 1
      {255, 0, 19},   {255, 199, 19},  // k = 1, h = 100: the whole screen
      {255, 75, 43},  {255, 87, 43},  {255, 88, 47},  {255, 112, 47}, {255, 113, 43},
  };
  for (const auto& c : cases) {
    f.treble(at(2000), c.treble);
    draw(2000);
    for (int x : {0, 160, 319})
      EXPECT_EQ(pixel(x, c.row), c.colour) << c.treble << " row " << c.row;
  }
}

TEST_F(Poem, GlassAfterTheBreakOnlyCracksSettlingAtIndex70) {
  Frames f(1300);
  for (int k = 0; k < 1300; k++) f.treble(k, 255);
  for (int32_t t = 16000; t < 26000; t += 500) onset(f, t, 255);
  open(glass_scene, f);
  draw(15980);
  draw(16000);
  ASSERT_EQ(glass.break_ms, 16000);
  const int beep = glass.beep_ms;
  const struct {
    int age;
    int colour;
  } cases[] = {{0, 95}, {2250, 79}, {3483, 71}, {3484, 70}, {4499, 70}, {4500, 70}, {9980, 70}};
  int pixels = -1;
  for (const auto& c : cases) {
    draw(16000 + c.age);  // treble and onsets go on: no glow, no beep
    EXPECT_EQ(glass.break_ms, 16000);
    EXPECT_EQ(glass.beep_ms, beep);
    const int lit = count_in(1, 255);
    EXPECT_EQ(count_in(c.colour, c.colour), lit) << c.age;
    EXPECT_EQ(pixel(160, 100), c.colour);
    EXPECT_EQ(pixel(161, 100), c.colour);
    if (pixels >= 0) {
      EXPECT_EQ(lit, pixels);
    }
    pixels = lit;
  }
  EXPECT_GT(pixels, 14 * 150);
}

TEST_F(Poem, GlassReplayBreaksTheSameWay) {
  Frames f(1300);
  for (int k = 0; k < 1300; k++) f.treble(k, 255);
  onset(f, 16000, 255);
  std::vector<uint8_t> first;
  for (int run = 0; run < 2; run++) {
    open(glass_scene, f);
    EXPECT_EQ(glass.break_ms, GLASS_NEVER);  // whole again
    for (int32_t t = 0; t <= 20000; t += 40) draw(t);
    EXPECT_EQ(glass.break_ms, 16000);
    std::vector<uint8_t> shown(frame_pixels, frame_pixels + SCREEN_BYTES);
    if (run == 0)
      first = shown;
    else
      EXPECT_TRUE(shown == first);
    poem_scene_teardown(glass_scene);
    scene = nullptr;
  }
}

// Scene 17 --------------------------------------------------------------------------------

TEST_F(Poem, HeldLineQuietShowsADashOnlyAfter3s) {
  Frames f(1000);
  open(held_line_scene, f);
  for (int32_t t : {0, 1000, 3000}) {
    draw(t);
    EXPECT_EQ(count_in(1, 255), 0) << t;
  }
  for (int32_t t : {3001, 3020, 10000}) {
    draw(t);
    EXPECT_EQ(count_in(28, 28), 10) << t;
    EXPECT_EQ(count_in(1, 255), 10) << t;
    for (int x = 158; x <= 162; x++) {
      EXPECT_EQ(pixel(x, 100), 28) << x;
      EXPECT_EQ(pixel(x, 101), 28) << x;
    }
  }
}

TEST_F(Poem, HeldLineLengthFromTheLastHalfSecond) {
  const int32_t t = 5000;
  const struct {
    int back_first, back_last;  // frames t - back for these backs (step 100) are at level 255
    int left, right, colour;
  } cases[] = {
      {0, 400, 10, 310, 47},     // a = 255: x = 10 to 310
      {100, 400, 48, 272, 41},   // a = 204: half = 112, bright = 25
      {400, 400, 158, 162, 28},  // a = 51: half 0, held as the dash
      {500, 500, 158, 162, 28},  // t - 500 is not part of the average
  };
  for (const auto& c : cases) {
    Frames f(1000);
    for (int back = c.back_first; back <= c.back_last; back += 100)
      f.set(at(t - back), BAND_LEVEL, 255);
    open(held_line_scene, f);
    draw(t);
    std::vector<int> cols;
    for (int x = 0; x < SCREEN_W; x++) {
      if (pixel(x, 100) != 0) cols.push_back(x);
    }
    ASSERT_FALSE(cols.empty());
    EXPECT_EQ(cols.front(), c.left) << c.back_first;
    EXPECT_EQ(cols.back(), c.right) << c.back_first;
    EXPECT_EQ(static_cast<int>(cols.size()), c.right - c.left + 1);
    EXPECT_EQ(count_in(c.colour, c.colour), 2 * (c.right - c.left + 1));
    EXPECT_EQ(count_in(1, 255), 2 * (c.right - c.left + 1));
    poem_scene_teardown(held_line_scene);
    scene = nullptr;
  }
}

TEST_F(Poem, HeldLineUndulatesWithTheLowBands) {
  // At 930 ms the first point's sine index is 7 x 10 + 186 = 256: the crest.
  const int32_t t = 930;
  const struct {
    int low;
    int top, bottom;  // lit rows over the whole line
  } cases[] = {{0, 100, 101}, {80, 100, 101}, {99, 100, 101}, {100, 99, 102}, {255, 92, 109}};
  for (const auto& c : cases) {
    Frames f(1000);
    for (int back = 0; back <= 400; back += 100) f.set(at(t - back), BAND_LEVEL, 255);
    for (int b = 3; b <= 5; b++) f.set(at(t), b, c.low);
    open(held_line_scene, f);
    draw(t);
    int top = SCREEN_H, bottom = -1;
    for (int x = 10; x <= 310; x++) {
      const std::vector<int> rows = lit_rows(x);
      ASSERT_FALSE(rows.empty()) << x;
      if (rows.front() < top) top = rows.front();
      if (rows.back() > bottom) bottom = rows.back();
    }
    EXPECT_EQ(top, c.top) << c.low;
    EXPECT_EQ(bottom, c.bottom) << c.low;
    if (c.low == 255) {
      EXPECT_EQ(lit_rows(10).front(), 108);  // the crest points downwards
    }
    poem_scene_teardown(held_line_scene);
    scene = nullptr;
  }
}

TEST_F(Poem, HeldLineUpperLineFromTheFourthBand) {
  const int32_t t = 5000;
  const struct {
    int b;
    int colour;  // 0: no upper line
  } cases[] = {{100, 0}, {110, 0}, {111, 65}, {255, 79}};
  for (const auto& c : cases) {
    Frames f(1000);
    for (int back = 0; back <= 400; back += 100) f.set(at(t - back), BAND_LEVEL, 255);
    f.set(at(t), 6, c.b);
    open(held_line_scene, f);
    draw(t);
    if (c.colour == 0) {
      EXPECT_TRUE(lit_rows(160) == (std::vector<int>{100, 101})) << c.b;
    } else {
      EXPECT_EQ(count_in(c.colour, c.colour), 151) << c.b;  // half / 2 = 75 each side
      EXPECT_EQ(pixel(85, 76), c.colour);
      EXPECT_EQ(pixel(235, 76), c.colour);
      EXPECT_EQ(pixel(84, 76), 0);
      EXPECT_EQ(pixel(236, 76), 0);
    }
    poem_scene_teardown(held_line_scene);
    scene = nullptr;
  }
}

TEST_F(Poem, HeldLineThreeKnocksThenNothing) {
  Frames f(1000);
  onset(f, 1000, 60);  // not above 60
  onset(f, 2000, 61);
  onset(f, 4000, 255);
  onset(f, 6000, 200);
  onset(f, 8000, 255);
  onset(f, 9000, 255);
  open(held_line_scene, f);
  const struct {
    int32_t t;
    int count;
  } cases[] = {{500, 0},  {1500, 0}, {2500, 1}, {4500, 2},
               {6500, 3}, {8500, 3}, {9500, 3}, {15000, 3}};
  for (const auto& c : cases) {
    draw(c.t);
    EXPECT_EQ(held_line.knock_count, c.count) << c.t;
    const int dots[] = {136, 160, 184};
    for (int j = 0; j < 3; j++) {
      EXPECT_EQ(pixel(dots[j], 130), j < c.count ? 63 : 0) << c.t << " dot " << j;
      EXPECT_EQ(pixel(dots[j] + 3, 130), j < c.count ? 63 : 0);
      EXPECT_EQ(pixel(dots[j], 134), 0);
    }
    EXPECT_EQ(count_in(63, 63), c.count * 37) << c.t;  // radius 3: 37 pixels each
  }
  EXPECT_EQ(held_line.knock_x[0], 136);
  EXPECT_EQ(held_line.knock_x[1], 160);
  EXPECT_EQ(held_line.knock_x[2], 184);
}

// Without band data every lookup is the zero frame: scenes 15 and 16 stay black, scene 17
// holds its dash.
TEST_F(Poem, WithoutBandDataEachSceneShowsItsQuietState) {
  Frames none(1);
  for (PoemScene* s : {&echo_frames_scene, &glass_scene, &held_line_scene}) {
    open(*s, none);
    s->track.frames = nullptr;
    s->track.count = 0;
    for (int32_t t = 0; t < 26000; t += 1000) {
      draw(t);
      EXPECT_EQ(count_in(1, 255), s == &held_line_scene && t > 3000 ? 10 : 0)
          << s->script->scene << " " << t;
    }
    poem_scene_teardown(*s);
    scene = nullptr;
  }
}

}  // namespace
