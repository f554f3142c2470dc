// Poem scenes 6 to 8: their entries for the scene table, and the picture state each keeps
// between frames. The state is the scene's own (its setup resets it); it is visible here so
// that tests can read it and set up the cases they need.
#pragma once

#include <cstdint>

#include "band/band_track.h"
#include "fx/random.h"
#include "scenes/poem_scene.h"

// Scene table entries 6..8.
void scene06_running_tape();
void scene07_fading_pen();
void scene08_rain_window();

// Scene 6: every band frame becomes a two-pixel slice at the right edge of the work buffer,
// and the tape moves two pixels to the left.
struct RunningTapeState {
  int last_row;  // band frame of the last slice added, -1 after setup
};
extern PoemScene running_tape_scene;
extern RunningTapeState running_tape;
// Moves the work buffer (64000 bytes) two pixels left and writes the slice of band frame f
// into columns 318 and 319: a bar for an onset above 90, else the eight bands, lowest at the
// bottom.
void tape_slice(const BandFrame* f, uint8_t* work);

// Scene 7: a pen circling with the loudness, its strokes fading one step per drawn frame.
struct FadingPenState {
  int previous_x, previous_y;  // 160, 100 after setup
  int pen_down;                // 0 after setup and whenever the music falls quiet
};
extern PoemScene fading_pen_scene;
extern FadingPenState fading_pen;
// One fade of the work buffer: every lit byte one step darker, gone below index 16.
void pen_fade(uint8_t* work);
// A stroke three pixels thick from (x0, y0) to (x1, y1) in colour c, into the work buffer.
void pen_stroke(uint8_t* work, int x0, int y0, int x1, int y1, int c);

// Scene 8: a glow behind a window pane, drops that wait and then run, trails that dry.
struct RainDrop {
  int32_t x, y;   // 16.16 pixels
  int32_t speed;  // 16.16 pixels per tick, downwards
  int size;       // pixels: the drop's radius and its trail's height
  int wait;       // ticks before the drop starts to run
  int active;
};
constexpr int RAIN_DROPS = 90;
// Bit 1 of PoemScene::flags for scene 8: the large drop has been made.
constexpr uint32_t RAIN_LARGE_DROP_MADE = 2;
struct RainWindowState {
  RainDrop drops[RAIN_DROPS];
  int frame_counter;  // drawn frames since setup, for the drying of the trails
  int previous_tick;  // elapsed of the previous drawn frame, -1 after setup
  RandomState random;
};
extern PoemScene rain_window_scene;
extern RainWindowState rain_window;
// Takes the first free drop (none free: nothing happens) at pixel (x, y), not yet moving.
void rain_new_drop(int x, int y, int size, int wait);
