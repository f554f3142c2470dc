// Scene 12, swaying metal sheets: "tôleTÔLE", "rouilleROUILLE", "selSEL", audios\M10.WAV (the
// music and band data of scene 11).
//
// Eleven upright sheets anchored at the bottom sway at the top in a wave that runs along the
// row; the middle bands make them sway faster and further, the bass shakes them. A strong onset
// with loud middle bands strikes the next sheet of a fixed order: it wobbles and glows orange
// for 3 s, its neighbours glow with it. A crust of salt grows at their feet.
#include <algorithm>
#include <cstdlib>

#include "fx/draw.h"
#include "fx/fixed.h"
#include "fx/noise.h"
#include "fx/random.h"
#include "scenes/poems_12_14.h"
#include "video/framebuffer.h"

MetalSheetsState metal_sheets;

namespace {

constexpr int STRIKE_ONSET = 80;    // onsets above this strike ...
constexpr int STRIKE_MIDDLE = 250;  // ... when bands 5 and 6 together exceed this
constexpr int STRIKE_GAP_MS = 800;  // a strike closer than this to the last one is ignored
constexpr int RING_MS = 3000;       // a struck sheet rings this long
constexpr int NO_STRIKE = -100000;
constexpr int SHEETS = 11;
constexpr int TOP = 36;      // the swaying edge
constexpr int BOTTOM = 186;  // the anchored edge
constexpr int WIDTH = 22;

int clamp_byte(int v) { return std::min(std::max(v, 0), 255); }

int32_t sine_at(int angle) { return SineTable[static_cast<uint32_t>(angle) & 1023]; }

void prepare(PoemScene&) {
  metal_sheets.swing_phase = 0;
  metal_sheets.strike_ms = NO_STRIKE;
  metal_sheets.struck = 5;
  metal_sheets.strikes = 0;
  metal_sheets.previous_ms = -1;
  metal_sheets.previous_tick = -1;
}

void draw(PoemScene& s, uint32_t elapsed, int32_t t) {
  MetalSheetsState& m = metal_sheets;
  const BandFrame* f = band_frame_at(&s.track, t);
  const uint8_t* v = f->v;

  const int peak = band_peak_onset(&s.track, m.previous_ms, t);
  m.previous_ms = t;
  const int mid = clamp_byte(((v[6] + v[7]) / 2 - 50) * 255 / 100);
  const int bass = clamp_byte((v[3] - 140) * 255 / 90);
  const int salt = clamp_byte(t / 140 + (v[9] + v[10]) * 2);

  if (peak > STRIKE_ONSET && v[5] + v[6] > STRIKE_MIDDLE && t - m.strike_ms > STRIKE_GAP_MS) {
    m.strike_ms = t;
    m.struck = (m.strikes * 4 + 3) % SHEETS;
    m.strikes++;
  }

  // The sway advances with the ticks, not with the music, so it runs on through silence.
  const int tick = static_cast<int>(elapsed);
  if (m.previous_tick < 0) m.previous_tick = tick;
  const int dt = tick - m.previous_tick;
  m.previous_tick = tick;
  m.swing_phase += dt * (mid / 10 + 6);

  const int age = t - m.strike_ms;
  const int ring = age >= 0 && age < RING_MS ? (RING_MS - age) * 31 / RING_MS : 0;
  const int crust = (t * 40) / 26000 + salt / 20;

  framebuffer_clear(0);
  for (int i = 0; i < SHEETS; i++) {
    const int x = 6 + 28 * i;
    const int sway = (sine_at(m.swing_phase - 90 * i) * (mid / 14 + 2)) >> 16;
    // Up to 4 pixels either way: noise (+-1.0) times bass (255) over 2^22.
    const int shake = (value_noise_1d(t * 400, static_cast<uint32_t>(20 + i)) * bass) >> 22;

    const int d = std::abs(i - m.struck);
    int kick = 0;
    int colour = (i % 3) * 2 + 22;
    if (ring > 0 && d <= 2) {
      const int w = ring / (2 * d + 1);
      kick = (sine_at(age * 7) * w) >> 18;
      if (d == 0) {
        colour = ring + 32;
      } else {
        const int c = ring / (3 * d);
        if (c > 3) colour = c + 32;
      }
    }

    const int foot = x + shake;
    const int top = foot + sway + kick;
    const PolyPoint sheet[4] = {{top, TOP}, {top + WIDTH, TOP}, {foot + WIDTH, BOTTOM},
                                {foot, BOTTOM}};
    fill_polygon(sheet, 4, colour);
    fill_rect(foot + 7, 126, foot + 8, BOTTOM, colour - 3);
    fill_rect(foot + 15, 126, foot + 16, BOTTOM, colour - 3);

    if (crust > 0) {
      const uint32_t n = static_cast<uint32_t>(i);
      // The remainder of the unsigned hash (a signed one goes negative when the top bit is set).
      const int r = static_cast<int>(lattice_hash(n, 0, 7) % 9u) + crust - 4;
      if (r > 0) {
        const uint32_t grain = lattice_hash(n, static_cast<uint32_t>(t / 400), 8);
        fill_rect(foot - 2, BOTTOM - r, foot + 24, 189, 72 + static_cast<int>(grain & 7));
      }
    }
  }
}

constexpr PoemScript script = {12, 0, 1, prepare, draw};

}  // namespace

PoemScene metal_sheets_scene = {&script, {}, 0, {}, {}, {}, nullptr};

void scene12_metal_sheets() { poem_scene_entry(metal_sheets_scene); }
