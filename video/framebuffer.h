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

// A last pass from the drawn picture to the one shown (the word mosaic): writes the 64000
// shown indices into out from the drawn ones in in (out may be in), reading nothing else but
// its state, so that it can run on any thread on copies of both.
using PictureFinish = void (*)(const void* state, const uint8_t* in, uint8_t* out);
struct PendingFinish {
  PictureFinish finish;  // null: the picture is shown as drawn
  const void* state;
  uint32_t state_bytes;
};
// Set by the host when nothing ever looks at the presented picture (no window, no screen).
void framebuffer_allow_deferred_finish(int allow);
// Set by a recorder that finishes its frames away from the program's thread. While both are
// set, present_frame leaves a pending finish undone in frame_pixels for the post-present hook,
// which takes it from present_pending_finish(); otherwise present_frame runs it first.
void framebuffer_defer_finish(int defer);
int framebuffer_finish_deferred();
// Called by a scene in place of the pass itself, before present_frame, when the finish is
// deferred; state must stay unchanged until present_frame returns.
void present_set_finish(PictureFinish finish, const void* state, uint32_t state_bytes);
// The finish of the frame being presented (for the post-present hook), or one with a null
// finish.
const PendingFinish& present_pending_finish();

// 0x13 opens the 320 x 200 screen, 0x03 gives it back.
void set_screen_mode(int mode);

// Returns at the beginning of the next vertical retrace (when synced: at the next tick).
void wait_vertical_retrace();
