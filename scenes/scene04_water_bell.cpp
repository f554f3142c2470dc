// Scene 4, water lines, bell and bubbles: "eauEAU", "clocheCLOCHE", "bulleBULLE",
// audios\M03.WAV.
//
// Twelve wavy lines down the screen, each 150 ms of music later than the one above, so the
// motion flows downwards. A strong onset rings the bell: for 0.9 s the lines take the bell
// colours and swell, and up to seven bubbles start rising from below the screen.
#include "fx/draw.h"
#include "fx/fixed.h"
#include "fx/random.h"
#include "scenes/first_poems.h"
#include "video/framebuffer.h"

WaterBellState water_bell;

namespace {

constexpr int BELL_ONSET = 60;
constexpr int BELL_MS = 900;
constexpr int NO_BELL = -100000;
constexpr int BUBBLES_PER_BELL = 7;
constexpr int LINE_DELAY_MS = 150;

void prepare(PoemScene&) {
  rng_seed(water_bell.random, 303);
  water_bell.previous_ms = -1;
  water_bell.bell_ms = NO_BELL;
  water_bell.bell_strength = 0;
  for (Bubble& b : water_bell.bubbles) b.y = -1;
}

int32_t sine_at(int angle) { return SineTable[static_cast<uint32_t>(angle) & 1023]; }

void ring_bell(int32_t t, int peak) {
  water_bell.bell_ms = t;
  water_bell.bell_strength = peak;
  int launched = 0;
  for (Bubble& b : water_bell.bubbles) {
    if (launched == BUBBLES_PER_BELL) break;
    if (b.y >= 0) continue;
    b.x = static_cast<int>(rng_below(water_bell.random, 260)) + 30;
    b.y = static_cast<int>(rng_below(water_bell.random, 60)) + 200;
    b.speed = static_cast<int>(rng_below(water_bell.random, 3)) + 1;
    launched++;
  }
}

void draw_line_of_water(const BandTrack& track, int i, int32_t t) {
  const int32_t ti = t - LINE_DELAY_MS * i;
  const BandFrame* g = band_frame_at(&track, ti);
  const int low = (g->v[3] + g->v[4] + g->v[5]) / 3;
  int amplitude = low > 60 ? (low - 60) * 9 / 195 + 1 : 0;
  int colour = g->v[0] > 70 ? (g->v[0] - 70) * 31 / 185 + 16 : 16;
  const int age = ti - water_bell.bell_ms;
  if (age >= 0 && age < BELL_MS) {
    colour = ((BELL_MS - age) * 31 / BELL_MS) * water_bell.bell_strength / 255 + 48;
    amplitude += 3;
  }
  if (colour == 16) return;

  const int y0 = 14 * i + 30;
  int a = ti / 6 + 90 * i;
  int b = -(ti / 9);
  const int half = amplitude / 2;
  int previous = 0;
  for (int x = 0; x <= 320; x += 4) {
    const int y = ((sine_at(a) * amplitude) >> 16) + y0 + ((sine_at(b) * half) >> 16);
    a += 16;
    b += 44;
    if (x > 0) {
      draw_line(x - 4, previous, x, y, colour);
      draw_line(x - 4, previous + 1, x, y + 1, colour);
    }
    previous = y;
  }
}

void draw(PoemScene& s, uint32_t, int32_t t) {
  const int peak = band_peak_onset(&s.track, water_bell.previous_ms, t);
  water_bell.previous_ms = t;
  if (peak > BELL_ONSET) ring_bell(t, peak);

  framebuffer_clear(0);
  for (int i = 0; i < 12; i++) draw_line_of_water(s.track, i, t);

  // Bubbles move per drawn frame, not with the music.
  for (int i = 0; i < 40; i++) {
    Bubble& b = water_bell.bubbles[i];
    if (b.y < 0) continue;
    b.y -= b.speed;
    if (b.y < 20) {
      b.y = -1;
      continue;
    }
    const int sway = (sine_at(9 * b.y + 100 * i) * 4) >> 16;
    draw_circle(b.x + sway, b.y, b.speed / 2 + 2, b.y / 22 + 86);
  }
}

constexpr PoemScript script = {4, 0, 1, prepare, draw};

}  // namespace

PoemScene water_bell_scene = {&script, {}, 0, {}, {}, {}, nullptr};

void scene04_water_bell() { poem_scene_entry(water_bell_scene); }
