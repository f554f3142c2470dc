/*
 * Forwards timing and keyboard calls to one registered back-end, and adds a pausable tick, a
 * hand-stepped virtual tick and a key queue. A back-end must be set before any forwarded call, or
 * the process aborts.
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
int paused = 0;
uint32_t paused_at = 0;     // the raw tick when the pause began
uint32_t paused_ticks = 0;  // raw ticks spent paused before it (modulo 2^32)

// Keep this a power of two: the counters run freely, and the slot order survives their wrap at
// 2^32 only then.
constexpr int KEYS_KEPT = 8;
int keys[KEYS_KEPT];
uint32_t keys_in = 0, keys_out = 0;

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

uint32_t clock_now() {
  if (virtual_on) return virtual_tick;
  // Pausing at raw 100 holds 100; resuming at raw 130 makes paused_ticks 30, so raw 131 reads 101.
  return (paused ? paused_at : clock_raw_tick()) - paused_ticks;
}

void clock_set_paused(int on) {
  // A repeated pause must not move paused_at, or time already spent paused would count as running.
  if ((on != 0) == (paused != 0)) return;
  const uint32_t raw = clock_raw_tick();
  if (on) {
    paused_at = raw;
  } else {
    paused_ticks += clock_elapsed(paused_at, raw);
  }
  paused = on != 0;
}

int clock_paused() { return paused; }

void show_key_press(int key) {
  // With eight keys waiting, the newest press is dropped.
  if (key == SHOW_KEY_NONE || keys_in - keys_out >= KEYS_KEPT) return;
  keys[keys_in++ % KEYS_KEPT] = key;
}

int show_key_take() { return keys_in == keys_out ? SHOW_KEY_NONE : keys[keys_out++ % KEYS_KEPT]; }

void clock_set_virtual(int on) {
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
