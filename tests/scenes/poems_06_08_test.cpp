#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "fx/fixed.h"
#include "fx/picture.h"
#include "fx/random.h"
#include "platform/headless/headless.h"
#include "scenes/poems_06_08.h"
#include "tests/scenes/poem_fixture.h"
#include "video/display.h"
#include "video/framebuffer.h"

namespace {

class Poem : public PoemTest {
 protected:
  // As after a failed allocation of the work or trail buffer.
  void drop_work_buffer() {
    picture_free(scene->work);
    scene->work = nullptr;
  }
  int count(int lo, int hi) { return count_in(lo, hi); }
};

// Scene 6 ---------------------------------------------------------------------------------

struct SliceCase {
  int bands;   // all eight bands
  int onset;
  int colour;  // of rows 24..175 in columns 318 and 319
};

TEST(TapeSlice, LevelsAndOnsets) {
  const SliceCase cases[] = {
      {145, 0, 0},    {146, 0, 0},     {149, 0, 17},    {200, 0, 31},   {255, 0, 47},
      {255, 90, 47},  {0, 90, 0},      {0, 91, 58},     {255, 91, 58},  {0, 255, 63},
      {200, 128, 59},
  };
  std::vector<uint8_t> work(SCREEN_BYTES, 0);
  for (const SliceCase& c : cases) {
    Frames f(1);
    f.bands(0, c.bands).set(0, BAND_ONSET, c.onset);
    tape_slice(&f.v[0], work.data());
    for (int y = 0; y < SCREEN_H; y++) {
      const int want = y >= 24 && y <= 175 ? c.colour : 0;
      ASSERT_EQ(work[y * SCREEN_W + 318], want) << c.bands << "/" << c.onset << " row " << y;
      ASSERT_EQ(work[y * SCREEN_W + 319], want) << c.bands << "/" << c.onset << " row " << y;
    }
  }
}

TEST(TapeSlice, LowestBandAtTheBottomHighestAtTheTop) {
  std::vector<uint8_t> work(SCREEN_BYTES, 0);
  Frames f(2);
  f.set(0, BAND_FIRST, 255);
  f.set(1, BAND_FIRST + 7, 255);
  tape_slice(&f.v[0], work.data());
  EXPECT_EQ(work[175 * SCREEN_W + 319], 47);
  EXPECT_EQ(work[24 * SCREEN_W + 319], 0);
  tape_slice(&f.v[1], work.data());
  EXPECT_EQ(work[175 * SCREEN_W + 319], 0);
  EXPECT_EQ(work[24 * SCREEN_W + 319], 47);
  // The first slice has moved two pixels to the left.
  EXPECT_EQ(work[175 * SCREEN_W + 317], 47);
  EXPECT_EQ(work[175 * SCREEN_W + 316], 47);
  EXPECT_EQ(work[175 * SCREEN_W + 315], 0);
}

TEST(TapeSlice, EveryRowMovesTwoPixelsLeft) {
  std::vector<uint8_t> work(SCREEN_BYTES);
  for (int i = 0; i < SCREEN_BYTES; i++) work[i] = static_cast<uint8_t>(i % 251 + 1);
  const std::vector<uint8_t> before = work;
  Frames f(1);
  tape_slice(&f.v[0], work.data());
  for (int y = 0; y < SCREEN_H; y++) {
    for (int x = 0; x < 318; x++) {
      ASSERT_EQ(work[y * SCREEN_W + x], before[y * SCREEN_W + x + 2]) << x << "," << y;
    }
    // Outside the tape rows the slice keeps what the move left there.
    if (y < 24 || y > 175) {
      ASSERT_EQ(work[y * SCREEN_W + 318], before[y * SCREEN_W + 318]);
      ASSERT_EQ(work[y * SCREEN_W + 319], before[y * SCREEN_W + 319]);
    }
  }
}

TEST_F(Poem, TapeAddsAtMostEightSlicesPerFrame) {
  Frames f(100);
  f.bands(0, 150);                                 // 17
  for (int k = 1; k <= 22; k++) f.bands(k, 255);   // 47: must be skipped
  for (int k = 23; k <= 30; k++) f.bands(k, 200);  // 31
  open(running_tape_scene, f);
  ASSERT_NE(running_tape_scene.work, nullptr);
  EXPECT_EQ(running_tape.last_row, -1);

  draw(0);  // the first frame adds exactly the slice of frame 0
  EXPECT_EQ(running_tape.last_row, 0);
  EXPECT_EQ(pixel(319, 100), 17);
  EXPECT_EQ(pixel(317, 100), 0);

  draw(30 * 20);  // 30 band frames later: only frames 23..30, 16 pixels
  EXPECT_EQ(running_tape.last_row, 30);
  for (int x = 304; x < 320; x++) EXPECT_EQ(pixel(x, 100), 31) << x;
  EXPECT_EQ(pixel(303, 100), 17);
  EXPECT_EQ(pixel(302, 100), 17);
  EXPECT_EQ(pixel(301, 100), 0);
  EXPECT_EQ(count(47, 47), 0);

  // Music time falling back (the WAV has ended) adds nothing until it passes again.
  std::vector<uint8_t> before(frame_pixels, frame_pixels + SCREEN_BYTES);
  draw(15 * 20);
  EXPECT_EQ(std::vector<uint8_t>(frame_pixels, frame_pixels + SCREEN_BYTES), before);
  draw(31 * 20);
  EXPECT_EQ(running_tape.last_row, 31);
  EXPECT_EQ(pixel(303, 100), 31);  // one slice further
}

TEST_F(Poem, TapeRunsOutLeftwardsAfterTheData) {
  Frames f(10);
  for (int k = 0; k < 10; k++) f.bands(k, 255);
  open(running_tape_scene, f);
  for (int row = 0; row < 10; row++) draw(row * 20);
  EXPECT_EQ(count(47, 47), 10 * 2 * 152);
  for (int row = 10; row <= 170; row += 8) draw(row * 20);
  EXPECT_EQ(count(1, 255), 0);  // 160 slices later the screen is empty
}

TEST_F(Poem, TapeWithoutWorkBufferShowsBlack) {
  Frames f(10);
  f.bands(0, 255).set(1, BAND_ONSET, 255);
  open(running_tape_scene, f);
  drop_work_buffer();
  framebuffer_clear(9);
  draw(0);
  draw(20);
  EXPECT_EQ(count(1, 255), 0);
}

// Scene 7 ---------------------------------------------------------------------------------

TEST(PenFade, OneStepDownGoneBelowSixteen) {
  const int cases[][2] = {{0, 0}, {1, 0}, {15, 0}, {16, 0}, {17, 16}, {63, 62}, {255, 254}};
  std::vector<uint8_t> work(SCREEN_BYTES, 0);
  // Each value alone in its group of four and next to other values, at both ends of the buffer.
  const int at[] = {0, 3, 4, 5, 6, 7, 31999, SCREEN_BYTES - 1};
  for (const auto& c : cases) {
    for (int i : at) work[i] = static_cast<uint8_t>(c[0]);
    pen_fade(work.data());
    for (int i : at) ASSERT_EQ(work[i], c[1]) << c[0] << " at " << i;
    ASSERT_EQ(count_values(work.data(), 1, 255), c[1] == 0 ? 0 : 8);
  }
}

TEST(PenFade, AStrokeVanishesOnThe48thFade) {
  std::vector<uint8_t> work(SCREEN_BYTES, 0);
  pen_stroke(work.data(), 10, 10, 200, 150, 63);
  const int lit = count_values(work.data(), 63, 63);
  ASSERT_GT(lit, 0);
  for (int k = 1; k <= 47; k++) {
    pen_fade(work.data());
    ASSERT_EQ(count_values(work.data(), 63 - k, 63 - k), lit) << k;
  }
  EXPECT_EQ(count_values(work.data(), 16, 16), lit);
  pen_fade(work.data());
  EXPECT_EQ(count_values(work.data(), 1, 255), 0);
}

struct StrokeCase {
  int x0, y0, x1, y1;
  std::vector<std::pair<int, int>> points;  // each lights itself, its right and lower neighbour
};

TEST(PenStroke, PointsTruncatedTowardsZeroAndKeptOffTheLastColumnAndRow) {
  const StrokeCase cases[] = {
      {10, 10, 10, 10, {{10, 10}}},
      {0, 0, 3, 0, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
      // dy / n = -1/2: truncation gives 10, 10, 9, 9, 8, 8, 7 (flooring would give 9 first).
      {10, 10, 4, 7, {{10, 10}, {9, 10}, {8, 9}, {7, 9}, {6, 8}, {5, 8}, {4, 7}}},
      {319, 50, 319, 52, {}},
      {100, 199, 102, 199, {}},
      {316, 198, 320, 198, {{316, 198}, {317, 198}, {318, 198}}},
      {-2, -1, 1, 2, {{0, 1}, {1, 2}}},
      {318, 198, 318, 198, {{318, 198}}},
  };
  for (const StrokeCase& c : cases) {
    std::vector<uint8_t> work(SCREEN_BYTES, 0), want(SCREEN_BYTES, 0);
    for (const auto& p : c.points) {
      const int i = p.second * SCREEN_W + p.first;
      want[i] = want[i + 1] = want[i + SCREEN_W] = 63;
    }
    pen_stroke(work.data(), c.x0, c.y0, c.x1, c.y1, 63);
    EXPECT_EQ(work, want) << c.x0 << "," << c.y0 << " to " << c.x1 << "," << c.y1;
  }
}

TEST_F(Poem, PenFirstLoudFrameOnlyPlacesThePen) {
  Frames f(200);
  for (int k = 0; k < 200; k++) f.set(k, BAND_LEVEL, 255);
  f.set(50, BAND_LEVEL, 90);
  open(fading_pen_scene, f);
  EXPECT_EQ(fading_pen.pen_down, 0);
  EXPECT_EQ(fading_pen.previous_x, 160);
  EXPECT_EQ(fading_pen.previous_y, 100);

  draw(0);
  EXPECT_EQ(fading_pen.pen_down, 1);
  EXPECT_EQ(count(1, 255), 0);
  draw(300);
  EXPECT_GT(count(63, 63), 0);
  EXPECT_EQ(count(1, 62), 0);

  draw(1000);  // level 90: the pen lifts
  EXPECT_EQ(fading_pen.pen_down, 0);
  EXPECT_EQ(count(63, 63), 0);
  const int old = count(62, 62);
  EXPECT_GT(old, 0);
  draw(1500);  // loud again: placed, not joined to the old point
  EXPECT_EQ(fading_pen.pen_down, 1);
  EXPECT_EQ(count(63, 63), 0);
  EXPECT_EQ(count(61, 61), old);
  EXPECT_EQ(count(1, 255), old);
}

struct PenCase {
  int level, bright;
  int32_t t;
  int x, y;
};

TEST_F(Poem, PenPositionFromLevelTimeAndThirdValue) {
  const PenCase cases[] = {
      {255, 0, 0, 60, 100},       // r = 80: 40 right of the centre (20, 100)
      {255, 0, 768, 20, 180},     // a quarter turn: 80 down
      {255, 0, 1536, -20, 100},   // half a turn: 40 left
      {255, 0, 2304, 20, 20},     // 80 up
      {255, 0, 3072, 60, 100},    // one turn in 3.072 s
      {255, 255, 0, 340, 100},    // centre at 300
      {255, 128, 768, 160, 180},  // 128 x 280 / 255 + 20 = 160
      {91, 0, 0, 20, 100},        // r = 0
      {173, 0, 768, 20, 140},     // r = 83 x 80 / 165 = 40
      {173, 0, 0, 40, 100},
  };
  for (const PenCase& c : cases) {
    Frames f(200);
    const int frame = c.t / 20;
    f.set(frame, BAND_LEVEL, c.level).set(frame, BAND_BRIGHT, c.bright);
    open(fading_pen_scene, f);
    draw(c.t);
    EXPECT_EQ(fading_pen.previous_x, c.x) << c.level << " " << c.bright << " " << c.t;
    EXPECT_EQ(fading_pen.previous_y, c.y) << c.level << " " << c.bright << " " << c.t;
    poem_scene_teardown(fading_pen_scene);
    scene = nullptr;
  }
}

TEST_F(Poem, PenSilenceDrawsNothingAndOldStrokesFadeAway) {
  Frames f(2000);
  for (int k = 0; k < 50; k++) f.set(k, BAND_LEVEL, 200).set(k, BAND_BRIGHT, 100);
  open(fading_pen_scene, f);
  for (int32_t t = 0; t < 1000; t += 40) draw(t);
  EXPECT_GT(count(16, 63), 0);
  int frames = 0;
  for (int32_t t = 1000; count(1, 255) != 0; t += 40) {
    draw(t);
    frames++;
    ASSERT_LE(frames, 48);
    EXPECT_EQ(count(63, 63), 0);
  }
  EXPECT_EQ(frames, 48);  // the last stroke, drawn at 63, vanishes on the 48th fade
}

TEST_F(Poem, PenWithoutWorkBufferShowsBlack) {
  Frames f(100);
  for (int k = 0; k < 100; k++) f.set(k, BAND_LEVEL, 255);
  open(fading_pen_scene, f);
  drop_work_buffer();
  framebuffer_clear(9);
  for (int32_t t = 0; t < 400; t += 40) draw(t);
  EXPECT_EQ(count(1, 255), 0);
}

// Scene 8 ---------------------------------------------------------------------------------

// The drop a test follows sits in entry 0 and stays far above the screen, so the rain of the
// zero frame takes other entries and nothing leaves the pane.
struct FallCase {
  int size;
  int32_t acceleration;  // 16.16 per tick squared
  int32_t limit;         // 16.16 per tick
};

TEST_F(Poem, RainDropsAccelerateToTheirLimit) {
  const FallCase cases[] = {{2, 145, 43690}, {3, 218, 65536}, {4, 291, 87381}, {13, 946, 283989}};
  for (const FallCase& c : cases) {
    Frames f(1);
    open(rain_window_scene, f);
    rain_new_drop(100, -5000, c.size, 0);
    RainDrop& d = rain_window.drops[0];
    draw(0, 10);  // first frame: dt 0
    EXPECT_EQ(d.speed, 0);
    EXPECT_EQ(d.y, -5000 * 65536);
    draw(0, 11);  // one tick
    EXPECT_EQ(d.speed, c.acceleration) << c.size;
    EXPECT_EQ(d.y, -5000 * 65536 + c.acceleration) << c.size;
    draw(0, 13);  // two ticks
    EXPECT_EQ(d.speed, 3 * c.acceleration) << c.size;
    EXPECT_EQ(d.y, -5000 * 65536 + 7 * c.acceleration) << c.size;
    uint32_t tick = 13;
    while (d.speed < c.limit) {
      tick += 2;
      draw(0, tick);
      ASSERT_LE(d.speed, c.limit);
      ASSERT_LT(tick, 1000u);
    }
    const int32_t y = d.y;
    draw(0, tick + 2);
    EXPECT_EQ(d.speed, c.limit) << c.size;
    EXPECT_EQ(d.y, y + 2 * c.limit) << c.size;
    EXPECT_EQ(d.active, 1);
    poem_scene_teardown(rain_window_scene);
    scene = nullptr;
  }
}

TEST_F(Poem, RainDropJittersAQuarterPixelAndLeavesBelowThePane) {
  Frames f(1);
  open(rain_window_scene, f);
  rain_new_drop(100, 150, 2, 0);
  RainDrop& d = rain_window.drops[0];
  draw(0, 10);
  for (uint32_t tick = 12; d.active; tick += 2) {
    const int32_t x = d.x;
    const int32_t y = d.y;
    draw(0, tick);
    if (!d.active) {
      EXPECT_GT((d.y >> 16) - 2, 200);
      EXPECT_LE((y >> 16) - 2, 200);
      break;
    }
    const int32_t step = d.x - x;
    EXPECT_TRUE(step == -16384 || step == 0 || step == 16384) << step;
    ASSERT_LT(tick, 2000u);
  }
}

TEST_F(Poem, RainLargeDropOnceFrom20300ms) {
  Frames f(1);
  open(rain_window_scene, f);
  auto large_drops = [&] {
    int n = 0;
    for (const RainDrop& d : rain_window.drops) {
      if (d.active && d.size == 13) {
        n++;
        EXPECT_EQ(d.x, 150 * 65536);
        EXPECT_EQ(d.y, 10 * 65536);
      }
    }
    return n;
  };
  draw(20299, 10);
  EXPECT_EQ(large_drops(), 0);
  EXPECT_EQ(rain_window_scene.flags & RAIN_LARGE_DROP_MADE, 0u);
  draw(20300, 12);
  EXPECT_EQ(large_drops(), 1);
  EXPECT_NE(rain_window_scene.flags & RAIN_LARGE_DROP_MADE, 0u);
  draw(20340, 14);
  draw(25000, 16);
  EXPECT_EQ(large_drops(), 1);
  // Made with wait 25 on the frame at 20300 and waiting from that frame on, two ticks a frame.
  for (const RainDrop& d : rain_window.drops) {
    if (d.active && d.size == 13) {
      EXPECT_EQ(d.wait, 25 - 3 * 2);
    }
  }
  // A replay of the scene makes it again.
  poem_scene_teardown(rain_window_scene);
  open(rain_window_scene, f);
  draw(26000, 10);
  EXPECT_EQ(large_drops(), 1);
}

// The generator replayed beside the scene: a drop is made when the first draw is below
// treble / 2 + 10, its values drawn as wait, size, y, x.
TEST_F(Poem, RainDrawsWaitSizeYXInThisOrder) {
  const int trebles[][2] = {{0, 10}, {255, 10 + 255 / 2}, {140, 10 + 85 / 2}};
  for (const auto& tr : trebles) {
    Frames f(2000);
    for (int k = 0; k < 2000; k++) {
      for (int b = 8; b <= 10; b++) f.set(k, b, tr[0]);
    }
    open(rain_window_scene, f);
    RandomState mirror;
    rng_seed(mirror, 2807);
    uint32_t tick = 10;
    int made = 0;
    // Stops before a drop starts to run: its jitter would draw from the stream too.
    auto one_runs_soon = [&] {
      for (int i = 0; i < made; i++) {
        if (rain_window.drops[i].wait <= 4) return true;
      }
      return false;
    };
    for (int frame = 0; frame < 300 && made < 3 && !one_runs_soon(); frame++, tick += 2) {
      draw(frame * 40, tick);
      if (static_cast<int>(rng_below(mirror, 256)) >= tr[1]) {
        ASSERT_EQ(rain_window.drops[made].active, 0);
        continue;
      }
      const int wait = static_cast<int>(rng_below(mirror, 200)) + 20;
      const int size = static_cast<int>(rng_below(mirror, 3)) + 2;
      const int y = static_cast<int>(rng_below(mirror, 170));
      const int x = static_cast<int>(rng_below(mirror, 320));
      const RainDrop& d = rain_window.drops[made];
      ASSERT_EQ(d.active, 1);
      EXPECT_EQ(d.size, size);
      EXPECT_EQ(d.x, x * 65536);
      EXPECT_EQ(d.y, y * 65536);
      EXPECT_EQ(d.wait, wait - (frame == 0 ? 0 : 2));  // waits from its own frame on
      made++;
    }
    EXPECT_GT(made, 0) << tr[0];
    EXPECT_EQ(std::memcmp(&mirror, &rain_window.random, sizeof mirror), 0) << tr[0];
    poem_scene_teardown(rain_window_scene);
    scene = nullptr;
  }
}

TEST_F(Poem, RainFullPaneStillDrawsTheNewDropsValues) {
  Frames f(1);
  open(rain_window_scene, f);
  for (int i = 0; i < RAIN_DROPS; i++) rain_new_drop(i * 3, 50, 2, 100000);
  RandomState mirror;
  rng_seed(mirror, 2807);
  int made = 0;
  for (uint32_t tick = 10; made < 2; tick += 2) {
    draw(0, tick);
    if (rng_below(mirror, 256) < 10) {
      for (uint32_t n : {200u, 3u, 170u, 320u}) rng_below(mirror, n);
      made++;
    }
    ASSERT_EQ(std::memcmp(&mirror, &rain_window.random, sizeof mirror), 0) << tick;
    ASSERT_LT(tick, 5000u);
  }
  for (int i = 0; i < RAIN_DROPS; i++) EXPECT_EQ(rain_window.drops[i].x, i * 3 * 65536);
}

// Takes every free drop with one that waits for ever above the screen: no rain falls.
void fill_pane() {
  for (int i = 0; i < RAIN_DROPS; i++) rain_new_drop(0, -1000, 2, 1000000);
}

struct GlowCase {
  int band3;
  int x0, y0, x1, y1;  // outer rectangle
  int outer, inner;    // colours of rectangles 0 and 5
};

TEST_F(Poem, RainGlowSwellsWithTheBass) {
  const GlowCase cases[] = {
      {0, 154, 27, 256, 113, 17, 32},    // bass 0
      {80, 154, 27, 256, 113, 17, 32},   // bass 0
      {240, 136, 15, 274, 125, 19, 40},  // bass 255: b14 18, b20 12, g 9
      {160, 145, 21, 265, 119, 18, 36},  // bass 127: b14 9, b20 6, g 4
  };
  for (const GlowCase& c : cases) {
    Frames f(1);
    f.set(0, BAND_FIRST, c.band3);
    open(rain_window_scene, f);
    fill_pane();
    draw(0, 10);
    EXPECT_EQ(pixel(c.x0, c.y0), c.outer) << c.band3;
    EXPECT_EQ(pixel(c.x1, c.y1), c.outer) << c.band3;
    EXPECT_EQ(pixel(c.x0 - 1, c.y0), 0) << c.band3;
    EXPECT_EQ(pixel(c.x1, c.y1 + 1), 0) << c.band3;
    EXPECT_EQ(pixel(205, 70), c.inner) << c.band3;
    poem_scene_teardown(rain_window_scene);
    scene = nullptr;
  }
}

TEST_F(Poem, RainWaitingDropsLeaveNoTrailRunningOnesDo) {
  Frames f(1);
  open(rain_window_scene, f);
  rain_new_drop(40, 60, 4, 1000);  // waits
  rain_new_drop(100, 60, 4, 0);    // runs
  fill_pane();
  draw(0, 10);
  uint8_t* trail = rain_window_scene.work;
  ASSERT_NE(trail, nullptr);
  // The drops: a disc of radius size in 89, the highlight in 95.
  EXPECT_EQ(pixel(40, 60 + 4), 89);
  EXPECT_EQ(pixel(40 - 1, 60 - 1), 95);
  for (int y = 50; y < 70; y++) {
    for (int x = 30; x < 50; x++) ASSERT_EQ(trail[y * SCREEN_W + x], 0) << x << "," << y;
  }
  // The running drop wets columns xi - 2..xi + 2 over rows yi - 4..yi.
  const RainDrop& d = rain_window.drops[1];
  const int xi = d.x >> 16, yi = d.y >> 16;
  for (int y = yi - 4; y <= yi; y++) {
    for (int x = xi - 2; x <= xi + 2; x++) EXPECT_EQ(trail[y * SCREEN_W + x], 79);
  }
  EXPECT_EQ(trail[yi * SCREEN_W + xi + 3], 0);
  EXPECT_EQ(trail[(yi + 1) * SCREEN_W + xi], 0);
  EXPECT_EQ(count_values(trail, 1, 255), 25);
  // Beside the disc the trail shows through onto the picture.
  EXPECT_EQ(pixel(xi - 2, yi - 4), 79);
  EXPECT_EQ(pixel(xi + 2, yi - 4), 79);
  EXPECT_EQ(pixel(xi, yi - 4), 89);
}

TEST_F(Poem, RainTrailsDryEveryThirdFrameAndVanishBelow49) {
  Frames f(1);
  open(rain_window_scene, f);
  uint8_t* trail = rain_window_scene.work;
  ASSERT_NE(trail, nullptr);
  trail[10] = 79;
  trail[11] = 50;
  trail[12] = 49;
  trail[13] = 1;
  fill_pane();
  draw(0, 10);
  draw(0, 12);
  EXPECT_EQ(trail[10], 79);
  EXPECT_EQ(pixel(10, 0), 79);  // copied onto the picture
  draw(0, 14);                  // the third drawn frame
  EXPECT_EQ(trail[10], 78);
  EXPECT_EQ(trail[11], 49);
  EXPECT_EQ(trail[12], 0);
  EXPECT_EQ(trail[13], 0);
  EXPECT_EQ(pixel(12, 0), 0);
  int frames = 3;
  while (trail[10] != 0) {
    draw(0, 10 + 2 * static_cast<uint32_t>(frames));
    frames++;
    ASSERT_LT(frames, 200);
  }
  EXPECT_EQ(frames, 3 * 31);  // 79 down to 49 in 30 steps, then gone
}

TEST_F(Poem, RainWithoutTrailBufferDropsStillFall) {
  Frames f(1);
  open(rain_window_scene, f);
  drop_work_buffer();
  rain_new_drop(100, 20, 3, 0);
  const RainDrop& d = rain_window.drops[0];
  for (uint32_t tick = 10; tick < 210; tick += 2) draw(0, tick);
  EXPECT_GT(d.y >> 16, 40);
  EXPECT_EQ(d.active, 1);
  EXPECT_EQ(count(79, 79), 0);
  EXPECT_EQ(count(49, 79), 0);
  EXPECT_GT(count(89, 89), 0);
  EXPECT_EQ(rain_window.frame_counter, 0);
}

// Without band data (a missing or rejected block) every lookup is the zero frame: each
// scene shows its quiet picture and goes on.
TEST_F(Poem, WithoutBandDataEachSceneShowsItsQuietPicture) {
  Frames none(1);
  PoemScene* const all[] = {&running_tape_scene, &fading_pen_scene, &rain_window_scene};
  for (PoemScene* s : all) {
    open(*s, none);
    s->track.frames = nullptr;
    s->track.count = 0;
    for (int32_t t = 0; t < 26000; t += 40) draw(t, static_cast<uint32_t>(t / 14));
    if (s == &rain_window_scene) {
      EXPECT_GT(count(32, 32), 0);  // the unlit glow
      EXPECT_GT(count(17, 17), 0);
      EXPECT_GT(count(89, 95), 0);  // the rain of the zero frame, 10 in 256
    } else {
      EXPECT_EQ(count(1, 255), 0) << s->script->scene;
    }
    poem_scene_teardown(*s);
    scene = nullptr;
  }
}

}  // namespace
