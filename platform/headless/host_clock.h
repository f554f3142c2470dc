// The free-running 70.0019 Hz tick of the desktop and headless back-ends, from the monotonic
// clock, and the keyboard of a terminal: Ctrl+C, SIGTERM, SIGHUP and Escape typed on the
// controlling terminal set stop_requested.
#pragma once

#include <cstdint>

#include "core/clock.h"

// The headless clock back-end (also the desktop's, which adds its own window events).
const ClockBackend* host_clock_backend();

// Ticks since the program's first look at the clock; 1193182 / 17045 per second.
uint64_t host_tick64();
// Sleeps (idle) or spins until the tick is no longer t; before_sleep, if given, runs first on
// every round (the desktop pumps its window events there).
void host_wait_change(uint32_t t, int idle_allowed, void (*before_sleep)());

// Signal handlers and terminal Escape: installed by keyboard_install, removed (terminal
// settings restored) by keyboard_remove.
void host_keyboard_install();
void host_keyboard_remove();
// Reads pending terminal input and sets stop_requested on a lone Escape; cheap, never waits.
void host_poll_terminal();
