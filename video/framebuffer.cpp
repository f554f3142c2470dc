/*
 * Keeps one heap picture of palette indices and hands it to the display back-end. Drawing fills
 * frame_pixels; present_frame then runs or leaves the pending finish, shows the picture and calls
 * the post hook. The pending finish lasts for one present, so a scene sets it again for each
 * frame.
 */
#include "video/framebuffer.h"

#include <cstdlib>
#include <cstring>

#include "core/clock.h"

uint8_t* frame_pixels = nullptr;

namespace {
PresentHook prehook = nullptr;
PresentHook posthook = nullptr;
int finish_allowed = 0;
int finish_deferred = 0;
PendingFinish pending = {nullptr, nullptr, 0};
}  // namespace

int framebuffer_create() {
  frame_pixels = static_cast<uint8_t*>(std::calloc(SCREEN_BYTES, 1));
  return frame_pixels != nullptr ? 1 : 0;
}

void framebuffer_release() {
  std::free(frame_pixels);
  frame_pixels = nullptr;
}

void framebuffer_clear(int colour) {
  std::memset(frame_pixels, colour & 0xFF, SCREEN_BYTES);
}

void present_frame() {
  if (clock_is_synced()) {
    if (prehook != nullptr) prehook();
    // The tick is read after the prehook, so a tick that passes during the hook doesn't cut this
    // wait short.
    clock_wait_change(clock_raw_tick());
  }
  // Deferral may have ended since the finish was left (a recording stopped): done here then.
  if (pending.finish != nullptr && !framebuffer_finish_deferred()) {
    pending.finish(pending.state, frame_pixels, frame_pixels);
    pending.finish = nullptr;
  }
  display_backend().show(frame_pixels);
  if (posthook != nullptr) posthook();
  // Cleared only now, since the post hook may still read a deferred finish.
  pending = {nullptr, nullptr, 0};
}

void framebuffer_allow_deferred_finish(int allow) { finish_allowed = allow != 0 ? 1 : 0; }
void framebuffer_defer_finish(int defer) { finish_deferred = defer != 0 ? 1 : 0; }
// The setters store 0 or 1, so the bitwise and is exact: raw values 2 and 1 would give 0.
int framebuffer_finish_deferred() { return finish_allowed & finish_deferred; }

void present_set_finish(PictureFinish finish, const void* state, uint32_t state_bytes) {
  pending = {finish, state, state_bytes};
}

const PendingFinish& present_pending_finish() { return pending; }

void set_present_prehook(PresentHook hook) { prehook = hook; }
void set_present_posthook(PresentHook hook) { posthook = hook; }

void set_screen_mode(int mode) { display_backend().set_mode(mode); }

void wait_vertical_retrace() {
  if (clock_is_synced()) {
    clock_wait_change(clock_raw_tick());
  } else {
    display_backend().wait_retrace();
  }
}
