// The headless twin of an emulator's run: the same show played in the test's own process on
// the headless back-end, up to the frame the guest was frozen at.
#pragma once

#include <cstdint>

#include "video/display.h"

struct HeadlessFrame {
  uint8_t screen[SCREEN_BYTES];
  uint8_t dac[PALETTE_BYTES];
};

// Runs `/REC OUT.AVI /FAST /PLAY p.txt` in the current directory (which holds p.txt and the
// tracks below audios/) until its frame-th presented frame, and keeps that frame's screen
// and DAC. Returns the number of frames presented, frame unless the show ended sooner.
uint32_t headless_frame(uint32_t frame, HeadlessFrame* out);
