// Poem scenes 1 to 5: their entries for the scene table, and the picture state each keeps
// between frames. The state is the scene's own (its setup resets it); it is visible here so
// that tests can read it and set up the cases they need.
#pragma once

#include <cstdint>

#include "band/band_track.h"
#include "fx/random.h"
#include "scenes/poem_scene.h"

// Scene table entries 1..5.
void scene01_waterfall();
void scene02_night_sky();
void scene03_ripples();
void scene04_water_bell();
void scene05_clock();

// Scene 1: every band frame becomes a line at the top of the work buffer; older lines move down.
struct WaterfallState {
  int last_row;  // band frame of the last line drawn, -1 after setup
};
extern PoemScene waterfall_scene;
extern WaterfallState waterfall;
// The line of band frame f into row (320 bytes): the bands mirrored about the centre line.
void waterfall_line(const BandFrame* f, uint8_t* row);

// Scene 2: noise clouds lit around a fixed moon by the bass, stars in the clear cells.
struct NightSkyState {
  uint16_t moon_distance[1000];  // per cell, row-major
  int envelope;                  // glow, 0..255
  int previous_tick;             // elapsed of the previous drawn frame, -1 after setup
};
extern PoemScene night_sky_scene;
extern NightSkyState night_sky;

// Scene 3: a wave band, rings from the centre on strong onsets, a breath of dots.
struct Ripple {
  int start;     // music time, ms
  int strength;  // 0..255
};
struct RipplesState {
  Ripple ring[8];
  int ring_position;  // the entry the next ripple takes
  int previous_ms;    // previous music time for band_peak_onset, -1 after setup
  RandomState random;
};
extern PoemScene ripples_scene;
extern RipplesState ripples;

// Scene 4: twelve water lines, a bell that recolours them, rising bubbles.
struct Bubble {
  int x, y;  // y < 0: free
  int speed;
};
struct WaterBellState {
  Bubble bubbles[40];
  int bell_ms;
  int bell_strength;
  int previous_ms;
  RandomState random;
};
extern PoemScene water_bell_scene;
extern WaterBellState water_bell;

// Scene 5: 60 dial dots, the next lit on each strong onset; a ring while band 3 is loud.
struct ClockState {
  int dots[60];  // 0 never lit, else 16..31
  int hand;      // last lit position, 59 after setup
  int active_ms;
  int previous_ms;
};
extern PoemScene clock_scene;
extern ClockState clock_dial;
// Centre of dial position i (0 at the top, clockwise).
void clock_dial_point(int i, int* x, int* y);
