// The scene lifecycle shared by the poem scenes and the two cards.
//
// The main loop calls the current scene's entry over and over (at least once per tick). The
// entry decides from clock_now alone whether the call sets the scene up, draws a frame or ends
// the scene: the first call sets up and draws nothing; then a frame is drawn at most every
// second tick, late frames are dropped (never drawn in a burst); the call that reaches the
// scene's length tears down, calls scene_finished and draws nothing. The active flag returns
// to 0, so a scene played again later runs its setup afresh.
#pragma once

#include <cstdint>

// A scene's length T, fade-in I and fade-out O, in ticks. I or O may be 0; T > I + O.
struct SceneTiming {
  uint32_t total;
  uint32_t fade_in;
  uint32_t fade_out;
};

// The phase a frame routine is called in.
enum ScenePhase : int {
  PHASE_FADE_IN = 0,
  PHASE_BODY = 1,
  PHASE_FADE_OUT = 2,
};

// The timing of table entry 0..19 (entry 0, the blank scene, has no fades).
const SceneTiming& scene_timing(int scene);

// Phase and progress (0..999, thousandths of the phase) of a frame at elapsed < T.
void scene_phase_at(const SceneTiming& timing, uint32_t elapsed, int* phase, uint32_t* progress);

// Brightness of a frame: progress / 1000 while fading in, 1 - progress / 1000 while fading
// out, 1 in the body. The only floating point of the pictures.
float fade_factor(int phase, uint32_t progress);

// What the entry keeps between calls; zero-initialised = not yet started.
struct SceneRun {
  int active;
  uint32_t last_frame_tick;  // the current frame slot
};

// The three routines of a scene, each given the scene's own state.
struct SceneRoutines {
  void (*setup)(void* scene);
  void (*frame)(void* scene, uint32_t elapsed, int phase, uint32_t progress);
  void (*teardown)(void* scene);
};

// The common entry of the poem scenes and the cards: one call per main-loop pass.
void scene_entry(SceneRun& run, const SceneTiming& timing, const SceneRoutines& routines,
                 void* scene);
