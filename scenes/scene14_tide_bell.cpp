// Scene 14, tide and bell: "maréeMARÉE", "ondeONDE", "clocheCLOCHE", audios\M12.WAV.
//
// A sea at the bottom rises and falls slowly with the loudness, its surface moved by two
// waves; eight lines across the screen light with the band levels. After the first 15 s each
// strong onset rings a bell on the surface: three rings spread from where the sea stood.
#include <algorithm>

#include "fx/draw.h"
#include "fx/fixed.h"
#include "scenes/poems_12_14.h"
#include "video/framebuffer.h"

TideBellState tide_bell;

namespace {

constexpr int BELL_ONSET = 60;    // onsets above this ring the bell ...
constexpr int BELL_FROM_MS = 15000;  // ... once the music has passed this time
constexpr int BELL_MS = 3500;     // the rings grow and fade over this much music time
constexpr int NO_BELL = -100000;

int32_t sine_at(int angle) { return SineTable[static_cast<uint32_t>(angle) & 1023]; }

void prepare(PoemScene&) {
  tide_bell.previous_ms = -1;
  tide_bell.bell_ms = NO_BELL;
  tide_bell.bell_row = 150;
}

void draw(PoemScene& s, uint32_t, int32_t t) {
  const BandFrame* f = band_frame_at(&s.track, t);
  const int peak = band_peak_onset(&s.track, tide_bell.previous_ms, t);
  tide_bell.previous_ms = t;
  const int sea = tide_sea_row(&s.track, t);
  if (peak > BELL_ONSET && t > BELL_FROM_MS) {
    tide_bell.bell_ms = t;
    tide_bell.bell_row = sea;
  }

  framebuffer_clear(0);
  for (int k = 0; k < 8; k++) {
    const int y = 185 - 22 * k;
    const int v = f->v[BAND_FIRST + k];
    if (v < 50) continue;
    const int c = std::min((v - 50) * 15 / 160, 15);
    if (c > 0) fill_rect(0, y, 319, y + 1, 48 + c);
  }

  if (sea < 200) {
    for (int x = 0; x < 320; x += 2) {
      const int k = x / 2;
      const int y = sea + ((sine_at(t / 5 + 12 * k) * 3) >> 16) +
                    ((sine_at(-(t / 11) + 4 * k) * 4) >> 16);
      if (y < 199) fill_gradient(x, y, x + 1, 199, 47, 24);
    }
  }

  const int age = t - tide_bell.bell_ms;
  if (age >= 0 && age < BELL_MS) {
    const int b = (BELL_MS - age) * 15 / BELL_MS;
    for (int j = 0; j < 3; j++) {
      const int r = (age * 160 - 64000 * j) / BELL_MS;
      if (r > 0 && b > 0) draw_circle(160, tide_bell.bell_row, r, 64 + b);
    }
  }
}

constexpr PoemScript script = {14, 0, 1, prepare, draw};

}  // namespace

PoemScene tide_bell_scene = {&script, {}, 0, {}, {}, {}, nullptr};

int tide_sea_row(const BandTrack* track, int32_t t) {
  int sum = 0;
  for (int j = 0; j < 10; j++) sum += band_frame_at(track, t - 100 * j)->v[BAND_LEVEL];
  const int a = sum / 10;
  const int tide = a > 110 ? (a - 110) * 140 / 145 : 0;
  return 200 - tide;
}

void scene14_tide_bell() { poem_scene_entry(tide_bell_scene); }
