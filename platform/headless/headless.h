// The headless back-end: no window, no sound card; the same free-running tick as the desktop.
// What would have been on the screen is kept in memory, so that tests can read it.
#pragma once

#include <cstdint>

#include "core/clock.h"
#include "video/display.h"

const DisplayBackend* headless_display();

// Installs the headless clock and display (tests call it before using either).
void headless_use();

// 0: frames presented from now on are not kept (the program, where no one reads the screen,
// spares a 64000-byte copy per frame); 1, the default, keeps them.
void headless_keep_screen(int keep);

// The screen as last presented (64000 palette indices) and the DAC (768 6-bit components).
const uint8_t* headless_screen();
const uint8_t* headless_dac();
// The mode last set (0 before any), and how many frames have been presented.
int headless_mode();
uint32_t headless_present_count();
// How many DAC writes happened, and the span of the last one (entries).
uint32_t headless_dac_write_count();
int headless_last_dac_first();
int headless_last_dac_count();
