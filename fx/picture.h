// Whole-picture buffers laid out exactly like the frame buffer (64000 bytes).
//
// Allocated and freed by a scene's setup and teardown; save and restore are plain copies that
// a frame routine may call.
#pragma once

#include <cstdint>

// A new uninitialised 64000-byte buffer, or null when memory is short.
uint8_t* picture_alloc();
// Frees a buffer from picture_alloc; null is allowed.
void picture_free(uint8_t* picture);
// Copies the frame buffer into the picture.
void picture_save(uint8_t* picture);
// Copies the picture into the frame buffer.
void picture_restore(const uint8_t* picture);
// One step of fading: every index above floor (0..254) one lower, every other 0.
void picture_fade(uint8_t* picture, int floor);
// Copies the picture's indices other than 0 into the frame buffer; where it holds 0, the frame
// buffer keeps its own.
void picture_overlay(const uint8_t* picture);
