// The PC clock's algorithms on scripted ports: a PIT counting simulated time and a VGA status
// register whose retrace the test chooses (steady at 70 Hz, 60 Hz, none at all).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/clock.h"
#include "platform/pc/pc_clock.h"
#include "platform/pc/pic.h"
#include "platform/pc/pit.h"
#include "platform/pcsim/port_script.h"

namespace {

constexpr int TIMER_VECTOR = pic_vector(0);

// A PC as the clock sees it. Time is counted in PIT cycles; every port access takes one.
struct Machine {
  uint64_t now = 0;
  // Channel 0: the moment its count was loaded, the count, and its mode.
  uint64_t ch0_loaded = 0;
  uint32_t ch0_count = 0;
  int ch0_mode = 3;
  // Channel 2: the moment it was started (counts down from 65536 without end).
  uint64_t ch2_started = 0;
  // The command written last and the byte sequencing of its channel.
  uint8_t command = 0;
  int write_high = 0;
  uint16_t write_low = 0;
  uint16_t latched = 0;
  int read_high = 0;
  uint8_t port_b = 0x30;
  // Retrace: starts at phase + k * period for k >= 0, lasting length cycles; period 0 = the
  // status bit never moves, stuck at stuck_value.
  uint64_t phase = 1000;
  uint64_t period = 17045;
  uint64_t length = 1000;
  int stuck_value = 0;
  int halts = 0;

  bool in_retrace() const {
    if (period == 0) return stuck_value != 0;
    if (now < phase) return false;
    return (now - phase) % period < length;
  }
  uint16_t ch0_value() const {
    return static_cast<uint16_t>(ch0_count - (now - ch0_loaded));
  }
  uint16_t ch2_value() const { return static_cast<uint16_t>(0 - (now - ch2_started)); }
  // Channel 0's terminal count, in mode 0.
  uint64_t terminal() const { return ch0_loaded + ch0_count; }
};

uint16_t machine_in(void* self, uint16_t port, int) {
  Machine& m = *static_cast<Machine*>(self);
  m.now++;
  switch (port) {
    case 0x40:
    case 0x42: {
      const int high = m.read_high;
      m.read_high ^= 1;
      return high ? m.latched >> 8 : m.latched & 0xFF;
    }
    case 0x61:
      return m.port_b;
    case 0x3DA:
      return m.in_retrace() ? 0x08 : 0x00;
  }
  return 0xFF;
}

void machine_out(void* self, uint16_t port, uint16_t value, int) {
  Machine& m = *static_cast<Machine*>(self);
  m.now++;
  if (port == 0x43) {
    const int channel = value >> 6;
    if ((value & 0x30) == 0) {  // latch
      m.latched = channel == 0 ? m.ch0_value() : m.ch2_value();
      m.read_high = 0;
      return;
    }
    m.command = static_cast<uint8_t>(value);
    m.write_high = 0;
  } else if (port == 0x40 || port == 0x42) {
    if (!m.write_high) {
      m.write_low = value & 0xFF;
      m.write_high = 1;
      return;
    }
    m.write_high = 0;
    const uint32_t count = m.write_low | (value & 0xFF) << 8;
    if (port == 0x40) {
      m.ch0_count = count == 0 ? 65536 : count;
      m.ch0_loaded = m.now;
      m.ch0_mode = (m.command >> 1) & 7;
    } else {
      m.ch2_started = m.now;
    }
  } else if (port == 0x61) {
    m.port_b = static_cast<uint8_t>(value);
  }
}

// A halt sleeps until channel 0's next interrupt, which then runs: the terminal count of the
// one-shot (mode 0), or the next multiple of the divisor (mode 3).
void machine_halt(void* self) {
  Machine& m = *static_cast<Machine*>(self);
  m.halts++;
  if (m.ch0_mode == 3) {
    m.now = m.ch0_loaded + ((m.now - m.ch0_loaded) / m.ch0_count + 1) * m.ch0_count;
  } else if (m.now < m.terminal()) {
    m.now = m.terminal();
  }
  port_script_raise(TIMER_VECTOR);
}

struct PcClock : ::testing::Test {
  Machine m;
  PortModel model = {&m, machine_in, machine_out, machine_halt};
  void SetUp() override {
    port_script_use(&model);
    clock_use_backend(pc_clock_backend());
  }
  void TearDown() override { port_script_use(nullptr); }
  // Installs the clock; leaves the log empty.
  void install() {
    clock_install();
    port_script_clear_log();
  }
  std::vector<PortAccess> writes_to(uint16_t port) {
    std::vector<PortAccess> w;
    for (const PortAccess& a : port_script_writes()) {
      if (a.port == port) w.push_back(a);
    }
    return w;
  }
};

PortAccess out8(uint16_t port, uint16_t value) { return {'o', 8, port, value}; }

// ---- the nine-interval rule ----

TEST(FramePeriodMedian, RangeAndSteadinessRules) {
  struct Case {
    std::vector<uint32_t> intervals;
    uint32_t expected;
  };
  const Case cases[] = {
      {{17045, 17045, 17045, 17045, 17045, 17045, 17045, 17045, 17045}, 17045},
      {{12969, 12969, 12969, 12969, 12969, 12969, 12969, 12969, 12969}, 12969},  // 92 Hz
      {{12968, 12968, 12968, 12968, 12968, 12968, 12968, 12968, 12968}, 0},
      {{19886, 19886, 19886, 19886, 19886, 19886, 19886, 19886, 19886}, 19886},  // 60 Hz
      {{19887, 19887, 19887, 19887, 19887, 19887, 19887, 19887, 19887}, 0},
      // The median is the fifth in order, whatever the order of arrival.
      {{17100, 17013, 17045, 17077, 17040, 17050, 17060, 17030, 17020}, 17045},
      // Six of nine within 32 cycles (both edges included): accepted.
      {{17045, 17013, 17077, 17045, 17045, 17045, 100, 30000, 40000}, 17045},
      // Only four within 32: a display that does not keep its rhythm.
      {{17045, 17012, 17078, 17045, 17045, 17045, 100, 30000, 40000}, 0},
      // Exactly five within 32 (17013 is one of them, 17012 is not): still not steady.
      {{17045, 17013, 17012, 17045, 17045, 17045, 100, 30000, 40000}, 0},
      // Three missed retraces among nine: six good intervals still lock.
      {{17045, 17045, 34090, 17045, 17045, 34090, 17045, 17045, 34090}, 17045},
  };
  for (const Case& c : cases) {
    uint32_t v[9];
    for (int i = 0; i < 9; i++) v[i] = c.intervals[i];
    EXPECT_EQ(frame_period_median(v), c.expected) << c.intervals[0] << " " << c.intervals[1];
  }
}

// ---- catching the retrace on the scripted display ----

TEST_F(PcClock, CatchGivesUpAfter40000CyclesInEitherPhase) {
  for (const int stuck : {1, 0}) {
    m.period = 0;
    m.stuck_value = stuck;
    pit_channel2_start();
    const uint64_t start = m.now;
    uint16_t at = 0;
    EXPECT_EQ(catch_retrace(&at), 0) << "stuck at " << stuck;
    EXPECT_GT(m.now - start, 40000u);
    EXPECT_LT(m.now - start, 40000u + 16);
  }
  // A working display: caught at the start of the next retrace.
  m.period = 17045;
  m.phase = m.now + 5000;
  pit_channel2_start();
  uint16_t at = 0;
  ASSERT_EQ(catch_retrace(&at), 1);
  EXPECT_TRUE(m.in_retrace());
  EXPECT_LT((m.now - m.phase) % m.period, 8u);
}

TEST_F(PcClock, MeasuredPeriodOfScriptedDisplays) {
  struct Case {
    uint64_t period;
    bool locks;
  };
  // 70 Hz, 60 Hz (just inside the limit, clear of the polling jitter), 85 Hz lock; 100 Hz and
  // 50 Hz do not; period 0 is a display without a
  // working retrace bit.
  const Case cases[] = {{17045, true}, {19880, true}, {14037, true},
                        {11932, false}, {23864, false}, {0, false}};
  for (const Case& c : cases) {
    m.period = c.period;
    m.phase = m.now + 300;
    pit_channel2_start();
    const uint32_t p = measure_frame_period();
    if (c.locks) {
      EXPECT_NEAR(static_cast<double>(p), static_cast<double>(c.period), 4) << c.period;
    } else {
      EXPECT_EQ(p, 0u) << c.period;
    }
  }
}

// ---- clock_install ----

TEST_F(PcClock, InstallLocksToASteadyRetrace) {
  m.phase = 500;
  clock_install();
  ASSERT_EQ(clock_is_synced(), 1);
  const uint32_t p = pc_clock_period();
  EXPECT_NEAR(static_cast<double>(p), 17045.0, 4);
  // The one-shot: mode 0 on channel 0 with period - 512, so that it ends just before the
  // retrace after the one caught last.
  const std::vector<PortAccess> w = writes_to(0x40);
  ASSERT_GE(w.size(), 2u);
  EXPECT_EQ(w[w.size() - 2].value | w.back().value << 8, p - 512);
  EXPECT_EQ(m.ch0_mode, 0);
  EXPECT_EQ(m.port_b, 0x30);  // port B as it was found
  EXPECT_EQ(port_script_vector(TIMER_VECTOR), &timer_isr);
  EXPECT_EQ(port_script_interrupts_enabled(), 1);
  // The first tick comes 512 cycles before a retrace begins (within the few cycles that the
  // catch and the arming take).
  const uint64_t offset = (m.terminal() + 512 - m.phase) % m.period;
  EXPECT_TRUE(offset < 16 || offset > m.period - 16) << offset;
}

TEST_F(PcClock, InstallRunsFreeWithoutARetraceBit) {
  m.period = 0;
  clock_install();
  EXPECT_EQ(clock_is_synced(), 0);
  const std::vector<PortAccess> w = port_script_writes();
  // The last timer writes: channel 0, mode 3, divisor 17045 (0x4295), then port B back.
  ASSERT_GE(w.size(), 4u);
  EXPECT_EQ(w[w.size() - 4], out8(0x43, 0x36));
  EXPECT_EQ(w[w.size() - 3], out8(0x40, 0x95));
  EXPECT_EQ(w[w.size() - 2], out8(0x40, 0x42));
  EXPECT_EQ(w[w.size() - 1], out8(0x61, 0x30));
  clock_remove();
  const std::vector<PortAccess> r = port_script_writes();
  EXPECT_EQ(r[r.size() - 3], out8(0x43, 0x36));
  EXPECT_EQ(r[r.size() - 2], out8(0x40, 0x00));
  EXPECT_EQ(r[r.size() - 1], out8(0x40, 0x00));
}

// ---- retrace_resync: where the handler starts, relative to the one-shot's end ----

struct Resync {
  const char* what;
  int64_t start;      // cycles after the terminal count when the handler reads the PIT
  bool retrace_lost;  // the display stopped giving its retrace
  uint32_t ticks;     // the tick's advance
  int64_t rearm;      // the count of the new one-shot, as an offset from the period
};

TEST_F(PcClock, ResyncOnTimeLateAndWithoutRetrace) {
  m.phase = 500;
  clock_install();
  ASSERT_EQ(clock_is_synced(), 1);
  const int64_t p = pc_clock_period();
  // The retrace comes 512 cycles after the terminal count (by construction of the one-shot).
  const Resync cases[] = {
      {"on time", 100, false, 1, -512},
      {"just on time", 672, false, 1, -512},
      {"3.5 periods late", 3 * p + p / 2, false, 4, -(p / 2)},
      {"no retrace seen: estimated", 100, true, 1, -1},
      // d = p - 512 - (c mod p) below 1024: one period more, one tick more.
      {"next one too close", 3 * p - 1000, false, 4, 1000},
      {"next one already passed", 3 * p + 100, false, 4, -100},
  };
  for (const Resync& c : cases) {
    SCOPED_TRACE(c.what);
    // Re-arm exactly as the clock would, with the retrace 512 cycles after the end.
    m.ch0_loaded = m.now;
    m.ch0_count = static_cast<uint32_t>(p - 512);
    m.period = static_cast<uint64_t>(p);
    m.phase = m.terminal() + 512;
    m.length = 1000;
    if (c.retrace_lost) {
      m.period = 0;
      m.stuck_value = 0;
    }
    m.now = m.terminal() + static_cast<uint64_t>(c.start) - 1;  // the latch is the next access
    const uint32_t tick0 = clock_raw_tick();
    port_script_clear_log();
    ASSERT_EQ(port_script_raise(TIMER_VECTOR), 1);
    EXPECT_EQ(clock_elapsed(tick0, clock_raw_tick()), c.ticks);
    const std::vector<PortAccess> w = writes_to(0x40);
    ASSERT_EQ(w.size(), 2u);
    const int64_t count = w[0].value | w[1].value << 8;
    if (c.retrace_lost) {
      // The poll gave up after 1536 cycles; the estimate keeps the old rhythm.
      EXPECT_GT(count, p - 512 - 1536 + 512 - 16);
      EXPECT_LT(count, p - 512 - 1024);
    } else {
      EXPECT_EQ(count, p + c.rearm);
    }
  }
}

// ---- timer_isr and the previous handler ----

int previous_calls = 0;
void previous_handler() { previous_calls++; }

TEST_F(PcClock, PreviousHandlerRunsOncePer65536Cycles) {
  m.period = 0;  // free-running: 17045 cycles per tick
  port_script_use(&model);
  cpu_set_vector(TIMER_VECTOR, previous_handler);
  clock_install();
  struct Case {
    int interrupts;
    int previous;  // floor(interrupts x 17045 / 65536)
  };
  const Case cases[] = {{1, 0}, {3, 0}, {4, 1}, {7, 1}, {8, 2}, {100, 26}, {1000, 260}};
  int done = 0;
  previous_calls = 0;
  int eois = 0;
  for (const Case& c : cases) {
    port_script_clear_log();
    for (; done < c.interrupts; done++) port_script_raise(TIMER_VECTOR);
    for (const PortAccess& a : port_script_writes()) eois += a.port == 0x20 && a.value == 0x20;
    EXPECT_EQ(previous_calls, c.previous) << c.interrupts;
    // Every interrupt is acknowledged once: by the previous handler or by us.
    EXPECT_EQ(eois + previous_calls, c.interrupts);
    EXPECT_LT(pc_clock_bios_accumulator(), 65536u);
  }
  clock_remove();
  EXPECT_EQ(port_script_vector(TIMER_VECTOR), &previous_handler);
}

// ---- the wait ----

int offs_seen = 0;
void raise_on_first_off(void*) {
  if (offs_seen++ == 0) port_script_raise(TIMER_VECTOR);  // pending: interrupts are off
}

TEST_F(PcClock, WaitCannotSleepThroughAnInterruptAfterItsTest) {
  m.period = 0;
  clock_install();
  const uint32_t t = clock_raw_tick();
  // The interrupt comes right after the first test of the tick, before the halt.
  offs_seen = 0;
  port_script_on_interrupts_off(raise_on_first_off, nullptr);
  clock_wait_change(t);
  port_script_on_interrupts_off(nullptr, nullptr);
  EXPECT_EQ(clock_raw_tick(), t + 1);
  EXPECT_EQ(m.halts, 0);  // woken by the pending interrupt, never asleep
  EXPECT_EQ(port_script_interrupts_enabled(), 1);

  // No interrupt pending: one halt, ended by the next tick.
  clock_wait_change(t + 1);
  EXPECT_EQ(clock_raw_tick(), t + 2);
  EXPECT_EQ(m.halts, 1);
  EXPECT_EQ(port_script_interrupts_enabled(), 1);
}

// ---- a second of ticks ----

int hook_calls = 0;
void count_hook() { hook_calls++; }

TEST_F(PcClock, ASecondOfTicksFollowsTheDisplayWhenSynced) {
  struct Case {
    uint64_t period;  // 0: no retrace bit
    int synced;
    int ticks;  // in one second of PIT time
  };
  // A 60 Hz display gives 60 ticks a second: ticks follow the retrace, not 70 Hz.
  const Case cases[] = {{17045, 1, 70}, {19880, 1, 60}, {14037, 1, 85}, {0, 0, 70}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.period);
    port_script_use(&model);
    m = Machine();
    m.period = c.period;
    clock_install();
    ASSERT_EQ(clock_is_synced(), c.synced);
    hook_calls = 0;
    clock_set_tick_hook(count_hook);
    const uint64_t start = m.now;
    const uint32_t t0 = clock_raw_tick();
    while (m.now - start < 1193182) clock_wait_change(clock_raw_tick());
    const int ticks = static_cast<int>(clock_elapsed(t0, clock_raw_tick()));
    EXPECT_NEAR(ticks, c.ticks, 1);
    // The hook runs on every tick while synced, never while free-running.
    EXPECT_EQ(hook_calls, c.synced ? ticks : 0);
    clock_set_tick_hook(nullptr);
    clock_remove();
  }
}

// ---- the keyboard ----

TEST_F(PcClock, OnlyTheEscapePressStops) {
  struct Key {
    uint8_t code;
    int stops;
  };
  struct KeyModel {
    uint8_t code;
  } key{0};
  PortModel keys = {&key,
                    [](void* self, uint16_t port, int) -> uint16_t {
                      return port == 0x60 ? static_cast<KeyModel*>(self)->code : 0xFF;
                    },
                    nullptr, nullptr};
  port_script_use(&keys);
  keyboard_install();
  const Key cases[] = {{0x81, 0}, {0x1C, 0}, {0x39, 0}, {0x01, 1}, {0x01, 1}};
  for (const Key& k : cases) {
    stop_requested = 0;
    key.code = k.code;
    port_script_clear_log();
    ASSERT_EQ(port_script_raise(pic_vector(1)), 1);
    EXPECT_EQ(stop_requested.load(), k.stops) << int{k.code};
    EXPECT_EQ(port_script_writes(), std::vector<PortAccess>{out8(0x20, 0x20)});
  }
  stop_requested = 0;
  keyboard_remove();
  EXPECT_EQ(port_script_vector(pic_vector(1)), nullptr);
}

}  // namespace
