// Scene 2, night sky: "nuageNUAGE", "luneLUNE", "étoileÉTOILE", audios\M07.WAV.
//
// Noise clouds drift with the music on the cell grid; the treble thickens them; the bass lights
// those around a fixed moon (fast attack, slow release); clear cells hold twinkling stars; once,
// at 20.3 s of music, a shooting star crosses.
#include <algorithm>

#include "fx/draw.h"
#include "fx/fixed.h"
#include "fx/noise.h"
#include "fx/random.h"
#include "scenes/first_poems.h"
#include "video/framebuffer.h"

NightSkyState night_sky;

namespace {

constexpr int SHOOTING_STAR_MS = 20300;
constexpr int SHOOTING_STAR_LENGTH = 1300;

int clamp_byte(int v) { return std::min(255, std::max(0, v)); }

void prepare(PoemScene&) {
  for (int r = 0; r < 25; r++) {
    for (int c = 0; c < 40; c++) {
      // The moon sits at column 26, row 7; rows count 24 and columns 16 per step.
      const int a = (48 * r - 336) / 2;
      const int b = 16 * c - 416;
      night_sky.moon_distance[r * 40 + c] =
          static_cast<uint16_t>(isqrt(static_cast<uint32_t>(a * a + b * b)));
    }
  }
  night_sky.envelope = 0;
  night_sky.previous_tick = -1;
}

void draw(PoemScene& s, uint32_t elapsed, int32_t t) {
  const BandFrame* f = band_frame_at(&s.track, t);
  const int bass = clamp_byte((f->v[3] - 80) * 255 / 160);
  const int treble = clamp_byte(((f->v[8] + f->v[9] + f->v[10]) / 3 - 110) * 255 / 90);

  const int now = static_cast<int>(elapsed);
  if (night_sky.previous_tick < 0) night_sky.previous_tick = now;
  const int dt = now - night_sky.previous_tick;
  night_sky.previous_tick = now;

  int& envelope = night_sky.envelope;
  if (bass > envelope) {
    envelope = bass;
  } else {
    envelope = envelope - dt * (envelope - bass) / 16;
  }

  const int cover = treble * 150 / 255 + 60;
  const int32_t drift = static_cast<int32_t>(static_cast<int64_t>(t) * 65536 / 2600);
  const uint32_t twinkle = static_cast<uint32_t>(t / 300);

  framebuffer_clear(0);
  int32_t xs[40], clouds[40];
  for (int c = 0; c < 40; c++) xs[c] = drift + (c * 65536) / 7;
  for (int r = 0; r < 25; r++) {
    fractal_noise_row(xs, 40, (r * 65536) / 5, 3, 707, clouds);
    for (int c = 0; c < 40; c++) {
      const int x0 = 8 * c, y0 = 8 * r;
      const int v = (clouds[c] >> 9) - 128 + cover;  // floor(n / 512): the shift rounds down
      if (v > 0) {
        const int m = envelope * 31 / 255 - night_sky.moon_distance[r * 40 + c] / 22;
        if (m <= 2) {
          fill_rect(x0, y0, x0 + 7, y0 + 7, 16 + std::min(v / 10 + 3, 15));
        } else {
          fill_rect(x0, y0, x0 + 7, y0 + 7, 32 + std::min(m, 31));
        }
      } else if (lattice_hash(static_cast<uint32_t>(c), static_cast<uint32_t>(r), 33) % 9 == 0) {
        const uint32_t h = lattice_hash(static_cast<uint32_t>(c), static_cast<uint32_t>(r), twinkle);
        fill_rect(x0 + 3, y0 + 3, x0 + 4, y0 + 4, 72 + static_cast<int>(h & 7));
      }
    }
  }

  const int star = t - SHOOTING_STAR_MS;
  if (star >= 0 && star < SHOOTING_STAR_LENGTH) {
    const int x = star * 150 / SHOOTING_STAR_LENGTH + 60;
    const int y = star * 120 / SHOOTING_STAR_LENGTH + 20;
    draw_line(x - 30, y - 24, x, y, 73);
    fill_rect(x - 2, y - 2, x + 2, y + 2, 79);
  }
}

constexpr PoemScript script = {2, 0, 0, prepare, draw};

}  // namespace

PoemScene night_sky_scene = {&script, {}, 0, {}, {}, {}, nullptr};

void scene02_night_sky() { poem_scene_entry(night_sky_scene); }
