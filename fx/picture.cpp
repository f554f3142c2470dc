/*
 * Moves whole frames between frame_pixels and heap buffers; save and restore do not check for
 * null, so callers test picture_alloc's result first.
 */
#include "fx/picture.h"

#include <cstdlib>
#include <cstring>

#include "video/display.h"
#include "video/framebuffer.h"

uint8_t* picture_alloc() { return static_cast<uint8_t*>(std::malloc(SCREEN_BYTES)); }

void picture_free(uint8_t* picture) { std::free(picture); }

void picture_save(uint8_t* picture) { std::memcpy(picture, frame_pixels, SCREEN_BYTES); }

void picture_restore(const uint8_t* picture) {
  std::memcpy(frame_pixels, picture, SCREEN_BYTES);
}
