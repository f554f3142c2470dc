// The poem scenes played from their scene-table entries on the virtual clock, one main-loop pass
// per tick, as a recording plays them: what reaches the (headless) screen and DAC.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/clock.h"
#include "core/sequencer.h"
#include "platform/headless/headless.h"
#include "scenes/first_poems.h"
#include "scenes/scene_table.h"
#include "video/display.h"
#include "video/framebuffer.h"

namespace {

int finished_scene = -1;
void note_finished(int scene) { finished_scene = scene; }

// Every 8 x 8 cell of the screen holds at most one colour: one glyph in one colour.
bool cells_single_coloured(const uint8_t* screen) {
  for (int y0 = 0; y0 < SCREEN_H; y0 += 8) {
    for (int x0 = 0; x0 < SCREEN_W; x0 += 8) {
      uint8_t colour = 0;
      for (int y = 0; y < 8; y++) {
        for (int x = 0; x < 8; x++) {
          const uint8_t p = screen[(y0 + y) * SCREEN_W + x0 + x];
          if (p == 0) continue;
          if (colour != 0 && p != colour) return false;
          colour = p;
        }
      }
    }
  }
  return true;
}

uint64_t fnv1a(const uint8_t* p, int n, uint64_t h = 1469598103934665603ull) {
  for (int i = 0; i < n; i++) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

bool all_zero(const uint8_t* p, int n) {
  for (int i = 0; i < n; i++) {
    if (p[i] != 0) return false;
  }
  return true;
}

class WholeScene : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    headless_use();
    if (frame_pixels == nullptr) {
      ASSERT_EQ(framebuffer_create(), 1);
    }
    clock_set_virtual(1);
    sequencer_set_table(scene_table);
    sequencer_set_completion(note_finished);
    finished_scene = -1;
  }
  void TearDown() override { clock_set_virtual(0); }
};

// One whole play of the scene through its entry; each presented frame's screen and DAC go
// into *shown as a hash.
void play_once(int scene, std::vector<uint64_t>* shown) {
  finished_scene = -1;
  const SceneTiming& timing = scene_timing(scene);
  framebuffer_clear(77);
  scene_begin(scene);

  const uint32_t start = clock_now();
  const uint32_t presents0 = headless_present_count();
  scene_step();  // setup: a cleared screen, the palette dark (scene 3: already lit)
  EXPECT_EQ(headless_present_count(), presents0 + 1);
  EXPECT_TRUE(all_zero(headless_screen(), SCREEN_BYTES));
  if (timing.fade_in == 0) {
    EXPECT_FALSE(all_zero(headless_dac(), PALETTE_BYTES));
  } else {
    EXPECT_TRUE(all_zero(headless_dac(), PALETTE_BYTES));
  }

  uint32_t drawn = 0;
  bool bright_body = false;
  while (finished_scene < 0) {
    clock_advance_virtual();
    const uint32_t before = headless_present_count();
    scene_step();
    const uint32_t elapsed = clock_elapsed(start, clock_now());
    ASSERT_LE(elapsed, timing.total);
    if (headless_present_count() == before) continue;
    drawn++;
    shown->push_back(fnv1a(headless_screen(), SCREEN_BYTES, fnv1a(headless_dac(), PALETTE_BYTES)));
    ASSERT_TRUE(cells_single_coloured(headless_screen())) << "elapsed " << elapsed;
    int phase = 0;
    uint32_t progress = 0;
    scene_phase_at(timing, elapsed, &phase, &progress);
    if (phase == PHASE_BODY && progress == 500) {
      // Mid-body the DAC holds the scene palette unfaded: its brightest entry is the
      // range ends, at 6-bit values near 63.
      int top = 0;
      for (int i = 0; i < PALETTE_BYTES; i++) top = std::max(top, int{headless_dac()[i]});
      bright_body = top >= 40;
    }
  }
  EXPECT_EQ(finished_scene, scene);
  EXPECT_EQ(clock_elapsed(start, clock_now()), timing.total);  // the call that reaches T
  EXPECT_EQ(drawn, (timing.total - 1) / 2);                     // ticks 2, 4, .., T - 1
  EXPECT_TRUE(bright_body);
  // The last frame lies at the end of the fade-out: its palette is all but black.
  int top = 0;
  for (int i = 0; i < PALETTE_BYTES; i++) top = std::max(top, int{headless_dac()[i]});
  EXPECT_LE(top, 2);
}

}  // namespace

TEST_P(WholeScene, LastsItsLengthFadesShowsOnlyLettersAndReplaysTheSame) {
  std::vector<uint64_t> first, again;
  play_once(GetParam(), &first);
  if (HasFatalFailure()) return;
  play_once(GetParam(), &again);  // the scene sets itself up afresh
  if (HasFatalFailure()) return;
  EXPECT_TRUE(first == again);
}

INSTANTIATE_TEST_SUITE_P(Poems, WholeScene, ::testing::Range(1, 18));
