// Scene 6, running tape: "bandeBANDE", "clicCLIC", audios\M05.WAV.
//
// The music as a tape running from right to left: each band frame adds a two-pixel slice at
// the right edge with the eight bands as brightness, lowest at the bottom; a strong onset
// writes a solid bar instead. The screen holds 160 band frames, 3.2 s of music.
#include <cstring>

#include "fx/picture.h"
#include "scenes/poems_06_08.h"
#include "video/display.h"
#include "video/framebuffer.h"

RunningTapeState running_tape;

namespace {

// At most this many new slices per drawn frame; a longer gap skips its older frames.
constexpr int CATCH_UP_SLICES = 8;
constexpr int CLICK_ONSET = 90;  // onsets above this draw a bar
constexpr int TAPE_TOP = 24;     // rows 24..175 hold the bands; the rest stays black
constexpr int TAPE_BOTTOM = 175;
constexpr int TAPE_ROWS = TAPE_BOTTOM - TAPE_TOP + 1;
constexpr int QUIET_LEVEL = 145;  // band levels up to this are black

void prepare(PoemScene&) { running_tape.last_row = -1; }

void draw(PoemScene& s, uint32_t, int32_t t) {
  if (s.work == nullptr) {
    framebuffer_clear(0);
    return;
  }
  const int fps = s.track.fps;
  const int row = t * fps / 1000;
  if (row - running_tape.last_row > CATCH_UP_SLICES) running_tape.last_row = row - CATCH_UP_SLICES;
  while (running_tape.last_row < row) {
    running_tape.last_row++;
    tape_slice(band_frame_at(&s.track, running_tape.last_row * 1000 / fps), s.work);
  }
  picture_restore(s.work);
}

constexpr PoemScript script = {6, 1, 0, prepare, draw};

}  // namespace

PoemScene running_tape_scene = {&script, {}, 0, {}, {}, {}, nullptr};

void tape_slice(const BandFrame* f, uint8_t* work) {
  for (int y = 0; y < SCREEN_H; y++) {
    uint8_t* line = work + y * SCREEN_W;
    std::memmove(line, line + 2, SCREEN_W - 2);
  }
  const int k = f->v[BAND_ONSET] > CLICK_ONSET ? f->v[BAND_ONSET] : 0;
  for (int y = TAPE_TOP; y <= TAPE_BOTTOM; y++) {
    int pixel = 0;
    if (k != 0) {
      pixel = k * 7 / 255 + 56;
    } else {
      const int v = band_curve(f, TAPE_BOTTOM - y, TAPE_ROWS);
      const int d = v > QUIET_LEVEL ? (v - QUIET_LEVEL) * 31 / 110 : 0;
      if (d != 0) pixel = d + 16;
    }
    uint8_t* line = work + y * SCREEN_W;
    line[SCREEN_W - 2] = static_cast<uint8_t>(pixel);
    line[SCREEN_W - 1] = static_cast<uint8_t>(pixel);
  }
}

void scene06_running_tape() { poem_scene_entry(running_tape_scene); }
