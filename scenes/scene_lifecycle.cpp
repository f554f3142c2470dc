#include "scenes/scene_lifecycle.h"

#include "audio/mixer.h"
#include "core/clock.h"
#include "core/sequencer.h"

namespace {

constexpr SceneTiming timings[] = {
    {70, 0, 0},       // 0 blank
    {1855, 35, 56},   // 1 band waterfall
    {1855, 56, 84},   // 2 night sky
    {1715, 0, 56},    // 3 wave and ripples
    {1995, 70, 70},   // 4 water lines, bell and bubbles
    {1855, 42, 84},   // 5 clock dial
    {1855, 42, 70},   // 6
    {1715, 42, 84},   // 7
    {1855, 56, 84},   // 8
    {1995, 84, 105},  // 9
    {1995, 56, 84},   // 10
    {1855, 56, 84},   // 11
    {1855, 56, 84},   // 12
    {1855, 56, 105},  // 13
    {2135, 70, 84},   // 14
    {1855, 56, 105},  // 15
    {1855, 56, 84},   // 16
    {1645, 56, 105},  // 17
    {322, 0, 0},      // 18 name card
    {322, 0, 0},      // 19 date card
};
static_assert(sizeof(timings) / sizeof(timings[0]) == SCENE_COUNT, "one timing per scene");

// The body's length divides the progress, so it must never be empty.
constexpr bool bodies_not_empty() {
  for (const SceneTiming& t : timings) {
    if (t.total <= t.fade_in + t.fade_out) return false;
  }
  return true;
}
static_assert(bodies_not_empty(), "every scene has a body between its fades");

}  // namespace

const SceneTiming& scene_timing(int scene) {
  if (scene < 0 || scene >= SCENE_COUNT) scene = 0;
  return timings[scene];
}

void scene_phase_at(const SceneTiming& timing, uint32_t elapsed, int* phase,
                    uint32_t* progress) {
  const uint32_t t = timing.total, in = timing.fade_in, out = timing.fade_out;
  if (in > 0 && elapsed < in) {
    *phase = PHASE_FADE_IN;
    *progress = elapsed * 1000 / in;
  } else if (out > 0 && elapsed >= t - out) {
    *phase = PHASE_FADE_OUT;
    *progress = (elapsed - (t - out)) * 1000 / out;
  } else {
    *phase = PHASE_BODY;
    *progress = (elapsed - in) * 1000 / (t - in - out);
  }
}

float fade_factor(int phase, uint32_t progress) {
  // Worked out in double and rounded once: 1.0f - 0.6f in float lies a step below 0.4f.
  const double p = progress / 1000.0;
  if (phase == PHASE_FADE_IN) return static_cast<float>(p);
  if (phase == PHASE_FADE_OUT) return static_cast<float>(1.0 - p);
  return 1.0f;
}

void scene_entry(SceneRun& run, const SceneTiming& timing, const SceneRoutines& routines,
                 void* scene) {
  const uint32_t now = clock_now();
  // Right or Left in a live show: the scene ends now, its sound cut with the de-click ramp
  // rather than a step. One not yet set up is passed over without being set up.
  if (scene_end_requested()) {
    if (run.active) {
      routines.teardown(scene);
      run.active = 0;
      stop_music();
    }
    scene_finished();
    return;
  }
  if (!run.active) {
    run.active = 1;
    scene_start_tick = now;
    run.last_frame_tick = now;
    routines.setup(scene);
    return;
  }
  const uint32_t elapsed = clock_elapsed(scene_start_tick, now);
  if (elapsed >= timing.total) {
    routines.teardown(scene);
    run.active = 0;
    scene_finished();
    return;
  }
  // One frame per two ticks; a late loop draws one frame and restarts the slots from now.
  if (clock_elapsed(run.last_frame_tick, now) < 2) return;
  run.last_frame_tick += 2;
  if (clock_elapsed(run.last_frame_tick, now) >= 2) run.last_frame_tick = now;

  int phase = PHASE_BODY;
  uint32_t progress = 0;
  scene_phase_at(timing, elapsed, &phase, &progress);
  routines.frame(scene, elapsed, phase, progress);
}
