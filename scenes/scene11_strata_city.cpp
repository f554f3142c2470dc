// Scene 11, strata and city: "terreTERRE", "villeVILLE", "ventVENT", "selSEL", "failleFAILLE",
// audios\M10.WAV.
//
// A cross-section of the ground: twenty buildings on the horizon at row 70, below them eight
// layers of earth whose boundaries wander in noise and heave with the bass. Wind streaks cross
// the sky from right to left, more of them with the middle bands; salt grains rise through the
// earth, more as the music goes on and with the high bands; a strong onset with loud middle
// bands opens a crack that runs down from the surface and fades.
#include <algorithm>

#include "fx/draw.h"
#include "fx/noise.h"
#include "fx/random.h"
#include "scenes/poems_09_11.h"
#include "video/framebuffer.h"

StrataState strata;

namespace {

constexpr int CRACK_ONSET = 80;    // onsets above this crack the ground
constexpr int CRACK_BANDS = 250;   // ... when bands 2 and 3 together are above this
constexpr int CRACK_GAP_MS = 800;  // no new crack sooner than this after the last
constexpr int CRACK_MS = 2600;
constexpr int NO_CRACK = -100000;
constexpr int HORIZON = 70;
constexpr int LAYERS = 8;

int clamp_byte(int v) { return std::min(255, std::max(0, v)); }

void prepare(PoemScene&) {
  rng_seed(strata.random, 3910);
  for (WindStreak& w : strata.wind) w.length = 0;
  for (SaltGrain& g : strata.salt) g.y = -1;
  strata.previous_ms = -1;
  strata.crack_ms = NO_CRACK;
  strata.crack_x = 160;
  strata.previous_tick = -1;
  strata.crack_counter = 0;
}

void draw_city() {
  for (int x = 0; x <= 304; x += 16) {
    const int h = static_cast<int>(lattice_hash(static_cast<uint32_t>(x), 0, 3) % 18u);
    fill_rect(x, 64 - h, x + 13, HORIZON, 52 + (x / 16) % 3);
  }
}

void draw_earth(int32_t t, int bass) {
  for (int x = 0; x <= 316; x += 4) {
    int p = HORIZON + 1;
    for (int i = 0; i < LAYERS; i++) {
      const int b = i < LAYERS - 1 ? strata_boundary(i, x + 3, t, bass) : 200;
      const int colour = 16 + std::min((i % 2 == 0 ? 10 : 6) + (bass * i) / 160, 31);
      // Each layer ends two rows above the next boundary, leaving a dark seam; a layer one
      // row thin is all seam (fill_rect would otherwise swap its corners and fill upwards).
      // A boundary heaved above the horizon does not lift the next layer over the city.
      const int top = std::max(p, HORIZON + 1);
      if (b - 2 >= top) fill_rect(x, top, x + 3, b - 2, colour);
      p = b;
    }
  }
}

void draw_crack(int32_t t) {
  const int age = t - strata.crack_ms;
  if (age < 0 || age >= CRACK_MS) return;
  const int end = (age * 260) / 700 + HORIZON;
  const int colour = (CRACK_MS - age) * 15 / CRACK_MS + 88;
  int x = strata.crack_x;
  for (int y = HORIZON; y < end && y < 200; y += 6) {
    const int o = static_cast<int>(
        lattice_hash(static_cast<uint32_t>(strata.crack_x), static_cast<uint32_t>(y), 9) % 13u);
    const int n = x + o - 6;
    draw_line(x, y, n, y + 6, colour);
    draw_line(x + 1, y, n + 1, y + 6, colour);
    x = n;
  }
}

void move_salt(int salt, int dt) {
  int n = salt / 40;
  for (int i = 0; i < STRATA_SALT && n > 0; i++) {
    SaltGrain& g = strata.salt[i];
    if (g.y >= 0) continue;
    g.x = static_cast<int>(rng_below(strata.random, 320));
    g.y = 199 - static_cast<int>(rng_below(strata.random, 40));
    n--;
  }
  for (int i = 0; i < STRATA_SALT; i++) {
    SaltGrain& g = strata.salt[i];
    if (g.y < 0) continue;
    fill_rect(g.x, g.y, g.x + 1, g.y + 1, 81 + (i & 6));
    g.y -= dt;
    if (g.y <= HORIZON) g.y = -1;
  }
}

void move_wind(int mid, int dt) {
  int n = mid > 30 ? mid / 70 + 1 : 0;
  for (int k = 0; k < STRATA_STREAKS && n > 0; k++) {
    WindStreak& w = strata.wind[k];
    if (w.length != 0) continue;
    w.x = static_cast<int>(rng_below(strata.random, 40)) + 320;
    w.y = static_cast<int>(rng_below(strata.random, 40)) + 4;
    w.length = static_cast<int>(rng_below(strata.random, 50)) + 20;
    n--;
  }
  const int speed = ((mid / 30 + 3) * dt) / 2;
  for (int k = 0; k < STRATA_STREAKS; k++) {
    WindStreak& w = strata.wind[k];
    if (w.length == 0) continue;
    draw_line(w.x, w.y, w.x + w.length, w.y, 64 + (k & 7));
    w.x -= speed;
    if (w.x + w.length < 0) w.length = 0;
  }
}

void draw(PoemScene& s, uint32_t elapsed, int32_t t) {
  const BandFrame* f = band_frame_at(&s.track, t);
  const int peak = band_peak_onset(&s.track, strata.previous_ms, t);
  strata.previous_ms = t;
  const StrataBands bands = strata_bands(f, t);

  if (peak > CRACK_ONSET && f->v[5] + f->v[6] > CRACK_BANDS && t - strata.crack_ms > CRACK_GAP_MS) {
    strata.crack_ms = t;
    strata.crack_x = (strata.crack_counter * 97) % 240 + 40;
    strata.crack_counter++;
  }

  const int now = static_cast<int>(elapsed);
  if (strata.previous_tick < 0) strata.previous_tick = now;
  const int dt = now - strata.previous_tick;
  strata.previous_tick = now;

  framebuffer_clear(0);
  draw_city();
  draw_earth(t, bands.bass);
  draw_crack(t);
  move_salt(bands.salt, dt);
  move_wind(bands.mid, dt);
}

constexpr PoemScript script = {11, 0, 0, prepare, draw};

}  // namespace

PoemScene strata_scene = {&script, {}, 0, {}, {}, {}, nullptr};

StrataBands strata_bands(const BandFrame* f, int32_t t) {
  StrataBands b;
  b.mid = clamp_byte(((f->v[6] + f->v[7]) / 2 - 50) * 255 / 100);
  b.bass = clamp_byte((f->v[3] - 140) * 255 / 90);
  // Grows by one every 140 ms of music, plus the two bands above the middle.
  b.salt = clamp_byte(t / 140 + (f->v[9] + f->v[10]) * 2);
  return b;
}

int strata_boundary(int layer, int x, int32_t t, int bass) {
  const int32_t fixed = value_noise_1d((x * 65536) / 70 + layer * 196608, 70);
  const int32_t flow =
      value_noise_1d((x * 65536) / 90 + 25 * t, static_cast<uint32_t>(layer) + 71);
  // The bass heaves the boundary by up to 16 rows; 25 t makes it flow sideways with the music.
  return ((flow * bass) >> 20) + 18 * layer + ((fixed * 9) >> 16) + 82;
}

void scene11_strata_city() { poem_scene_entry(strata_scene); }
