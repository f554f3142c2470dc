// Scene 15, echo frames: "échoÉCHO", audios\M13.WAV.
//
// Seven nested rectangular frames round the centre. The innermost shows the level now, each
// one further out the level 380 ms earlier, so a loud moment travels outwards like an echo.
// Louder frames are thicker and sway sideways.
#include "fx/draw.h"
#include "fx/fixed.h"
#include "scenes/poems_15_17.h"
#include "video/framebuffer.h"

namespace {

constexpr int FRAMES = 7;
constexpr int ECHO_MS = 380;  // delay from one frame to the next outside it
constexpr int OUTER_DELAY_MS = (FRAMES - 1) * ECHO_MS;  // the outermost frame lags by 2280 ms
constexpr int LEVEL_FLOOR = 100;                        // levels up to here draw nothing

void draw(PoemScene& s, uint32_t, int32_t t) {
  framebuffer_clear(0);
  for (int k = 0; k < FRAMES; k++) {
    // Before the music has run 2280 ms the outer frames read negative times: the zero frame.
    const int v = band_frame_at(&s.track, t - OUTER_DELAY_MS + ECHO_MS * k)->v[BAND_LEVEL];
    if (v < LEVEL_FLOOR) continue;
    const int m = (v - LEVEL_FLOOR) * 31 / 155;
    if (m < 1) continue;
    const int left = 14 + 22 * k, top = 14 + 13 * k;
    const int right = 306 - 22 * k, bottom = 186 - 13 * k;
    const int phase = t / 7 + 900 - 150 * k;
    const int off = ((m / 6) * SineTable[static_cast<uint32_t>(phase) & 1023]) >> 16;
    const int n = m / 8 + 1;
    for (int j = 0; j < n; j++) {
      draw_rect(left + off + j, top + j, right + off - j, bottom - j, m + 16);
    }
  }
}

constexpr PoemScript script = {15, 0, 1, nullptr, draw};

}  // namespace

PoemScene echo_frames_scene = {&script, {}, 0, {}, {}, {}, nullptr};

void scene15_echo_frames() { poem_scene_entry(echo_frames_scene); }
