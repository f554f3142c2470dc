#include <gtest/gtest.h>

#include <csignal>
#include <ctime>

#include "core/clock.h"
#include "platform/headless/headless.h"
#include "platform/headless/host_clock.h"

namespace {

// A clock whose raw tick the test sets.
uint32_t fake_tick = 0;
TickHook fake_hook = nullptr;
void nothing() {}
uint32_t fake_raw() { return fake_tick; }
void fake_wait(uint32_t t, int) {
  if (fake_tick == t) fake_tick++;
}
int not_synced() { return 0; }
void set_hook(TickHook h) { fake_hook = h; }
TickHook get_hook() { return fake_hook; }
const ClockBackend fake = {nothing, nothing,  fake_raw, fake_wait, not_synced, set_hook,
                           get_hook, nothing, nothing,  nothing,   nothing};

}  // namespace

TEST(Clock, ElapsedAcrossTheWrap) {
  EXPECT_EQ(clock_elapsed(0xFFFFFFF0u, 0x10u), 32u);
  EXPECT_EQ(clock_elapsed(5, 5), 0u);
  EXPECT_EQ(clock_elapsed(0, 0xFFFFFFFFu), 0xFFFFFFFFu);
}

TEST(Clock, VirtualClockStaysUntilAdvancedAndJumpsBackWhenOff) {
  clock_use_backend(&fake);
  fake_tick = 1000;
  clock_set_virtual(1);
  fake_tick = 5000;  // real time passes
  EXPECT_EQ(clock_now(), 1000u);
  clock_advance_virtual();
  clock_advance_virtual();
  EXPECT_EQ(clock_now(), 1002u);
  clock_set_virtual(0);
  EXPECT_EQ(clock_now(), 5000u);
  // The raw tick ignores the virtual clock.
  clock_set_virtual(1);
  fake_tick = 6000;
  EXPECT_EQ(clock_raw_tick(), 6000u);
  clock_set_virtual(0);
}

TEST(Clock, VirtualTickWraps) {
  clock_use_backend(&fake);
  fake_tick = 0xFFFFFFFFu;
  clock_set_virtual(1);
  clock_advance_virtual();
  EXPECT_EQ(clock_now(), 0u);
  clock_set_virtual(0);
}

TEST(HostClock, FreeRunningTickAdvancesAndWaitReturnsOnChange) {
  headless_use();
  EXPECT_EQ(clock_is_synced(), 0);
  clock_install();
  for (int idle = 1; idle >= 0; idle--) {
    clock_set_idle(idle);
    const uint32_t t = clock_raw_tick();
    clock_wait_change(t);
    const uint32_t after = clock_raw_tick();
    EXPECT_NE(after, t);
    // A wait returns at the next tick, not several later (generous against a loaded machine).
    EXPECT_LT(clock_elapsed(t, after), 50u);
  }
  clock_set_idle(1);
  clock_remove();
}

TEST(HostClock, SeventyTicksPerSecondOfMonotonicTime) {
  // 1193182 / 17045 Hz: tick n starts at n * 17045 / 1193182 s; checked through the
  // relation between two readings and the monotonic clock rather than by timing.
  headless_use();
  const uint64_t a = host_tick64();
  timespec ts{0, 100 * 1000 * 1000};
  nanosleep(&ts, nullptr);
  const uint64_t b = host_tick64();
  EXPECT_GE(b - a, 6u);  // at least 100 ms passed: 7.0 ticks, minus one for phase
}

TEST(HostClock, SignalsSetStopRequested) {
  headless_use();
  keyboard_install();
  stop_requested = 0;
  raise(SIGTERM);
  EXPECT_EQ(stop_requested.load(), 1);
  stop_requested = 0;
  raise(SIGINT);
  EXPECT_EQ(stop_requested.load(), 1);
  keyboard_remove();
  stop_requested = 0;
}

// A pause holds the show's time where it was while the raw tick runs on; after it the show's
// time goes on from there, pauses adding up, across the raw tick's wrap too.
TEST(Clock, PauseHoldsTheShowsTimeAndItGoesOnFromThere) {
  clock_use_backend(&fake);
  fake_tick = 0xFFFFFF00u;
  const uint32_t start = clock_now();
  fake_tick += 100;
  clock_set_paused(1);
  clock_set_paused(1);  // a second press of the same state changes nothing
  EXPECT_EQ(clock_paused(), 1);
  fake_tick += 500;  // across the wrap
  EXPECT_EQ(clock_elapsed(start, clock_now()), 100u);
  clock_set_paused(0);
  EXPECT_EQ(clock_paused(), 0);
  EXPECT_EQ(clock_elapsed(start, clock_now()), 100u);
  fake_tick += 30;
  EXPECT_EQ(clock_elapsed(start, clock_now()), 130u);
  clock_set_paused(1);
  fake_tick += 7;
  clock_set_paused(0);
  fake_tick += 1;
  EXPECT_EQ(clock_elapsed(start, clock_now()), 131u);
  EXPECT_EQ(clock_raw_tick() - 0xFFFFFF00u, 638u);  // the raw tick never stood still
}

TEST(Clock, ShowKeysComeInTheOrderPressedAndAtMostEightWait) {
  while (show_key_take() != SHOW_KEY_NONE) {
  }
  show_key_press(SHOW_KEY_PAUSE);
  show_key_press(SHOW_KEY_NONE);  // not a key
  show_key_press(SHOW_KEY_NEXT);
  EXPECT_EQ(show_key_take(), SHOW_KEY_PAUSE);
  EXPECT_EQ(show_key_take(), SHOW_KEY_NEXT);
  EXPECT_EQ(show_key_take(), SHOW_KEY_NONE);
  for (int i = 0; i < 10; i++) show_key_press(i % 2 ? SHOW_KEY_NEXT : SHOW_KEY_PREVIOUS);
  int taken = 0;
  while (show_key_take() != SHOW_KEY_NONE) taken++;
  EXPECT_EQ(taken, 8);
}
