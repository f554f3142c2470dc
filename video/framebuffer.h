// The off-screen frame buffer and its presentation.
#pragma once

#include <cstdint>

#include "video/display.h"

// The 320 x 200 picture, one palette index per pixel, row-major; pixel (x, y) is
// frame_pixels[y * 320 + x]. Every drawing routine writes here. Null before
// framebuffer_create and after framebuffer_release.
extern uint8_t* frame_pixels;

// Allocates the 64000 bytes and fills them with 0; 1 on success, 0 when memory is short.
int framebuffer_create();
// Frees the buffer (shutdown, after the switch back to text mode).
void framebuffer_release();
// Fills the whole picture with the low 8 bits of colour.
void framebuffer_clear(int colour);

// Shows the picture. While the clock is synced: calls the pre-present hook, then waits for
// the next tick (the start of the retrace). Then copies the picture to the screen, then calls
// the post-present hook (synced or not). Scenes call it once after drawing each frame.
void present_frame();

using PresentHook = void (*)();
// The pre-present hook (the audio pump, installed for the whole run).
void set_present_prehook(PresentHook hook);
// The post-present hook (the recorder's capture, installed while recording).
void set_present_posthook(PresentHook hook);

// 0x13 opens the 320 x 200 screen, 0x03 gives it back.
void set_screen_mode(int mode);

// Returns at the beginning of the next vertical retrace (when synced: at the next tick).
void wait_vertical_retrace();
