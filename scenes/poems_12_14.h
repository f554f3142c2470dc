// Poem scenes 12 to 14: their entries for the scene table, and the picture state each keeps
// between frames. The state is the scene's own (its setup resets it); it is visible here so
// that tests can read it and set up the cases they need.
#pragma once

#include <cstdint>

#include "band/band_track.h"
#include "scenes/poem_scene.h"

// Scene table entries 12..14.
void scene12_metal_sheets();
void scene13_turning_rings();
void scene14_tide_bell();

// Scene 12: eleven upright sheets swaying in a wave; strong onsets strike them in turn.
struct MetalSheetsState {
  int swing_phase;    // grows with the ticks, faster with the middle bands
  int strike_ms;      // music time of the last strike, -100000 after setup
  int struck;         // the sheet last struck, 0..10 (5 after setup)
  int strikes;        // strikes so far: the next struck sheet is (strikes * 4 + 3) mod 11
  int previous_ms;    // previous music time for band_peak_onset, -1 after setup
  int previous_tick;  // elapsed of the previous drawn frame, -1 after setup
};
extern PoemScene metal_sheets_scene;
extern MetalSheetsState metal_sheets;

// Scene 13: twelve rings of ten dashes, each ring one point of the band curve.
struct TurningRingsState {
  int turn;         // grows by 24 with every onset above 50
  int previous_ms;  // previous music time for band_peak_onset, -1 after setup
};
extern PoemScene turning_rings_scene;
extern TurningRingsState turning_rings;
// The point at angle a (1024ths of a turn, 0 at the top, clockwise) on the ring of radius r
// about the screen centre.
void turning_rings_point(int a, int r, int* x, int* y);

// Scene 14: a sea that rises with the loudness under lit band lines; strong onsets after 15 s
// ring a bell on the surface.
struct TideBellState {
  int bell_ms;      // music time of the last bell, -100000 after setup
  int bell_row;     // sea row at which it rang, 150 after setup
  int previous_ms;  // previous music time for band_peak_onset, -1 after setup
};
extern PoemScene tide_bell_scene;
extern TideBellState tide_bell;
// The sea row at music time t: 200 (not drawn) when quiet, up to 60 when loud; it follows
// the level averaged over the ten frames t, t - 100, .., t - 900.
int tide_sea_row(const BandTrack* track, int32_t t);
