// The frame clock of the page: performance.now() at the PC's free-running 70.0019 Hz (as on
// the desktop), never synced to the display. The wait for the next tick returns to the
// browser (an Asyncify sleep) so that the page draws, plays and hears its keys meanwhile; the
// main loop that waits sees an ordinary wait.
#include <emscripten.h>

#include <cstdint>

#include "platform/web/web_platform.h"

namespace {

// The PC's timer input and the divisor of its free-running tick.
constexpr double PIT_HZ = 1193182.0;
constexpr double TICK_CYCLES = 17045.0;
constexpr double MS_PER_TICK = TICK_CYCLES * 1000.0 / PIT_HZ;

EM_JS(double, web_now_ms, (), { return performance.now(); });

double origin_ms = -1.0;
double busy_since_ms = -1.0;
double busy_total_ms = 0.0;
TickHook tick_hook = nullptr;
int keyboard_on = 0;

double since_origin_ms() {
  const double now = web_now_ms();
  if (origin_ms < 0.0) origin_ms = now;
  return now - origin_ms;
}

uint64_t tick64() { return static_cast<uint64_t>(since_origin_ms() / MS_PER_TICK); }

void install() {
  since_origin_ms();
  busy_since_ms = web_now_ms();
}
void remove() {}
uint32_t raw_tick() { return static_cast<uint32_t>(tick64()); }

// The one routine that sleeps. Without idling (/NOIDLE) it still has to give the browser its
// turn, so it polls with zero-length sleeps.
void wait_change(uint32_t t, int idle) {
  if (busy_since_ms >= 0.0) busy_total_ms += web_now_ms() - busy_since_ms;
  web_audio_hand_over();
  for (;;) {
    const uint64_t now = tick64();
    if (static_cast<uint32_t>(now) != t) break;
    double ms = 0.0;
    if (idle) {
      ms = static_cast<double>(now + 1) * MS_PER_TICK - since_origin_ms();
      if (ms < 0.0) ms = 0.0;
    }
    emscripten_sleep(static_cast<unsigned>(ms + 0.999));
  }
  busy_since_ms = web_now_ms();
}

int is_synced() { return 0; }
void set_tick_hook(TickHook h) { tick_hook = h; }
TickHook get_tick_hook() { return tick_hook; }
void keyboard_install() { keyboard_on = 1; }
void keyboard_remove() { keyboard_on = 0; }
void no_guard() {}

const ClockBackend backend = {
    install,          remove,          raw_tick,      wait_change, is_synced, set_tick_hook,
    get_tick_hook,    keyboard_install, keyboard_remove, no_guard,  no_guard,
};

}  // namespace

const ClockBackend* web_clock() { return &backend; }

double web_busy_ms() { return busy_total_ms; }

// The page calls this on the Escape key.
extern "C" EMSCRIPTEN_KEEPALIVE void web_key_escape() {
  if (keyboard_on) stop_requested = 1;
}

// And this on Space, Right and Left (a ShowKey).
extern "C" EMSCRIPTEN_KEEPALIVE void web_key_show(int key) {
  if (keyboard_on) show_key_press(key);
}

// 1 while the show is paused, for the page's label.
extern "C" EMSCRIPTEN_KEEPALIVE int web_paused() { return clock_paused(); }
