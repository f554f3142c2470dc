/*
 * Forwards clock and keyboard calls to one installed table of routines, and keeps the virtual tick
 * and the idle flag here. Time readers go through clock_now, which picks the virtual or the raw
 * tick. A back-end must be set before any forwarded call, or the program aborts.
 */
#include "core/clock.h"

#include <cstdio>
#include <cstdlib>

std::atomic<int> stop_requested{0};

namespace {

const ClockBackend* backend = nullptr;
uint32_t virtual_tick = 0;
int virtual_on = 0;
int idle_allowed = 1;

const ClockBackend& be() {
  if (backend == nullptr) {
    std::fputs("demo: no clock back-end\n", stderr);
    std::abort();
  }
  return *backend;
}

}  // namespace

void clock_use_backend(const ClockBackend* b) { backend = b; }

void clock_install() { be().install(); }
void clock_remove() { be().remove(); }
uint32_t clock_raw_tick() { return be().raw_tick(); }

uint32_t clock_now() { return virtual_on ? virtual_tick : clock_raw_tick(); }

void clock_set_virtual(int on) {
  // Copying the raw tick first makes virtual time carry on from it instead of jumping back to an
  // old virtual value.
  virtual_tick = clock_raw_tick();
  virtual_on = on != 0;
}

void clock_advance_virtual() { virtual_tick += 1; }

void clock_wait_change(uint32_t t) { be().wait_change(t, idle_allowed); }
void clock_set_idle(int allowed) { idle_allowed = allowed; }

int clock_is_synced() { return be().is_synced(); }
void clock_set_tick_hook(TickHook hook) { be().set_tick_hook(hook); }
TickHook clock_tick_hook() { return be().tick_hook(); }

void keyboard_install() { be().keyboard_install(); }
void keyboard_remove() { be().keyboard_remove(); }

void clock_guard_begin() { be().tick_guard_begin(); }
void clock_guard_end() { be().tick_guard_end(); }
