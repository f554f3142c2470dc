// Poem scenes 9 to 11: their entries for the scene table, and the picture state each keeps
// between frames. The state is the scene's own (its setup resets it); it is visible here so
// that tests can read it and set up the cases they need.
#pragma once

#include <cstdint>

#include "band/band_track.h"
#include "fx/random.h"
#include "scenes/poem_scene.h"

// Scene table entries 9..11.
void scene09_snowfall();
void scene10_voice_loop();
void scene11_strata_city();

// Scene 9: flakes fall and settle on a ground of 40 columns; a strong onset freezes the snow.
constexpr int SNOW_PARTICLES = 420;
constexpr int SNOW_COLUMNS = 40;
struct SnowParticle {
  int32_t x, y;   // 16.16 pixels
  int32_t speed;  // 16.16 pixels per tick, downwards
  int colour;
  int size;  // pixels
  int active;
};
struct SnowfallState {
  SnowParticle particles[SNOW_PARTICLES];
  int ground[SNOW_COLUMNS];  // snow height of each 8-pixel column, sixteenths of a pixel
  int knock_ms;              // music time of the last knock
  int previous_ms;           // previous music time for band_peak_onset, -1 after setup
  int previous_tick;         // elapsed of the previous drawn frame, -1 after setup
  RandomState random;
};
extern PoemScene snowfall_scene;
extern SnowfallState snowfall;
// The low curve of frame f at position 0..6 (band 1 to band 3), shifted and scaled to 0..255.
int snow_low_curve(const BandFrame* f, int position);

// Scene 10: the spectrum as a closed loop, kept as a fading, rising echo; iron rings on onsets.
struct VoiceLoopState {
  int frame_counter;
  int ring_ms;      // music time of the last ring
  int previous_ms;  // previous music time for band_peak_onset, -1 after setup
};
extern PoemScene voice_loop_scene;  // its work buffer is the echo
extern VoiceLoopState voice_loop;
// The point of the loop at step 0..48 for radius r: step 0 straight below (160, 112).
void voice_loop_point(int step, int r, int* x, int* y);

// Scene 11: buildings on the horizon, eight earth layers, wind, rising salt, cracks.
constexpr int STRATA_SALT = 160;
constexpr int STRATA_STREAKS = 40;
struct SaltGrain {
  int x, y;  // y < 0: free
};
struct WindStreak {
  int x, y, length;  // length 0: free
};
struct StrataState {
  SaltGrain salt[STRATA_SALT];
  WindStreak wind[STRATA_STREAKS];
  int crack_ms;       // music time of the last crack
  int crack_x;        // column the last crack starts from
  int crack_counter;  // cracks opened so far
  int previous_ms;    // previous music time for band_peak_onset, -1 after setup
  int previous_tick;  // elapsed of the previous drawn frame, -1 after setup
  RandomState random;
};
extern PoemScene strata_scene;
extern StrataState strata;
// The band values of frame f at music time t, each 0..255.
struct StrataBands {
  int mid, bass, salt;
};
StrataBands strata_bands(const BandFrame* f, int32_t t);
// The row of the lower boundary of layer 0..6 at column x, at music time t with the bass.
int strata_boundary(int layer, int x, int32_t t, int bass);
