// Scene 16, breaking glass: "blancBLANC", "bipBIP", "verreVERRE", audios\M14.WAV.
//
// A pane of glass. While it is whole the treble lights a glow across the middle and each onset
// makes the centre square beep. Once the loudest treble heard has passed 200, the first onset
// after 15 s breaks it: fourteen cracks from the centre, fading over 4.5 s to a trace that
// stays. The cracks come from a fixed seed, so every run and every replay breaks the same way.
#include <algorithm>

#include "fx/draw.h"
#include "fx/fixed.h"
#include "fx/random.h"
#include "scenes/poems_15_17.h"
#include "video/framebuffer.h"

GlassState glass;

namespace {

constexpr uint32_t CRACK_SEED = 1414;
constexpr int BREAK_ONSET = 60;    // onsets above this beep, or break the glass
constexpr int BREAK_TREBLE = 200;  // the loudest treble must have passed this to break
constexpr int BREAK_AFTER_MS = 15000;
constexpr int GLOW_TREBLE = 120;  // treble above this lights the glow
constexpr int BEEP_MS = 140;
constexpr int SETTLE_MS = 4500;  // the cracks fade over this much music time
constexpr int CRACK_TRACE = 6;   // ... down to this brightness (index 70)

constexpr int GLOW_BASE = 16;
constexpr int BEEP_BASE = 48;
constexpr int CRACK_BASE = 64;

// One draw per crack for its direction, then two per point: the step out, the turn.
void build_cracks() {
  for (int c = 0; c < GLASS_CRACKS; c++) {
    GlassPoint* crack = glass.cracks[c];
    int a = (c * 1024) / GLASS_CRACKS + static_cast<int>(rng_below(glass.random, 50));
    crack[0] = {160, 100};
    int r = 0;
    for (int k = 1; k < GLASS_CRACK_POINTS; k++) {
      r += static_cast<int>(rng_below(glass.random, 26)) + 12;
      a += static_cast<int>(rng_below(glass.random, 90)) - 45;
      crack[k] = glass_point(a, r);
    }
  }
}

void prepare(PoemScene&) {
  rng_seed(glass.random, CRACK_SEED);
  glass.break_ms = GLASS_NEVER;
  glass.beep_ms = GLASS_NEVER;
  glass.previous_ms = -1;
  glass.loudest_treble = 0;
  build_cracks();
}

void draw_whole(int32_t t, int treble) {
  const int g = treble > GLOW_TREBLE ? std::min((treble - GLOW_TREBLE) * 100 / 135, 100) : 0;
  if (g > 0) {
    // Wide dim bands first, each narrower one brighter on top of it.
    for (int k = 1; k <= 8; k++) {
      const int c = ((31 * k) / 8) * treble / 255;
      if (c < 1) continue;
      const int h = ((9 - k) * g) / 8;
      fill_rect(0, 100 - h, 319, 100 + h, c + GLOW_BASE);
    }
  }
  const int age = t - glass.beep_ms;
  if (age >= 0 && age < BEEP_MS) {
    const int b = (BEEP_MS - age) * 15 / BEEP_MS;
    if (b > 0) fill_rect(150, 90, 170, 110, b + BEEP_BASE);
  }
}

void draw_broken(int32_t t) {
  const int age = t - glass.break_ms;
  const int g = age < SETTLE_MS ? (SETTLE_MS - age) * 31 / SETTLE_MS : 0;
  const int colour = CRACK_BASE + std::max(g, CRACK_TRACE);
  for (const auto& crack : glass.cracks) {
    for (int k = 0; k + 1 < GLASS_CRACK_POINTS; k++) {
      const GlassPoint p = crack[k], q = crack[k + 1];
      draw_line(p.x, p.y, q.x, q.y, colour);
      draw_line(p.x + 1, p.y, q.x + 1, q.y, colour);
    }
  }
}

void draw(PoemScene& s, uint32_t, int32_t t) {
  const int peak = band_peak_onset(&s.track, glass.previous_ms, t);
  glass.previous_ms = t;
  const BandFrame* f = band_frame_at(&s.track, t);
  const int treble = (f->v[8] + f->v[9] + f->v[10]) / 3;

  if (glass.break_ms < 0) {
    glass.loudest_treble = std::max(glass.loudest_treble, treble);
    if (peak > BREAK_ONSET) {
      if (glass.loudest_treble > BREAK_TREBLE && t > BREAK_AFTER_MS) {
        glass.break_ms = t;
      } else {
        glass.beep_ms = t;
      }
    }
  }

  framebuffer_clear(0);
  if (glass.break_ms < 0) {
    draw_whole(t, treble);
  } else {
    draw_broken(t);
  }
}

constexpr PoemScript script = {16, 0, 1, prepare, draw};

}  // namespace

PoemScene glass_scene = {&script, {}, 0, {}, {}, {}, nullptr};

GlassPoint glass_point(int a, int r) {
  const uint32_t i = static_cast<uint32_t>(a) & 1023;
  return {160 + ((r * SineTable[i]) >> 16), 100 - ((r * SineTable[i + 256]) >> 16)};
}

void scene16_breaking_glass() { poem_scene_entry(glass_scene); }
