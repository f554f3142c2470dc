// The common frame of a poem scene: the music time it hands its picture.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/headless/headless.h"
#include "scenes/poem_scene.h"
#include "video/framebuffer.h"

namespace {

std::vector<int32_t> times;
void record_time(PoemScene&, uint32_t, int32_t t) { times.push_back(t); }

// Scene 1's tables with a picture that only notes its music time.
constexpr PoemScript noting_script = {1, 0, 0, nullptr, record_time};

}  // namespace

// Without its WAV (sound is off here, so none loads) the scene clock drives the picture:
// elapsed ticks x 1000 / 70 ms from the first drawn frame.
TEST(PoemSceneFrame, WithoutItsWavMusicTimeFollowsTheSceneTicks) {
  headless_use();
  if (frame_pixels == nullptr) {
    ASSERT_EQ(framebuffer_create(), 1);
  }
  PoemScene s = {&noting_script, {}, 0, {}, {}, {}, nullptr};
  poem_scene_setup(s);
  ASSERT_LT(s.track.sample, 0);
  times.clear();
  const uint32_t ticks[] = {0, 2, 7, 69, 70, 71, 1799};
  for (uint32_t e : ticks) poem_scene_frame(s, e, PHASE_BODY, 0);
  poem_scene_teardown(s);
  EXPECT_EQ(times, (std::vector<int32_t>{0, 28, 100, 985, 1000, 1014, 25700}));

  // The first drawn frame may come late: times count from it.
  times.clear();
  poem_scene_setup(s);
  for (uint32_t e : {3u, 5u, 73u}) poem_scene_frame(s, e, PHASE_BODY, 0);
  poem_scene_teardown(s);
  EXPECT_EQ(times, (std::vector<int32_t>{0, 29, 1000}));
}
