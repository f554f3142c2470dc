// The display contract: what the frame buffer and palette logic (video/framebuffer.cpp,
// video/palette.cpp) needs of a screen. A back-end (platform/*) fills a DisplayBackend and
// installs it with display_use_backend before start-up.
#pragma once

#include <cstdint>

constexpr int SCREEN_W = 320;
constexpr int SCREEN_H = 200;
constexpr int SCREEN_BYTES = SCREEN_W * SCREEN_H;
constexpr int PALETTE_BYTES = 768;

constexpr int MODE_GRAPHICS = 0x13;  // 320 x 200, 256 colours
constexpr int MODE_TEXT = 0x03;      // 80 x 25 text: the screen is given back

struct DisplayBackend {
  void (*set_mode)(int mode);
  // Shows 64000 palette indices through the DAC as it stands now. Called by present_frame
  // only; a frame shown this way keeps the colours of this moment.
  void (*show)(const uint8_t* pixels);
  // Writes count bytes of red, green, blue (6-bit values) to the DAC from entry first on.
  // May be called from the tick interrupt (the deferred upload) on a synced back-end.
  void (*dac_write)(int first, const uint8_t* rgb, int count);
  void (*dac_read)(uint8_t* rgb768);
  // Unsynced path: returns at the beginning of the next vertical retrace. A back-end that
  // applies the DAC when it converts a whole frame (so a palette change cannot tear) may
  // return at once.
  void (*wait_retrace)();
};

void display_use_backend(const DisplayBackend* backend);
const DisplayBackend& display_backend();
