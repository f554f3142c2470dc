// Scene 3, wave and ripples: "ondeONDE", "tocTOC", "souffleSOUFFLE", audios\M01.WAV.
//
// A wave band across the middle (thickness from the low bands, undulation from the middle
// ones), a ring from the centre for each strong onset, and random dots that thicken with the
// high bands. No fade-in: the setup uploads the palette as it is.
#include <algorithm>

#include "fx/draw.h"
#include "fx/fixed.h"
#include "fx/noise.h"
#include "fx/random.h"
#include "scenes/first_poems.h"
#include "video/framebuffer.h"

RipplesState ripples;

namespace {

constexpr int RIPPLE_ONSET = 60;  // onsets above this start a ring
constexpr int RIPPLE_MS = 2600;   // a ring grows and fades over this much music time
constexpr int NO_RIPPLE = -100000;

void prepare(PoemScene&) {
  rng_seed(ripples.random, 101);
  ripples.previous_ms = -1;
  ripples.ring_position = 0;
  for (Ripple& r : ripples.ring) r = {NO_RIPPLE, 0};
}

void draw_wave(int32_t t, int low, int mid) {
  int a = low > 60 ? (low - 60) * 100 / 140 : 0;
  if (a > 96) a = 96;
  if (a <= 0) return;
  for (int x = 0; x < 320; x += 2) {
    int c = 100;
    if (mid > 80) {
      const int32_t sine = SineTable[static_cast<uint32_t>(t / 4 + 5 * x) & 1023];
      c += (sine * ((mid - 80) / 7)) >> 16;
    }
    const int32_t n = value_noise_1d(t * 40 + (x * 65536) / 23, 7);
    const int shade = ((n * 96) >> 16) + 160;
    int drawn = -1;  // half-height already drawn
    for (int k = 1; k <= 8; k++) {
      const int w = 248 - 31 * (k - 1);
      const int h = k * a / 8;
      const int g = ((w / 8) * (low + 60) / 255) * shade / 256;
      if (g >= 1 && h > drawn) {
        const int colour = 16 + std::min(g, 31);
        fill_rect(x, c - h, x + 1, c - drawn - 1, colour);
        fill_rect(x, c + drawn + 1, x + 1, c + h, colour);
        drawn = h;
      }
    }
  }
}

void draw_ripples(int32_t t) {
  for (const Ripple& ring : ripples.ring) {
    const int age = t - ring.start;
    if (age < 0 || age >= RIPPLE_MS) continue;
    const int32_t p = age * 65536 / RIPPLE_MS;
    const int32_t e = ease(EASE_CUBIC_OUT, p);
    const int r = ((e * 170) >> 16) + 6;
    const int b = (((65536 - p) * 31) >> 16) * ring.strength / 255;
    if (b < 1) continue;
    draw_circle(160, 100, r, 48 + b);
    draw_circle(160, 100, r - 1, 48 + b);
    if (r > 8) draw_circle(160, 100, r - 4, 48 + b / 2);
  }
}

void draw(PoemScene& s, uint32_t, int32_t t) {
  const int peak = band_peak_onset(&s.track, ripples.previous_ms, t);
  ripples.previous_ms = t;
  if (peak > RIPPLE_ONSET) {
    ripples.ring[ripples.ring_position] = {t, peak};
    ripples.ring_position = (ripples.ring_position + 1) & 7;
  }
  const BandFrame* f = band_frame_at(&s.track, t);
  const int low = (f->v[3] + f->v[4] + f->v[5]) / 3;
  const int mid = (f->v[6] + f->v[7]) / 2;
  const int high = (f->v[9] + f->v[10]) / 2;

  framebuffer_clear(0);
  draw_wave(t, low, mid);
  draw_ripples(t);
  if (high > 50) scatter_pixels(ripples.random, 0, 0, 319, 199, (high - 50) / 8, 84, 95);
}

constexpr PoemScript script = {3, 0, 1, prepare, draw};

}  // namespace

PoemScene ripples_scene = {&script, {}, 0, {}, {}, {}, nullptr};

void scene03_ripples() { poem_scene_entry(ripples_scene); }
