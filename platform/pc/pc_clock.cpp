// The frame clock on the PC: the timer interrupt, its lock to the retrace, and the wait.
#include "platform/pc/pc_clock.h"

#include <algorithm>

#include "platform/pc/keyboard.h"
#include "platform/pc/pic.h"
#include "platform/pc/pit.h"
#include "platform/pc/port.h"

namespace {

constexpr uint16_t VGA_STATUS = 0x3DA;  // input status 1
constexpr uint8_t VGA_RETRACE = 0x08;   // bit 3: vertical retrace in progress
constexpr uint16_t PIC_MASTER_COMMAND = 0x20;
constexpr uint8_t END_OF_INTERRUPT = 0x20;

constexpr uint32_t CATCH_TIMEOUT = 40000;  // longer than any frame of 60 Hz or more
constexpr uint32_t PERIOD_MIN = 12969;     // 92 Hz
constexpr uint32_t PERIOD_MAX = 19886;     // 60 Hz
constexpr uint32_t MEDIAN_TOLERANCE = 32;
// The one-shot ends this many cycles before the expected retrace, so that the handler is
// already polling when it begins.
constexpr uint32_t LEAD = 512;
constexpr uint32_t ON_TIME = LEAD + 160;    // a handler started by here polls for the retrace
constexpr uint32_t POLL_LIMIT = LEAD + 1024;  // and gives up here, 0.86 ms after it was due
constexpr uint32_t MIN_REARM = 1024;        // two interrupts never come closer than this
constexpr uint32_t BIOS_PERIOD = 65536;     // PIT cycles per run of the previous handler

volatile uint32_t tick = 0;
uint32_t bios_accumulator = 0;
int synced = 0;
uint32_t period = 0;
TickHook tick_hook = nullptr;
InterruptHandler saved_timer = nullptr;

bool in_retrace() { return (port_in8(VGA_STATUS) & VGA_RETRACE) != 0; }

// Waits while the retrace bit equals state; false when that lasts beyond the timeout.
bool wait_while(bool state) {
  const uint16_t start = pit_channel2_read();
  while (in_retrace() == state) {
    const uint16_t now = pit_channel2_read();
    if (static_cast<uint16_t>(start - now) > CATCH_TIMEOUT) return false;
  }
  return true;
}

void install() {
  // Measured with the previous handler still in place and interrupts on: ten retraces,
  // about 0.15 s.
  const uint8_t port_b = pit_channel2_start();
  const uint32_t m = measure_frame_period();

  cpu_interrupts_off();
  saved_timer = cpu_set_vector(pic_vector(0), timer_isr);
  synced = 0;
  bios_accumulator = 0;
  uint16_t at = 0;
  if (m != 0 && catch_retrace(&at)) {
    period = m;
    pit_arm(static_cast<uint16_t>(m - LEAD));  // the first tick comes just before the next retrace
    synced = 1;
  } else {
    pit_run_periodic(PIT_FREE_DIVISOR);
  }
  pit_restore_port_b(port_b);
  cpu_interrupts_on();
}

void remove() {
  cpu_interrupts_off();
  synced = 0;
  cpu_set_vector(pic_vector(0), saved_timer);
  pit_run_periodic(0);  // 65536: the standard 18.2 Hz
  cpu_interrupts_on();
}

uint32_t raw_tick() { return tick; }

void wait_change(uint32_t t, int idle_allowed) {
  if (!idle_allowed) {
    while (tick == t) {
    }
    return;
  }
  // The program runs at privilege level 0 with no host to give the time to, so halt is the
  // idle method. The test and the halt are one step for interrupts: an interrupt that comes
  // after the test waits until sti, and sti;hlt wakes from it at once.
  for (;;) {
    cpu_interrupts_off();
    if (tick != t) {
      cpu_interrupts_on();
      return;
    }
    cpu_enable_and_halt();
  }
}

int is_synced() { return synced; }

void set_tick_hook(TickHook hook) {
  cpu_interrupts_off();
  tick_hook = hook;
  cpu_interrupts_on();
}

TickHook get_tick_hook() { return tick_hook; }

const ClockBackend backend = {
    install,       remove,          raw_tick,           wait_change,
    is_synced,     set_tick_hook,   get_tick_hook,      pc_keyboard_install,
    pc_keyboard_remove, cpu_interrupts_off, cpu_interrupts_on,
};

}  // namespace

const ClockBackend* pc_clock_backend() { return &backend; }

int catch_retrace(uint16_t* at) {
  if (!wait_while(true)) return 0;   // the end of a retrace already under way
  if (!wait_while(false)) return 0;  // the start of the next one
  *at = pit_channel2_read();
  return 1;
}

uint32_t measure_frame_period() {
  uint16_t prev = 0;
  if (!catch_retrace(&prev)) return 0;
  uint32_t intervals[9];
  for (uint32_t& interval : intervals) {
    uint16_t cur = 0;
    if (!catch_retrace(&cur)) return 0;
    interval = static_cast<uint16_t>(prev - cur);  // channel 2 counts down
    prev = cur;
  }
  return frame_period_median(intervals);
}

uint32_t frame_period_median(uint32_t intervals[9]) {
  std::sort(intervals, intervals + 9);
  const uint32_t m = intervals[4];
  if (m < PERIOD_MIN || m > PERIOD_MAX) return 0;
  int close = 0;
  for (int i = 0; i < 9; i++) {
    if (intervals[i] + MEDIAN_TOLERANCE >= m && m + MEDIAN_TOLERANCE >= intervals[i]) close++;
  }
  if (3 * close < 18) return 0;  // a steady display has at least 6 of 9 at the median
  return m;
}

uint32_t retrace_resync() {
  uint32_t a = pit_elapsed();
  if (a <= ON_TIME) {
    while (!in_retrace()) {
      a = pit_elapsed();
      if (a > POLL_LIMIT) break;
    }
    if (in_retrace()) {
      pit_arm(static_cast<uint16_t>(period - LEAD));
      return 1;
    }
  }
  // Late, or no retrace in the window: where the frames went, from the clock alone.
  const uint32_t c = a > LEAD ? a - LEAD : 0;  // since the expected retrace
  uint32_t n = c / period + 1;
  int32_t d = static_cast<int32_t>(period - LEAD) - static_cast<int32_t>(c % period);
  if (d < static_cast<int32_t>(MIN_REARM)) {
    d += static_cast<int32_t>(period);
    n += 1;
  }
  pit_arm(static_cast<uint16_t>(d));
  return n;
}

void timer_isr() {
  uint32_t add;
  if (synced) {
    const uint32_t n = retrace_resync();
    tick = tick + n;
    if (tick_hook != nullptr) tick_hook();
    add = period * n;
  } else {
    tick = tick + 1;
    add = PIT_FREE_DIVISOR;
  }
  bios_accumulator += add;
  if (bios_accumulator >= BIOS_PERIOD) {
    bios_accumulator -= BIOS_PERIOD;
    // The previous body keeps the platform's time of day and acknowledges the controller.
    if (saved_timer != nullptr) {
      saved_timer();
    } else {
      port_out8(PIC_MASTER_COMMAND, END_OF_INTERRUPT);
    }
  } else {
    port_out8(PIC_MASTER_COMMAND, END_OF_INTERRUPT);
  }
}

int pc_clock_synced() { return synced; }
uint32_t pc_clock_period() { return period; }
uint32_t pc_clock_bios_accumulator() { return bios_accumulator; }
const volatile uint32_t* pc_clock_tick_address() { return &tick; }
