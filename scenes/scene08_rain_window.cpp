// Scene 8, rain on a lit window: "cœurCŒUR", "vitreVITRE", "goutteGOUTTE", audios\M07.WAV
// (the music and band data of scene 2).
//
// A warm glow in the upper right swells with the bass, seen through a pane on which drops
// appear, wait, and then run down, leaving wet trails that slowly dry. The treble makes drops
// appear more often; at 20.3 s of music one large drop forms near the top.
#include <algorithm>

#include "fx/draw.h"
#include "fx/picture.h"
#include "fx/random.h"
#include "scenes/poems_06_08.h"
#include "video/display.h"
#include "video/framebuffer.h"

RainWindowState rain_window;

namespace {

constexpr int LARGE_DROP_MS = 20300;
constexpr int TRAIL_WET = 79;  // a fresh trail; it dries one index every third drawn frame
constexpr int TRAIL_DRY = 49;  // below this a trail is gone
constexpr int DROP_COLOUR = 89;
constexpr int HIGHLIGHT_COLOUR = 95;

int clamp_byte(int v) { return std::min(255, std::max(0, v)); }

void prepare(PoemScene&) {
  rng_seed(rain_window.random, 2807);
  for (RainDrop& d : rain_window.drops) d.active = 0;
  rain_window.previous_tick = -1;
  rain_window.frame_counter = 0;
}

void draw_glow(int bass) {
  const int b14 = bass / 14, b20 = bass / 20, g = bass * 9 / 255;
  for (int k = 0; k < 6; k++) {
    const int colour = 16 + std::min(3 * k + 4 + g, 31) * (k + 2) / 8;
    fill_rect(154 - b14 + 5 * k, 27 - b20 + 5 * k, 256 + b14 - 5 * k, 113 + b20 - 5 * k, colour);
  }
}

void wet_trail(uint8_t* trail, int xi, int yi, int size) {
  const int x0 = std::max(xi + (-size) / 2, 0), x1 = std::min(xi + size / 2, SCREEN_W - 1);
  const int y0 = std::max(yi - size, 0), y1 = std::min(yi, SCREEN_H - 1);
  for (int y = y0; y <= y1; y++) {
    for (int x = x0; x <= x1; x++) trail[y * SCREEN_W + x] = TRAIL_WET;
  }
}

// Moves one drop by dt ticks; returns 0 when it has left the pane below.
int move_drop(RainDrop& d, int dt, uint8_t* trail) {
  if (d.wait > 0) {
    d.wait -= dt;
  } else {
    const int32_t scale = d.size * 65536;
    d.speed += scale / 900 * dt;
    d.speed = std::min(d.speed, scale / 3);
    d.y += d.speed * dt;
    d.x += (static_cast<int32_t>(rng_below(rain_window.random, 3)) - 1) * 65536 / 4;
  }
  const int xi = d.x >> 16, yi = d.y >> 16;  // arithmetic: a drop may drift left of 0
  if (yi - d.size > SCREEN_H) return 0;
  if (trail != nullptr && d.wait <= 0) wet_trail(trail, xi, yi, d.size);
  return 1;
}

void draw(PoemScene& s, uint32_t elapsed, int32_t t) {
  const BandFrame* f = band_frame_at(&s.track, t);
  const int bass = clamp_byte((f->v[3] - 80) * 255 / 160);
  const int treble = clamp_byte(((f->v[8] + f->v[9] + f->v[10]) / 3 - 110) * 255 / 90);

  const int now = static_cast<int>(elapsed);
  if (rain_window.previous_tick < 0) rain_window.previous_tick = now;
  const int dt = now - rain_window.previous_tick;
  rain_window.previous_tick = now;

  RandomState& random = rain_window.random;
  if (static_cast<int>(rng_below(random, 256)) < treble / 2 + 10) {
    // The four draws in this order, whether or not a drop is free.
    const int wait = static_cast<int>(rng_below(random, 200)) + 20;
    const int size = static_cast<int>(rng_below(random, 3)) + 2;
    const int y = static_cast<int>(rng_below(random, 170));
    const int x = static_cast<int>(rng_below(random, 320));
    rain_new_drop(x, y, size, wait);
  }
  if (t >= LARGE_DROP_MS && !(s.flags & RAIN_LARGE_DROP_MADE)) {
    s.flags |= RAIN_LARGE_DROP_MADE;
    rain_new_drop(150, 10, 13, 25);
  }

  framebuffer_clear(0);
  draw_glow(bass);

  uint8_t* const trail = s.work;
  if (trail != nullptr) {
    rain_window.frame_counter++;
    if (rain_window.frame_counter % 3 == 0) picture_fade(trail, TRAIL_DRY);
  }
  for (RainDrop& d : rain_window.drops) {
    if (d.active && !move_drop(d, dt, trail)) d.active = 0;
  }
  if (trail != nullptr) picture_overlay(trail);  // the wet pixels over the picture
  for (const RainDrop& d : rain_window.drops) {
    if (!d.active) continue;
    const int xi = d.x >> 16, yi = d.y >> 16;
    fill_circle(xi, yi, d.size, DROP_COLOUR);
    fill_circle(xi - d.size / 3, yi - d.size / 3, d.size / 2, HIGHLIGHT_COLOUR);
  }
}

constexpr PoemScript script = {8, 1, 0, prepare, draw};

}  // namespace

PoemScene rain_window_scene = {&script, {}, 0, {}, {}, {}, nullptr};

void rain_new_drop(int x, int y, int size, int wait) {
  for (RainDrop& d : rain_window.drops) {
    if (d.active) continue;
    d = {x * 65536, y * 65536, 0, size, wait, 1};
    return;
  }
}

void scene08_rain_window() { poem_scene_entry(rain_window_scene); }
