// Poem scenes 15 to 17: their entries for the scene table, and the picture state each keeps
// between frames. The state is the scene's own (its setup resets it); it is visible here so
// that tests can read it and set up the cases they need.
#pragma once

#include <cstdint>

#include "fx/random.h"
#include "scenes/poem_scene.h"

// Scene table entries 15..17.
void scene15_echo_frames();
void scene16_breaking_glass();
void scene17_held_line();

// Scene 15: seven nested frames, each showing the level 380 ms later than the one outside it.
// No state of its own.
extern PoemScene echo_frames_scene;

// Scene 16: a glow and a beeping square while the glass is whole; cracks once it breaks.
constexpr int GLASS_CRACKS = 14;
constexpr int GLASS_CRACK_POINTS = 7;
constexpr int GLASS_NEVER = -100000;  // a break or beep time that has not happened
struct GlassPoint {
  int x, y;
};
struct GlassState {
  GlassPoint cracks[GLASS_CRACKS][GLASS_CRACK_POINTS];  // built at setup, point 0 the centre
  int break_ms;        // music time of the break, GLASS_NEVER while whole
  int beep_ms;         // music time of the last beep, GLASS_NEVER after setup
  int loudest_treble;  // 0..255
  int previous_ms;     // previous music time for band_peak_onset, -1 after setup
  RandomState random;
};
extern PoemScene glass_scene;
extern GlassState glass;
// The point at angle a (1024ths of a turn, any sign) and radius r around the screen centre.
GlassPoint glass_point(int a, int r);

// Scene 17: a line across the middle following the last half second's level; three knocks.
struct HeldLineState {
  int knock_count;  // 0..3
  int knock_x[3];
  int previous_ms;  // previous music time for band_peak_onset, -1 after setup
};
extern PoemScene held_line_scene;
extern HeldLineState held_line;
