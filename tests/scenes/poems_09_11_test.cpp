// Poem scenes 9 to 11 on band frames built here: each picture routine called directly after
// the show's own setup, before the mosaic rewrites the picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fx/picture.h"
#include "fx/random.h"
#include "platform/headless/headless.h"
#include "scenes/poems_09_11.h"
#include "tests/scenes/poem_fixture.h"
#include "video/display.h"
#include "video/framebuffer.h"

namespace {

// Returns a copy, so a picture kept here stays as it was when later draws overwrite the frame
// buffer.
std::vector<uint8_t> screen() { return std::vector<uint8_t>(frame_pixels, frame_pixels + SCREEN_BYTES); }

using Poem = PoemTest;

// Scene 9 ---------------------------------------------------------------------------------

int active_particles() {
  // The flags are summed rather than tested, which gives a count because an entry in use holds 1.
  int n = 0;
  for (const SnowParticle& p : snowfall.particles) n += p.active;
  return n;
}

// Heights are in sixteenths of a pixel: 320 stands for 20 rows. Evening the ground moves snow
// between columns without changing this sum, so a difference shows what has landed or been lifted.
int ground_total() {
  int n = 0;
  for (int g : snowfall.ground) n += g;
  return n;
}

// Everything still: the next draw at this tick has dt 0, so nothing moves.
void hold_still(uint32_t elapsed) { snowfall.previous_tick = static_cast<int>(elapsed); }

// Overwrites entry k whatever it held. Positions are 16.16 fixed point, and multiplying instead of
// shifting keeps negative pixel positions well defined; the speed is passed through already in
// 16.16.
void place(int k, int x_px, int y_px, int32_t speed, int colour, int size) {
  snowfall.particles[k] = {x_px * 65536, y_px * 65536, speed, colour, size, 1};
}

}  // namespace

// The curve stretches the three bands so that the lowest of them gives 0 and the highest 255. Here
// the lowest is 60 and the range 120, hence the (value - 60) x 255 / 120 in the table.
TEST(SnowLowCurve, ReadsBandsOneToThreeShiftedAndScaled) {
  BandFrame f{};
  f.v[4] = 180;  // band 1
  f.v[5] = 60;   // band 2
  f.v[6] = 120;  // band 3
  f.v[3] = 255;  // band 0 is not read
  struct Case {
    int position, value;
  };
  // Position 1 worked through: b = 341 lies 85 past 256, so band 1 weighs 171 and band 2 weighs
  // 85. (30780 + 5100) / 256 = 140, and 80 x 255 / 120 = 170.
  const Case cases[] = {
      {0, 255},                                   // band 1: (180 - 60) x 255 / 120
      {3, 0},                                     // b = 512: band 2 exactly
      {6, 127},                                   // band 3: 60 x 255 / 120
      {1, ((180 * 171 + 60 * 85) / 256 - 60) * 255 / 120},  // b = 341: between bands 1 and 2
  };
  for (const Case& c : cases) EXPECT_EQ(snow_low_curve(&f, c.position), c.value) << c.position;
}

TEST_F(Poem, SnowSetupDrawsTheGroundInColumnOrder) {
  Frames f(10);
  open(snowfall_scene, f);
  // A second generator with the scene's seed repeats the draws. Heights come out as 160 to 272 in
  // steps of 16, that is 10 to 17 whole pixels.
  RandomState r;
  rng_seed(r, 2508);
  for (int i = 0; i < SNOW_COLUMNS; i++) {
    EXPECT_EQ(snowfall.ground[i], static_cast<int>(rng_below(r, 8)) * 16 + 160) << i;
  }
  // Equal states after the loop mean that setup made exactly these draws, one per column. An extra
  // draw in setup would shift every random value that follows in the scene.
  EXPECT_EQ(std::memcmp(&r, &snowfall.random, sizeof r), 0);
  EXPECT_EQ(active_particles(), 0);
  // The starting values keep the first frames quiet: a knock this long ago is past both the freeze
  // and the flash, and with previous_tick at -1 the first draw runs with dt 0.
  EXPECT_EQ(snowfall.knock_ms, -100000);
  EXPECT_EQ(snowfall.previous_ms, -1);
  EXPECT_EQ(snowfall.previous_tick, -1);
}

TEST_F(Poem, SnowZeroFrameOneFlakeNoWindGroundIn56And60) {
  Frames f(1);  // past its end: the zero frame
  open(snowfall_scene, f);
  // Copied after setup, so the ground's draws are already behind it and the next value is the
  // first one the picture routine takes.
  RandomState r = snowfall.random;
  const int ground_before = ground_total();
  draw(1000, 10);
  ASSERT_EQ(active_particles(), 1);
  const SnowParticle& p = snowfall.particles[0];
  // These three checks draw from the mirror as they go, so their order is part of the test:
  // colour, speed, x. Speeds run from 21845 to 43689, a third to just under two thirds of a pixel
  // per tick.
  EXPECT_EQ(p.colour, static_cast<int>(rng_below(r, 14)) + 24);
  EXPECT_EQ(p.speed, static_cast<int32_t>(rng_below(r, 21845)) + 21845);
  EXPECT_EQ(p.x, static_cast<int32_t>(rng_below(r, 330)) * 65536);  // no wind: 0..329
  EXPECT_EQ(p.y, -4 * 65536);
  EXPECT_EQ(p.size, 2);
  EXPECT_EQ(std::memcmp(&r, &snowfall.random, sizeof r), 0);  // nothing else drawn

  // Fifteen more draws after the first make 16 flakes. The oldest has fallen for 30 ticks, at most
  // 20 pixels from row -4, so it is still far above the ground.
  for (uint32_t e = 12; e <= 40; e += 2) draw(1000, e);
  EXPECT_EQ(active_particles(), 16);  // one a frame, none landed yet
  EXPECT_EQ(ground_total(), ground_before);  // nothing lifted, nothing landed
  for (int i = 0; i < SNOW_COLUMNS; i++) {
    const int top = 200 - snowfall.ground[i] / 16;
    // Guarantees that top + 4 is a row of the body above the lowest one, so the probes below stay
    // inside the column. The top four rows are in 60, the rest in 56.
    ASSERT_GE(199 - top, 5) << i;
    EXPECT_EQ(pixel(8 * i, top), 60) << i;
    EXPECT_EQ(pixel(8 * i + 7, top + 3), 60) << i;
    EXPECT_EQ(pixel(8 * i + 3, top + 4), 56) << i;
    EXPECT_EQ(pixel(8 * i + 7, 199), 56) << i;
    EXPECT_EQ(pixel(8 * i, top - 1), 0) << i;
  }
}

TEST_F(Poem, SnowDrawsColourSpeedXThenLargeFlakeThenLifts) {
  Frames f(100);
  f.all(3, 200);  // low 200: wind (160 x 65536) / 260, lifting above 120
  f.all(8, 100);  // high 255: a large flake when the draw is below 85
  open(snowfall_scene, f);
  // A height of 300 leaves enough snow to lift in every column but the seventh counted from 0,
  // which tests that a thin column takes no random number.
  for (int i = 0; i < SNOW_COLUMNS; i++) snowfall.ground[i] = i == 7 ? 32 : 300;
  RandomState r = snowfall.random;
  draw(1000, 10);

  // Both divisions round down, and the mirror must round alike: wind = 40329, and 40329 x 260 >>
  // 16 = 159, not 160. The x drawn below therefore comes from 0..488 and lands in -159..329.
  const int32_t wind = (160 * 65536) / 260;
  const int s = (wind * 260) >> 16;
  std::vector<SnowParticle> expected;
  {
    // The draws go into locals first because the particle's fields stand in another order, x
    // before speed and colour, and the sequence of draws is what has to match.
    const int colour = static_cast<int>(rng_below(r, 14)) + 24;
    const int32_t speed = static_cast<int32_t>(rng_below(r, 21845)) + 21845;
    const int x = static_cast<int>(rng_below(r, static_cast<uint32_t>(s + 330))) - s;
    expected.push_back({x * 65536, -4 * 65536, speed, colour, 2, 1});
  }
  // This draw is made whether or not a large flake follows; the one for its x is made only when
  // the first is below 85. Leaving either out would put the mirror out of step for the ground's
  // draws.
  if (rng_below(r, 255) < 85) {
    expected.push_back({static_cast<int32_t>(rng_below(r, 320)) * 65536, -6 * 65536, 32768, 47, 4, 1});
  }
  int lifted = 0;
  for (int i = 0; i < SNOW_COLUMNS; i++) {
    if (i == 7) continue;  // 32 sixteenths: too thin to lift, and no draw is made for it
    if (static_cast<int>(rng_below(r, 1000)) < 80) {
      // The starting row uses 292, eight sixteenths less than the height set above: 198 - 292 / 16
      // = 180. The speed is negative because a lifted particle moves up at first.
      expected.push_back({(8 * i + 4) * 65536, (198 - 292 / 16) * 65536, -32768, 28, 2, 1});
      lifted++;
    }
  }
  // Makes sure the seed really produces a lift; without one the loop above would have tested
  // nothing beyond the draws.
  ASSERT_GT(lifted, 0);
  EXPECT_EQ(std::memcmp(&r, &snowfall.random, sizeof r), 0);
  // A flake made more than 40 pixels left of the screen is dropped in the same frame.
  int kept = 0;
  // Dropped flakes stay in the list, since a dropped particle keeps its entry's other values. That
  // way expected[k] and entry k go on matching by index.
  for (SnowParticle& e : expected) {
    e.active = (e.x >> 16) >= -40;
    kept += e.active;
  }
  ASSERT_EQ(active_particles(), kept);
  for (size_t k = 0; k < expected.size(); k++) {
    const SnowParticle& p = snowfall.particles[k];
    EXPECT_EQ(p.active, expected[k].active) << k;
    EXPECT_EQ(p.x, expected[k].x) << k;  // dt 0 on the first frame: nothing moved yet
    EXPECT_EQ(p.y, expected[k].y) << k;
    EXPECT_EQ(p.speed, expected[k].speed) << k;
    EXPECT_EQ(p.colour, expected[k].colour) << k;
    EXPECT_EQ(p.size, expected[k].size) << k;
  }
}

TEST_F(Poem, SnowKnockFreezesForHalfASecondAndFlashesTheGround) {
  struct Case {
    int age;
    bool frozen;
    int ground_colour;  // of the ground's lowest row
  };
  // The flash is 80 + (900 - age) x 15 / 900. At 840 ms 60 x 15 / 900 = 1 gives 81; at 841 ms the
  // division gives 0 and the ground is back to 56, so index 80 does not appear. The freeze ends
  // earlier, at 500 ms, while the flash goes on.
  const Case cases[] = {
      {0, true, 95},    {60, true, 94},    {499, true, 80 + 401 * 15 / 900},
      {500, false, 86}, {840, false, 81},  {841, false, 56},
      {899, false, 56}, {-20, false, 56},  // a knock ahead of the music time waits
  };
  Frames f(1);
  for (const Case& c : cases) {
    open(snowfall_scene, f);
    const int32_t t = 2000;
    snowfall.knock_ms = t - c.age;
    snowfall.previous_ms = t;
    // Two ticks before the draw below, so dt is 2 and a flake that is not frozen must move. With
    // dt 0 the test could not tell a frozen scene from a running one.
    snowfall.previous_tick = 8;
    place(0, 100, 50, 30000, 30, 2);
    const SnowParticle before = snowfall.particles[0];
    const RandomState random = snowfall.random;
    draw(t, 10);
    const SnowParticle& p = snowfall.particles[0];
    EXPECT_EQ(p.x == before.x && p.y == before.y, c.frozen) << c.age;
    EXPECT_EQ(active_particles(), c.frozen ? 1 : 2) << c.age;
    // A frozen frame takes no random numbers at all, so the sequence of flakes goes on after the
    // knock exactly where it stopped.
    EXPECT_EQ(std::memcmp(&random, &snowfall.random, sizeof random) == 0, c.frozen) << c.age;
    EXPECT_EQ(pixel(p.x >> 16, p.y >> 16), 30) << c.age;  // still drawn
    EXPECT_EQ(pixel(0, 199), c.ground_colour) << c.age;
    poem_scene_teardown(snowfall_scene);
    // The scene has just been torn down. Clearing the pointer keeps the next open(), and
    // TearDown() at the end, from tearing it down a second time.
    scene = nullptr;
  }
}

TEST_F(Poem, SnowKnocksOnOnsetsAbove140) {
  for (const int onset : {140, 141, 255}) {
    Frames f(100);
    f.set(50, BAND_ONSET, onset);
    open(snowfall_scene, f);
    // 980 ms falls in band frame 49, whose onset is 0; 1000 ms is the start of frame 50. The limit
    // is exclusive: 140 does not knock, 141 does.
    draw(980, 10);
    EXPECT_EQ(snowfall.knock_ms, -100000) << onset;
    draw(1000, 12);
    EXPECT_EQ(snowfall.knock_ms, onset > 140 ? 1000 : -100000) << onset;
    poem_scene_teardown(snowfall_scene);
    scene = nullptr;
  }
}

TEST_F(Poem, SnowLandsOnTheColumnItsXTruncatesTo) {
  struct Case {
    int x;       // pixels
    int column;  // -1: lands nowhere
    bool kept;   // still active
  };
  // The column is x / 8 truncated towards zero: -7 / 8 is 0, so a flake slightly left of the
  // screen still lands on column 0, while -8 / 8 is -1 and misses. Flakes that miss live on
  // between -40 and 360 and are dropped beyond.
  const Case cases[] = {
      {-41, -1, false}, {-40, -1, true}, {-8, -1, true}, {-7, 0, false}, {-1, 0, false},
      {0, 0, false},    {7, 0, false},   {8, 1, false},  {319, 39, false}, {320, -1, true},
      {360, -1, true},  {361, -1, false},
  };
  Frames f(1);
  for (const Case& c : cases) {
    open(snowfall_scene, f);
    for (int& g : snowfall.ground) g = 320;  // 20 pixels: the ground top is row 180
    hold_still(10);
    place(0, c.x, 180, 30000, 30, 2);
    draw(1000, 10);
    // The zero frame adds a new flake in this draw too. It is made before landed flakes are
    // released, so it takes another entry and does not refill entry 0.
    EXPECT_EQ(snowfall.particles[0].active, c.kept ? 1 : 0) << c.x;
    // Evening the ground moves snow between columns but keeps the total.
    EXPECT_EQ(ground_total(), 320 * 40 + (c.column >= 0 ? 26 : 0)) << c.x;
    if (c.column >= 0) {
      // Tests for more than 320, not for 346, because evening may take a share at once: a quarter
      // of a step of 26 is 6, which would leave 340.
      EXPECT_GT(snowfall.ground[c.column], 320) << c.x;
    }
    poem_scene_teardown(snowfall_scene);
    scene = nullptr;
  }
}

TEST_F(Poem, SnowGroundStopsGrowingAt1024) {
  struct Case {
    int height, added;
  };
  // The limit is checked before the snow is added, not after, so a column at 1023 still takes the
  // full 26 and ends at 1049. From 1024 on a flake vanishes without adding anything.
  const Case cases[] = {{1000, 26}, {1023, 26}, {1024, 0}, {1040, 0}};
  Frames f(1);
  for (const Case& c : cases) {
    open(snowfall_scene, f);
    for (int& g : snowfall.ground) g = c.height;
    hold_still(10);
    // x = 44 is in column 5, away from the edges, and the row is the top of the ground for this
    // height, so the flake lands in this very draw.
    place(0, 44, 200 - c.height / 16, 30000, 30, 2);
    draw(1000, 10);
    EXPECT_EQ(snowfall.particles[0].active, 0) << c.height;  // gone either way
    EXPECT_EQ(ground_total(), 40 * c.height + c.added) << c.height;
    poem_scene_teardown(snowfall_scene);
    scene = nullptr;
  }
}

TEST_F(Poem, SnowGroundEvensStepsOfMoreThan24EitherWay) {
  // A step between the last two columns only, so that nothing passes on to a third.
  struct Case {
    int right;         // column 39; columns 0..38 hold 320
    int left_after, right_after;
  };
  const Case cases[] = {
      {420, 345, 395},  // the right column higher: a quarter of the step comes down
      {220, 295, 245},  // the left column higher
      {345, 326, 339},  // 25 up: 25 / 4 = 6
      {344, 320, 344},  // 24 up and 24 down stay
      {296, 320, 296},
      {295, 314, 301},
  };
  Frames f(1);
  for (const Case& c : cases) {
    open(snowfall_scene, f);
    for (int& g : snowfall.ground) g = 320;
    snowfall.ground[39] = c.right;
    hold_still(10);
    draw(1000, 10);
    // After the first case column 38 holds 345, itself 25 above column 37. That column 37 is still
    // 320 shows that a pair is not looked at again once its neighbour changes in the same draw. A
    // second draw would pass snow on, so the test makes just one.
    for (int i = 0; i < 38; i++) EXPECT_EQ(snowfall.ground[i], 320) << c.right << " column " << i;
    EXPECT_EQ(snowfall.ground[38], c.left_after) << c.right;
    EXPECT_EQ(snowfall.ground[39], c.right_after) << c.right;
    poem_scene_teardown(snowfall_scene);
    scene = nullptr;
  }
}

TEST_F(Poem, SnowLiftedParticleRisesSlowsAndFallsAtAHeldSpeed) {
  Frames f(1);
  open(snowfall_scene, f);
  // The loop starts at tick 12, so the first step already has dt 2 and the sums below need no
  // special first frame.
  hold_still(10);
  place(0, 100, 150, -32768, 28, 2);
  int32_t speed = -32768, y = 150 * 65536;
  int32_t top = y;
  for (uint32_t e = 12; e <= 80; e += 2) {
    draw(1000, e);
    const SnowParticle& p = snowfall.particles[0];
    ASSERT_EQ(p.active, 1) << e;
    // The position moves by the old speed and the speed grows afterwards. The other order would
    // make the first step shorter and the rise lower than 8.5 pixels.
    y += speed * 2;
    if (speed < 21845) speed += 2048;
    EXPECT_EQ(p.y, y) << e;
    EXPECT_EQ(p.speed, speed) << e;
    top = std::min(top, y);
  }
  // After 26 steps the speed is 20480, still below 21845, so one more is added: 22528. The rise is
  // 2 x 2048 x (16 + 15 + .. + 1) = 557056.
  EXPECT_EQ(speed, -32768 + 27 * 2048);  // the first step at or above 21845; then held
  EXPECT_EQ(top, 150 * 65536 - 557056);  // 8.5 pixels up after 16 frames, then down
  EXPECT_GT(y, top);
}

TEST_F(Poem, SnowLowAtMost120AndThinGroundLiftNothing) {
  // The same draws are made with low 0 and with a strong low over thin ground.
  RandomState after[2];
  for (int k = 0; k < 2; k++) {
    Frames f(100);
    if (k == 1) f.all(3, 255);
    open(snowfall_scene, f);
    for (int& g : snowfall.ground) g = 32;
    draw(1000, 10);
    after[k] = snowfall.random;
    // A lifted particle can be told by its starting speed of -32768, since flakes from above start
    // at a positive one. The first draw has dt 0, so that speed is still unchanged here.
    for (const SnowParticle& p : snowfall.particles) EXPECT_FALSE(p.active && p.speed == -32768);
    EXPECT_EQ(ground_total(), 32 * 40);
    poem_scene_teardown(snowfall_scene);
    scene = nullptr;
  }
  EXPECT_EQ(std::memcmp(&after[0], &after[1], sizeof after[0]), 0);
}

// Scene 10 --------------------------------------------------------------------------------

TEST(VoiceLoopPoint, BelowAboveAndClosed) {
  struct Case {
    int step, r, x, y;
  };
  // Steps run clockwise on the screen around (160, 112): below, left at 12, above at 24, right at
  // 36. Step 48 must equal step 0 to the pixel or the loop would have a gap.
  const Case cases[] = {{0, 6, 160, 118},  {24, 6, 160, 106}, {12, 6, 154, 112},
                        {36, 6, 166, 112}, {48, 6, 160, 118}, {0, 76, 160, 188},
                        {24, 76, 160, 36}};
  for (const Case& c : cases) {
    int x = 0, y = 0;
    voice_loop_point(c.step, c.r, &x, &y);
    EXPECT_EQ(x, c.x) << c.step << " " << c.r;
    EXPECT_EQ(y, c.y) << c.step << " " << c.r;
  }
}

TEST_F(Poem, VoiceLoopColourFollowsTheLevel) {
  struct Case {
    int level, colour;  // 0: no loop
  };
  const Case cases[] = {{0, 0}, {60, 0}, {61, 47}, {120, 52}, {255, 63}};
  for (const Case& c : cases) {
    Frames f(100);
    f.all(BAND_LEVEL, c.level);
    // Opened anew for each level, so no echo of the loop before it is left to disturb the colour
    // count.
    open(voice_loop_scene, f);
    draw(1000);
    const int lit = count_in(1, 255);
    if (c.colour == 0) {
      EXPECT_EQ(lit, 0) << c.level;
    } else {
      EXPECT_GT(lit, 0) << c.level;
      EXPECT_EQ(count_in(c.colour, c.colour), lit) << c.level;
    }
    poem_scene_teardown(voice_loop_scene);
    scene = nullptr;
  }
}

TEST_F(Poem, VoiceLoopRadiusFollowsItsBand) {
  struct Case {
    int band;  // -1: all at 70
    int x, y;  // a pixel that must be lit
  };
  const Case cases[] = {{-1, 160, 118}, {-1, 160, 106}, {-1, 154, 112}, {-1, 166, 112},
                        {0, 160, 188},  {7, 160, 36}};
  for (const Case& c : cases) {
    Frames f(100);
    f.all(BAND_LEVEL, 255);
    for (int k = 0; k < 100; k++) f.bands(k, 70);
    // Has to follow the bands() loop, which would otherwise set this band back to 70. A band at 70
    // gives radius 6 and one at 255 gives 76; band 0 pulls the loop down and band 7 up.
    if (c.band >= 0) f.all(BAND_FIRST + c.band, 255);
    open(voice_loop_scene, f);
    draw(1000);
    EXPECT_EQ(pixel(c.x, c.y), 63) << c.band;
    if (c.band < 0) {
      // The small circle of radius 6 and nothing else.
      for (int y = 0; y < SCREEN_H; y++) {
        for (int x = 0; x < SCREEN_W; x++) {
          if (pixel(x, y) == 0) continue;
          ASSERT_TRUE(x >= 154 && x <= 166 && y >= 106 && y <= 118) << x << "," << y;
        }
      }
    }
    poem_scene_teardown(voice_loop_scene);
    scene = nullptr;
  }
}

TEST_F(Poem, VoiceLoopEchoFadesOneIndexAFrameAndRisesEveryThird) {
  Frames f(200);
  f.set(50, BAND_LEVEL, 255);
  f.bands(50, 200);
  open(voice_loop_scene, f);
  ASSERT_NE(voice_loop_scene.work, nullptr);
  draw(1000);
  const std::vector<uint8_t> loop = screen();
  ASSERT_GT(count_in(63, 63), 0);
  for (int k = 1; k <= 50; k++) {
    draw(1000 + 20 * k);  // frames 51..: level 0, no loop
    // The loop's own frame counts as the first, so the counter is at 3 when k = 2 and the picture
    // first rises there. By k = 50 it has risen 17 rows.
    const int up = (k + 1) / 3;  // the counter reaches 3, 6, .. on frames 2, 5, ..
    int mismatches = 0;
    for (int y = 0; y < SCREEN_H; y++) {
      for (int x = 0; x < SCREEN_W; x++) {
        const int from = y + up;
        // Rows that the rise uncovers at the bottom come in black.
        const int v = from < SCREEN_H ? loop[from * SCREEN_W + x] : 0;
        const int want = v - k >= 16 ? v - k : 0;
        mismatches += pixel(x, y) != want;
      }
    }
    ASSERT_EQ(mismatches, 0) << "frame " << k;
    // 63 - 47 = 16 is the last index that is kept, so whatever is still lit must be exactly 16
    // now; the next fade removes it.
    if (k == 47) {
      EXPECT_EQ(count_in(16, 16), count_in(1, 255));
    }
  }
  EXPECT_EQ(count_in(1, 255), 0);  // gone after 48 frames
}

TEST_F(Poem, VoiceLoopWithoutEchoBufferLeavesNoTrail) {
  Frames f(200);
  f.set(50, BAND_LEVEL, 255);
  f.bands(50, 200);
  open(voice_loop_scene, f);
  picture_free(voice_loop_scene.work);
  voice_loop_scene.work = nullptr;  // as after a failed allocation
  // Fills the screen with an index the scene does not use, so that a picture routine that forgot
  // to clear would show up in the counts below.
  framebuffer_clear(9);
  draw(1000);
  const std::vector<uint8_t> loop = screen();
  EXPECT_GT(count_in(63, 63), 0);
  EXPECT_EQ(count_in(1, 62) + count_in(64, 255), 0);
  draw(1020);
  EXPECT_EQ(count_in(1, 255), 0);
  // Going back to the loud frame must give the same picture as the first time: without the buffer
  // nothing carries over from one draw to the next.
  draw(1000);
  EXPECT_TRUE(screen() == loop);
}

TEST_F(Poem, VoiceLoopRingOnlyAfter15sWithALoudFifthBand) {
  struct Case {
    int32_t t;
    int onset, band4;
    bool ring;
  };
  // All three limits are exclusive: the music time must be past 15000, the onset above 120 and the
  // band above 150. Each of the failing rows after the first sits exactly on one of them.
  const Case cases[] = {
      {14000, 255, 255, false}, {15000, 121, 151, false}, {15020, 121, 151, true},
      {15020, 120, 151, false}, {15020, 121, 150, false}, {20000, 255, 255, true},
  };
  for (const Case& c : cases) {
    Frames f(1400);
    f.set(c.t / 20, BAND_ONSET, c.onset).set(c.t / 20, 7, c.band4);
    open(voice_loop_scene, f);
    // Stands in for a picture drawn one band frame earlier, so the scene need not be run from the
    // start to reach this time.
    voice_loop.previous_ms = c.t - 20;
    draw(c.t);
    EXPECT_EQ(voice_loop.ring_ms, c.ring ? c.t : -100000) << c.t;
    EXPECT_EQ(count_in(64, 79) > 0, c.ring) << c.t;
    if (c.ring) {
      EXPECT_EQ(pixel(180, 112), 79);  // age 0: radius 20 and 21, brightest
      EXPECT_EQ(pixel(181, 112), 79);
    }
    poem_scene_teardown(voice_loop_scene);
    scene = nullptr;
  }
}

TEST_F(Poem, VoiceLoopRingGrowsFadesAndLeavesNoEcho) {
  struct Case {
    int age, r, colour;  // colour 0: no ring
  };
  // The rows agree with a radius of 20 + age x 140 / 1800 and a colour of 64 + (1800 - age) x 15 /
  // 1800. At 1680 ms that is 150 and 65; at 1681 ms the added part becomes 0 and the ring is no
  // longer drawn.
  const Case cases[] = {{0, 20, 79}, {900, 90, 71}, {1680, 150, 65}, {1681, 0, 0}, {1800, 0, 0}};
  Frames f(1);
  // Opened once for all ages: had a ring gone into the echo buffer, it would still be seen when
  // the next, larger one is drawn.
  open(voice_loop_scene, f);
  for (const Case& c : cases) {
    voice_loop.ring_ms = 16000 - c.age;
    draw(16000);
    if (c.colour == 0) {
      EXPECT_EQ(count_in(1, 255), 0) << c.age;
    } else {
      EXPECT_EQ(pixel(160 + c.r, 112), c.colour) << c.age;
      // The ring covers radii r and r + 1. The inner edge is probed on the right and the outer one
      // on the left, and two pixels beyond r must be dark.
      EXPECT_EQ(pixel(160 - c.r - 1, 112), c.colour) << c.age;
      // From radius 113 on the ring's top would lie above row 0, outside the frame buffer.
      if (c.r < 112) {
        EXPECT_EQ(pixel(160, 112 - c.r), c.colour) << c.age;
      }
      EXPECT_EQ(pixel(160 + c.r + 2, 112), 0) << c.age;
      EXPECT_EQ(count_in(1, 255), count_in(c.colour, c.colour)) << c.age;
    }
  }
  for (int i = 0; i < SCREEN_BYTES; i++) ASSERT_EQ(voice_loop_scene.work[i], 0) << i;
}

// Scene 11 --------------------------------------------------------------------------------

namespace {

// Sets the crack conditions in frame k: onset, bands 2 and 3.
void crack_frame(Frames& f, int k, int onset, int bands23) {
  // The sum is split so that odd values survive the halving: 251 becomes 125 and 126. A single
  // byte could not hold the sums the crack test allows, up to 510.
  f.set(k, BAND_ONSET, onset).set(k, 5, bands23 / 2).set(k, 6, bands23 - bands23 / 2);
}

int deepest_crack_row() {
  // Scans from the bottom up, so the first hit is the deepest. A crack fades through indices 103
  // down to 88, which the rest of the picture must not use.
  for (int y = SCREEN_H - 1; y >= 0; y--) {
    for (int x = 0; x < SCREEN_W; x++) {
      if (pixel(x, y) >= 88 && pixel(x, y) <= 103) return y;
    }
  }
  return -1;
}

// Earth rows 71..199 of every column against the boundaries: each layer from the boundary
// above it (never above row 71) to two rows above its own, the row between dark. Counts the
// thin layers and the boundaries above the horizon it saw.
void check_earth(int32_t t, int bass, int& thin, int& above) {
  for (int x = 0; x <= 316; x += 4) {
    std::vector<int> want(SCREEN_H, 0);
    int p = 71;
    for (int i = 0; i < 8; i++) {
      // Boundaries are taken once for four pixels, at the last of them, x + 3. The eighth layer
      // ends at 200, one past the screen, so the dark row above its boundary is row 199.
      const int b = i < 7 ? strata_boundary(i, x + 3, t, bass) : 200;
      const int colour = 16 + std::min((i % 2 == 0 ? 10 : 6) + bass * i / 160, 31);
      for (int y = std::max(p, 71); y <= b - 2 && y < SCREEN_H; y++) want[static_cast<size_t>(y)] = colour;
      // With b = p + 1 the loop above would run from p to p - 1: such a layer has no coloured row.
      thin += b == p + 1;
      above += b < 71;
      p = b;
    }
    for (int y = 71; y < SCREEN_H; y++) {
      for (int dx = 0; dx < 4; dx++) {
        EXPECT_EQ(pixel(x + dx, y), want[static_cast<size_t>(y)]) << x + dx << "," << y;
        // Stops at the first wrong pixel, as one shifted boundary would otherwise report hundreds
        // of them.
        if (pixel(x + dx, y) != want[static_cast<size_t>(y)]) return;
      }
    }
  }
}

}  // namespace

TEST(StrataBands, ClampedToAByte) {
  struct Case {
    int b3, b6, b7, b9, b10;
    int32_t t;
    int mid, bass, salt;
  };
  // The rows agree with mid = ((b6 + b7) / 2 - 50) x 255 / 100, bass = (b3 - 140) x 255 / 90 and
  // salt = t / 140 + 2 x (b9 + b10), each held to 0..255. For 185 that is 45 x 255 / 90 = 127.
  const Case cases[] = {
      {0, 0, 0, 0, 0, 0, 0, 0, 0},         {0, 0, 0, 0, 0, 5600, 0, 0, 40},
      {140, 50, 50, 0, 0, 5599, 0, 0, 39}, {185, 100, 101, 10, 11, 0, 127, 127, 42},
      {230, 255, 255, 0, 0, 100000, 255, 255, 255}, {255, 150, 150, 255, 255, 0, 255, 255, 255},
  };
  for (const Case& c : cases) {
    BandFrame f{};
    f.v[3] = static_cast<uint8_t>(c.b3);
    f.v[6] = static_cast<uint8_t>(c.b6);
    f.v[7] = static_cast<uint8_t>(c.b7);
    f.v[9] = static_cast<uint8_t>(c.b9);
    f.v[10] = static_cast<uint8_t>(c.b10);
    const StrataBands b = strata_bands(&f, c.t);
    EXPECT_EQ(b.mid, c.mid) << c.b6;
    EXPECT_EQ(b.bass, c.bass) << c.b3;
    EXPECT_EQ(b.salt, c.salt) << c.t;
  }
}

TEST_F(Poem, StrataCracksOpenAt40137234_91188) {
  Frames f(1300);
  for (int s = 1; s <= 6; s++) crack_frame(f, 50 * s, 255, 255);
  open(strata_scene, f);
  EXPECT_EQ(strata.crack_x, 160);
  std::vector<int> xs;
  for (int32_t t = 20; t <= 6000; t += 20) {
    draw(t, static_cast<uint32_t>(t / 14));
    // crack_ms equals the current time only in the draw that opens a crack, so each crack is noted
    // once.
    if (strata.crack_ms == t) xs.push_back(strata.crack_x);
  }
  // Each place is 40 + (97 x n) % 240 for the n-th crack counted from 0: for n = 3, 291 % 240 = 51
  // gives 91. The places thus stay within 40..279.
  EXPECT_EQ(xs, (std::vector<int>{40, 137, 234, 91, 188, 45}));
  EXPECT_EQ(strata.crack_counter, 6);
}

TEST_F(Poem, StrataCrackNeedsOnsetBandsAnd800msSinceTheLast) {
  struct Case {
    int gap_ms, onset, bands23;
    bool cracks;
  };
  const Case cases[] = {
      {800, 255, 255, false}, {820, 255, 255, true},  {820, 80, 255, false},
      {820, 81, 251, true},   {820, 255, 250, false}, {2000, 81, 251, true},
  };
  for (const Case& c : cases) {
    Frames f(1300);
    crack_frame(f, 50, 255, 255);  // the first crack, at 1000 ms
    crack_frame(f, (1000 + c.gap_ms) / 20, c.onset, c.bands23);
    open(strata_scene, f);
    strata.previous_ms = 980;
    draw(1000, 10);
    ASSERT_EQ(strata.crack_ms, 1000);
    strata.previous_ms = 1000 + c.gap_ms - 20;
    draw(1000 + c.gap_ms, 12);
    EXPECT_EQ(strata.crack_ms, c.cracks ? 1000 + c.gap_ms : 1000) << c.gap_ms << " " << c.onset;
    EXPECT_EQ(strata.crack_counter, c.cracks ? 2 : 1) << c.gap_ms << " " << c.onset;
    poem_scene_teardown(strata_scene);
    scene = nullptr;
  }
}

TEST_F(Poem, StrataCrackGrowsDownToRow199AndFades) {
  struct Case {
    int age;
    int deepest;  // -1: no crack drawn
    int colour;
  };
  // The colour is 88 + (2600 - age) x 15 / 2600. Unlike the flash in scene 9, its last value is
  // still drawn: at 2599 ms the added part is 0 and the crack stands in 88. At age 0 it has no
  // length yet.
  const Case cases[] = {
      {-20, -1, 0},   {0, -1, 0},   {100, 112, 88 + 2500 * 15 / 2600}, {300, 184, 88 + 2300 * 15 / 2600},
      {400, 199, 88 + 2200 * 15 / 2600}, {2599, 199, 88}, {2600, -1, 0},
  };
  Frames f(1);
  open(strata_scene, f);
  for (const Case& c : cases) {
    strata.crack_ms = 3000 - c.age;
    strata.crack_x = 137;
    draw(3000, 10);
    EXPECT_EQ(deepest_crack_row(), c.deepest) << c.age;
    if (c.deepest >= 0) {
      EXPECT_EQ(count_in(c.colour, c.colour), count_in(88, 103)) << c.age;
      EXPECT_TRUE(pixel(137, 70) == c.colour && pixel(138, 70) == c.colour) << c.age;
    }
  }
}

TEST_F(Poem, StrataBuildingsNeverChange) {
  Frames loud(1300);
  for (int k = 0; k < 1300; k++) loud.bands(k, 255).set(k, BAND_ONSET, k % 40 == 0 ? 255 : 0);
  // Kept across both runs and filled by the very first draw, so the loud run is compared with the
  // quiet one and not with itself.
  std::vector<uint8_t> city;
  for (int run = 0; run < 2; run++) {
    Frames quiet(1);
    open(strata_scene, run == 0 ? quiet : loud);
    for (int32_t t = 0; t <= 24000; t += 3000) {
      draw(t, static_cast<uint32_t>(t / 14));
      // Rows 44..69: the buildings and nothing else (wind keeps above, salt and cracks below).
      const std::vector<uint8_t> rows(frame_pixels + 44 * SCREEN_W, frame_pixels + 70 * SCREEN_W);
      if (city.empty()) city = rows;
      for (size_t i = 0; i < rows.size(); i++) {
        ASSERT_EQ(rows[i], city[i]) << run << " " << t << " at " << i % 320 << "," << 44 + i / 320;
      }
    }
    poem_scene_teardown(strata_scene);
    scene = nullptr;
  }
  int buildings = 0;
  for (int x = 0; x < SCREEN_W; x++) {
    const bool standing = city[25 * SCREEN_W + x] != 0;  // row 69
    EXPECT_EQ(standing, x % 16 < 14) << x;
    if (standing && x % 16 == 0) buildings++;
  }
  EXPECT_EQ(buildings, 20);
}

TEST_F(Poem, StrataEarthLayersWithSeams) {
  Frames f(1300);
  open(strata_scene, f);
  int thin = 0, above = 0;
  draw(1000, 10);  // the zero frame: flat apart from the fixed noise
  check_earth(1000, 0, thin, above);
  EXPECT_EQ(above, 0);
  // The same columns that check_earth reads. With bass 0 a boundary must not depend on the time.
  for (int x = 3; x < 320; x += 4) {
    for (int i = 0; i < 7; i++) ASSERT_EQ(strata_boundary(i, x, 1000, 0), strata_boundary(i, x, 9000, 0));
  }

  // Changed after open(), which gave the track a pointer to these frames. That works because all()
  // writes in place; anything that made the vector reallocate would leave the track with a
  // dangling pointer.
  f.all(3, 230);  // bass 255: the boundaries heave and flow with the music
  bool moved = false;
  // Runs until the rare cases have been met, but stops before 5600 ms, when the first salt grain
  // would appear in the earth and spoil the comparison.
  for (int32_t t = 20; t < 5600 && (thin == 0 || above == 0 || !moved); t += 20) {
    draw(t, 10);
    check_earth(t, 255, thin, above);
    if (HasFailure()) return;
    moved = moved || strata_boundary(3, 99, t, 255) != strata_boundary(3, 99, t, 0);
  }
  EXPECT_GT(thin, 0);   // a layer one row thin stays dark
  EXPECT_GT(above, 0);  // a boundary above the horizon leaves the city standing
  EXPECT_TRUE(moved);
}

TEST_F(Poem, StrataZeroFrameNoWindSaltFrom5600ms) {
  struct Case {
    int32_t t;
    int grains;
  };
  // Salt is t / 140 here, and every 40 of it allow one grain: 5599 gives 39 and none, 11200 gives
  // 80 and two. A free entry has y below 0.
  const Case cases[] = {{5599, 0}, {5600, 1}, {11199, 1}, {11200, 2}};
  Frames f(1);
  for (const Case& c : cases) {
    open(strata_scene, f);
    draw(c.t, 10);
    int used = 0;
    for (const SaltGrain& g : strata.salt) used += g.y >= 0;
    EXPECT_EQ(used, c.grains) << c.t;
    EXPECT_EQ(count_in(56, 71), 0) << c.t;  // no wind
    EXPECT_EQ(count_in(81, 87) > 0, c.grains > 0) << c.t;
    poem_scene_teardown(strata_scene);
    scene = nullptr;
  }
}

TEST_F(Poem, StrataDrawsSaltXYThenWindXYLength) {
  Frames f(300);
  f.all(6, 100).all(7, 100);  // mid 127: two streaks a frame
  open(strata_scene, f);
  RandomState r = strata.random;
  draw(5600, 10);  // salt 40: one grain
  // Grains start in the lowest 40 rows, streaks up to 39 pixels beyond the right edge. The salt's
  // draws come before the wind's, so the mirror must follow in that order.
  const int gx = static_cast<int>(rng_below(r, 320));
  const int gy = 199 - static_cast<int>(rng_below(r, 40));
  EXPECT_EQ(strata.salt[0].x, gx);
  EXPECT_EQ(strata.salt[0].y, gy);  // dt 0: not risen yet
  for (int k = 0; k < 2; k++) {
    const int x = static_cast<int>(rng_below(r, 40)) + 320;
    const int y = static_cast<int>(rng_below(r, 40)) + 4;
    const int length = static_cast<int>(rng_below(r, 50)) + 20;
    EXPECT_EQ(strata.wind[k].x, x) << k;
    EXPECT_EQ(strata.wind[k].y, y) << k;
    EXPECT_EQ(strata.wind[k].length, length) << k;
  }
  EXPECT_EQ(strata.wind[2].length, 0);
  EXPECT_EQ(std::memcmp(&r, &strata.random, sizeof r), 0);
}

TEST_F(Poem, StrataSaltRisesAPixelATickAndWindCrossesLeft) {
  Frames f(100);
  f.all(6, 100).all(7, 100);  // mid 127: speed ((127 / 30 + 3) x dt) / 2
  open(strata_scene, f);
  strata.previous_tick = 10;
  // Entries 3 to 5 are out of reach of this draw's own additions: the two new streaks take entries
  // 0 and 1, and at 1000 ms there is no salt yet.
  strata.salt[5] = {100, 73};
  strata.wind[3] = {10, 20, 30};
  strata.wind[4] = {-27, 30, 30};
  draw(1000, 12);
  // Drawn first and moved afterwards: the pixel is at the old row 73 while the entry already says
  // 71. The colour ignores the index's lowest bit: 5 & 6 = 4 gives 85.
  EXPECT_EQ(pixel(100, 73), 81 + (5 & 6));
  EXPECT_EQ(strata.salt[5].y, 71);
  EXPECT_EQ(pixel(10, 20), 64 + 3);
  EXPECT_EQ(pixel(40, 20), 64 + 3);
  EXPECT_EQ(strata.wind[3].x, 3);  // 7 x 2 / 2
  EXPECT_EQ(strata.wind[4].length, 0);  // -34 + 30 < 0
  draw(1000, 14);
  // Reaching the surface frees the entry, yet the grain was still drawn at row 71 in this frame.
  EXPECT_EQ(strata.salt[5].y, -1);  // 69: at the surface
  EXPECT_EQ(pixel(100, 71), 81 + (5 & 6));
}

// Without band data every lookup is the zero frame: each scene shows its quiet state.
TEST_F(Poem, WithoutBandDataEachSceneShowsItsQuietState) {
  Frames none(1);
  PoemScene* const all[] = {&snowfall_scene, &voice_loop_scene, &strata_scene};
  for (PoemScene* s : all) {
    open(*s, none);
    // open() needs frames to hand over, so the data is taken away only afterwards, leaving the
    // track as it is when no block was loaded.
    s->track.frames = nullptr;
    s->track.count = 0;
    for (int32_t t = 0; t < 26000; t += 500) draw(t, static_cast<uint32_t>(t * 70 / 1000));
    if (s == &snowfall_scene) {
      // The two sides are equal only if ground, its lit edge and flakes account for every lit
      // pixel, so this also rules out flashes and large flakes.
      EXPECT_EQ(count_in(56, 56) + count_in(60, 60) + count_in(24, 37), count_in(1, 255));
      EXPECT_GT(count_in(24, 37), 0);  // flakes falling
    } else if (s == &voice_loop_scene) {
      EXPECT_EQ(count_in(1, 255), 0);
    } else {
      EXPECT_EQ(count_in(56, 71) + count_in(88, 103), 0);  // no wind, no crack
      EXPECT_GT(count_in(81, 87), 0);                      // salt after 5.6 s
      EXPECT_GT(count_in(52, 54), 0);                      // the city
    }
    poem_scene_teardown(*s);
    scene = nullptr;
  }
}
