// The desktop back-end: a window with the 320 x 200 picture at the 4:3 shape of the original
// screen, the free-running tick, and the window's events (Escape, closing the window).
#pragma once

#include <cstdint>
#include <vector>

#include "core/clock.h"
#include "video/display.h"

// Starts SDL's video; 1 when a display can be used, 0 otherwise (the caller goes headless).
int sdl_platform_open();
// Ends SDL (after the program has given the screen back).
void sdl_platform_close();

const ClockBackend* sdl_clock();
const DisplayBackend* sdl_display();

// The size of the window's drawing area and its contents as last presented, 0xRRGGBB per pixel
// (for tests). Returns 0 when no window is open.
int sdl_read_window(std::vector<uint32_t>* pixels, int* width, int* height);
// The window's size in screen pixels; 0 when no window is open.
int sdl_window_size(int* width, int* height);
// 1 while the window covers the desktop (F11 or Alt+Enter toggle it).
int sdl_window_fullscreen();

// Before the window opens (/FULLSCREEN): it opens covering the desktop.
void sdl_set_start_fullscreen(int on);
// Names the window after the scene playing: title fills out (size bytes, UTF-8) for a scene
// number; called when the current scene changes.
void sdl_set_title_source(void (*title)(int scene, char* out, int size));
