// Scene 13, turning rings: "tourTOUR", audios\M11.WAV.
//
// Twelve concentric rings of ten dashes about the centre, the lowest band inside and the
// highest outside, each as bright as its point of the band curve; a quiet ring disappears.
// Every onset turns the rings one notch, the outer ones further, so the pattern steps with the
// beat and stands still between onsets.
#include "fx/draw.h"
#include "fx/fixed.h"
#include "scenes/poems_12_14.h"
#include "video/framebuffer.h"

TurningRingsState turning_rings;

namespace {

constexpr int TURN_ONSET = 50;  // onsets above this turn the rings
constexpr int TURN_STEP = 24;   // ring i turns (i + 1) * 24 / 3 steps per onset
constexpr int RINGS = 12;
constexpr int DASHES = 10;
constexpr int QUIET = 70;       // curve values below this leave the ring out
constexpr int CHORD = 20;       // a dash is three chords of 20 steps

void prepare(PoemScene&) {
  turning_rings.previous_ms = -1;
  turning_rings.turn = 0;
}

void draw(PoemScene& s, uint32_t, int32_t t) {
  const BandFrame* f = band_frame_at(&s.track, t);
  const int peak = band_peak_onset(&s.track, turning_rings.previous_ms, t);
  turning_rings.previous_ms = t;
  if (peak > TURN_ONSET) turning_rings.turn += TURN_STEP;

  framebuffer_clear(0);
  for (int i = 0; i < RINGS; i++) {
    const int r = 8 + 8 * i;
    const int v = band_curve(f, i, RINGS);
    if (v < QUIET) continue;
    const int c = (v - QUIET) * 31 / 185;
    if (c < 1) continue;
    const int colour = 16 + c;
    const int b = ((i + 1) * turning_rings.turn) / 3 + 37 * i;
    for (int k = 0; k < DASHES; k++) {
      const int a = b + (1024 * k) / DASHES;
      for (int m = 0; m < 3; m++) {
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        turning_rings_point(a + CHORD * m, r, &x0, &y0);
        turning_rings_point(a + CHORD * (m + 1), r, &x1, &y1);
        draw_line(x0, y0, x1, y1, colour);
        draw_line(x0, y0 + 1, x1, y1 + 1, colour);
      }
    }
  }
}

constexpr PoemScript script = {13, 0, 1, prepare, draw};

}  // namespace

PoemScene turning_rings_scene = {&script, {}, 0, {}, {}, {}, nullptr};

void turning_rings_point(int a, int r, int* x, int* y) {
  const uint32_t k = static_cast<uint32_t>(a) & 1023;
  *x = 160 + ((r * SineTable[k]) >> 16);
  *y = 100 - ((r * SineTable[k + 256]) >> 16);
}

void scene13_turning_rings() { poem_scene_entry(turning_rings_scene); }
