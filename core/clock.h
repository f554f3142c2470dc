// The frame clock and keyboard contract.
//
// All timing in the show is counted in ticks of 1/70 s. The portable half of this contract
// (clock_now, clock_elapsed, the virtual clock, the idle flag, stop_requested) lives in
// core/clock.cpp; the tick itself, its wait, the tick hook and the keyboard come from the
// back-end chosen at start-up (platform/*), installed with clock_use_backend.
#pragma once

#include <atomic>
#include <cstdint>

// Set to 1 by Escape, a closed window, Ctrl+C or SIGTERM (through the back-end), by the end of
// a recording and by a failed recorder start. Nothing clears it; the main loop reads it once per
// pass. Atomic because signal handlers and interrupt code write it.
extern std::atomic<int> stop_requested;

using TickHook = void (*)();

// What a back-end provides. Every routine is called from the main program only, except that
// a synced back-end calls the tick hook from its tick interrupt.
struct ClockBackend {
  void (*install)();                                // start the 70 Hz tick
  void (*remove)();                                 // stop it, restore the platform's timer
  uint32_t (*raw_tick)();                           // never runs backwards; may step by more than 1
  void (*wait_change)(uint32_t t, int idle_allowed);  // return once raw_tick() != t
  int (*is_synced)();                               // 1 when a tick begins the display retrace
  void (*set_tick_hook)(TickHook hook);             // changed atomically with respect to the tick
  TickHook (*tick_hook)();
  void (*keyboard_install)();                       // Escape sets stop_requested while installed
  void (*keyboard_remove)();
  // A section the tick cannot interrupt (interrupts off on a PC). Used around data the tick
  // hook reads in several parts. May be no-ops on a back-end whose tick never runs code.
  void (*tick_guard_begin)();
  void (*tick_guard_end)();
};

// Chooses the back-end; called once by the platform's main before anything else, and by tests.
void clock_use_backend(const ClockBackend* backend);

// Starts the tick. Called once at start-up after the video mode is set.
void clock_install();
// Stops the tick and gives the platform its timer back. Called once at shutdown.
void clock_remove();

// The raw tick counter: main loop, present_frame, wait_vertical_retrace and the recorder.
uint32_t clock_raw_tick();

// The virtual tick while the virtual clock is on, else the raw tick less the time spent paused.
// Scenes and the sequencer read time only through this.
uint32_t clock_now();

// A live show's pause: clock_now stands still from clock_set_paused(1) on and goes on from
// the same value after clock_set_paused(0); the raw tick runs on meanwhile. Repeating a state
// changes nothing. Recordings never pause.
void clock_set_paused(int on);
int clock_paused();

// (now - start) modulo 2^32: right across the wrap.
inline uint32_t clock_elapsed(uint32_t start, uint32_t now) { return now - start; }

// Copies the raw tick into the virtual tick, then turns the virtual clock on or off.
// Called by the recorder with 1 when a recording starts and with 0 when it ends.
void clock_set_virtual(int on);
// Adds 1 to the virtual tick; the recorder calls it once per recorded frame.
void clock_advance_virtual();

// Returns as soon as the raw tick differs from t; sleeps meanwhile unless idling is forbidden.
void clock_wait_change(uint32_t t);
// /NOIDLE: with 0 the wait polls the counter instead of sleeping.
void clock_set_idle(int allowed);

// 1 when ticks are locked to the retrace (present_frame then waits for the tick).
int clock_is_synced();

// The routine run on every tick while synced (the deferred palette upload), or none.
void clock_set_tick_hook(TickHook hook);
TickHook clock_tick_hook();

// Brackets data shared with the tick hook (the pending palette span).
void clock_guard_begin();
void clock_guard_end();

// While installed, Escape (and its key repeats) sets stop_requested. The back-ends of a
// window or a page also pass on the keys below.
void keyboard_install();
void keyboard_remove();

// The live show's other keys, as a back-end hears them: Space pauses and resumes, Right and
// Left go to the next and the previous scene.
enum ShowKey : int { SHOW_KEY_NONE = 0, SHOW_KEY_PAUSE = 1, SHOW_KEY_NEXT = 2, SHOW_KEY_PREVIOUS = 3 };
// Queued in the order pressed (main thread only, as the back-ends read their events there);
// past 8 pending keys a press is dropped.
void show_key_press(int key);
// The oldest key pressed and not yet taken, or SHOW_KEY_NONE.
int show_key_take();
