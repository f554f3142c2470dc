// Scene 9, snowfall: "neigeNEIGE", "blancBLANC", "tocTOC", audios\M08.WAV.
//
// Flakes fall from the top, swaying in noise and pushed right by a wind that follows the lowest
// band; they settle on a ground of 40 columns that grows where they land and evens itself out;
// strong lows blow snow back up. A strong onset is a knock: for half a second the falling snow
// freezes in the air, and for 0.9 s the ground flashes.
#include <algorithm>

#include "fx/draw.h"
#include "fx/noise.h"
#include "fx/random.h"
#include "scenes/poems_09_11.h"
#include "video/framebuffer.h"

SnowfallState snowfall;

namespace {

constexpr int KNOCK_ONSET = 140;  // onsets above this knock
constexpr int NO_KNOCK = -100000;
constexpr int FREEZE_MS = 500;
constexpr int FLASH_MS = 900;
constexpr int GROUND_CAP = 1024;  // 64 pixels: landing flakes add nothing from here on
constexpr int32_t FALL_SPEED = 21845;  // a third of a pixel per tick: lifted snow stops gaining

void prepare(PoemScene&) {
  rng_seed(snowfall.random, 2508);
  for (SnowParticle& p : snowfall.particles) p.active = 0;
  for (int& g : snowfall.ground) g = static_cast<int>(rng_below(snowfall.random, 8)) * 16 + 160;
  // The setup resets these after band_open; band_open touches none of them.
  snowfall.previous_ms = -1;
  snowfall.knock_ms = NO_KNOCK;
  snowfall.previous_tick = -1;
}

void new_particle(int x, int y, int32_t speed, int colour, int size) {
  for (SnowParticle& p : snowfall.particles) {
    if (p.active) continue;
    p.x = x * 65536;
    p.y = y * 65536;
    p.speed = speed;
    p.colour = colour;
    p.size = size;
    p.active = 1;
    return;
  }
}

void new_snow(const BandFrame* f, int low, int high, int32_t wind) {
  RandomState& r = snowfall.random;
  int sum = 0;
  for (int a = 0; a <= 6; a++) sum += snow_low_curve(f, a);
  const int n = sum / 450 + 1;
  // Flakes start up to s pixels left of the screen, where the wind will carry them in.
  const int s = (wind * 260) >> 16;
  for (int k = 0; k < n; k++) {
    const int colour = static_cast<int>(rng_below(r, 14)) + 24;
    const int32_t speed = static_cast<int32_t>(rng_below(r, 21845)) + 21845;
    const int x = static_cast<int>(rng_below(r, static_cast<uint32_t>(s + 330))) - s;
    new_particle(x, -4, speed, colour, 2);
  }
  if (high > 60 && static_cast<int>(rng_below(r, 255)) < high / 3) {
    new_particle(static_cast<int>(rng_below(r, 320)), -6, 32768, 47, 4);
  }
  if (low > 120) {
    for (int i = 0; i < SNOW_COLUMNS; i++) {
      int& g = snowfall.ground[i];
      if (g > 32 && static_cast<int>(rng_below(r, 1000)) < low - 120) {
        g -= 8;
        new_particle(8 * i + 4, 198 - g / 16, -32768, 28, 2);
      }
    }
  }
}

void move_and_draw_particles(int dt, int32_t wind, bool frozen) {
  for (int k = 0; k < SNOW_PARTICLES; k++) {
    SnowParticle& p = snowfall.particles[k];
    if (!p.active) continue;
    if (!frozen) {
      p.y += p.speed * dt;
      if (p.speed < FALL_SPEED) p.speed += dt * 1024;
      const int32_t d = value_noise_1d(p.y / 24 + k * 65536, 9);
      p.x += ((d >> 2) + wind) * dt;
    }
    const int xi = p.x >> 16, yi = p.y >> 16;
    if (xi < -40 || xi > 360) {
      p.active = 0;
      continue;
    }
    // Truncating: x from -7 to -1 still lands on column 0.
    const int c = xi / 8;
    if (c >= 0 && c < SNOW_COLUMNS && yi >= 200 - snowfall.ground[c] / 16) {
      if (snowfall.ground[c] < GROUND_CAP) snowfall.ground[c] += 26;
      p.active = 0;
      continue;
    }
    fill_rect(xi, yi, xi + p.size - 1, yi + p.size - 1, p.colour);
  }
}

void even_ground() {
  int* g = snowfall.ground;
  for (int i = 0; i < SNOW_COLUMNS - 1; i++) {
    const int d = g[i] - g[i + 1];
    if (d > 24 || d < -24) {
      const int q = d / 4;
      g[i] -= q;
      g[i + 1] += q;
    }
  }
}

void draw_ground(const BandFrame* f, int flash) {
  for (int i = 0; i < SNOW_COLUMNS; i++) {
    const int top = 200 - snowfall.ground[i] / 16;
    if (flash > 0) {
      fill_rect(8 * i, top, 8 * i + 7, 199, 80 + flash);
    } else {
      const int c = snow_low_curve(f, (7 * i) / 40) * 19 / 255 + 12;
      fill_rect(8 * i, top, 8 * i + 7, 199, c + 44);
      fill_rect(8 * i, top, 8 * i + 7, top + 3, c + 48);  // a brighter crust
    }
  }
}

void draw(PoemScene& s, uint32_t elapsed, int32_t t) {
  const BandFrame* f = band_frame_at(&s.track, t);
  const int peak = band_peak_onset(&s.track, snowfall.previous_ms, t);
  snowfall.previous_ms = t;
  if (peak > KNOCK_ONSET) snowfall.knock_ms = t;

  const int now = static_cast<int>(elapsed);
  if (snowfall.previous_tick < 0) snowfall.previous_tick = now;
  const int dt = now - snowfall.previous_tick;
  snowfall.previous_tick = now;

  const int age = t - snowfall.knock_ms;
  const bool frozen = age >= 0 && age < FREEZE_MS;
  const int flash = age >= 0 && age < FLASH_MS ? (FLASH_MS - age) * 15 / FLASH_MS : 0;

  const int low = f->v[3];
  const int high = std::min(f->v[8] * 3, 255);
  const int32_t wind = low > 40 ? ((low - 40) * 65536) / 260 : 0;

  if (!frozen) new_snow(f, low, high, wind);
  framebuffer_clear(0);
  move_and_draw_particles(dt, wind, frozen);
  even_ground();
  draw_ground(f, flash);
}

constexpr PoemScript script = {9, 0, 0, prepare, draw};

}  // namespace

PoemScene snowfall_scene = {&script, {}, 0, {}, {}, {}, nullptr};

int snow_low_curve(const BandFrame* f, int position) {
  const int b = (position * 512) / 6 + 256;
  const int i = b >> 8, w = b & 255;
  const int v = i >= 3 ? f->v[6] : (f->v[3 + i] * (256 - w) + f->v[4 + i] * w) >> 8;
  return std::min(255, std::max(0, (v - 60) * 255 / 120));
}

void scene09_snowfall() { poem_scene_entry(snowfall_scene); }
