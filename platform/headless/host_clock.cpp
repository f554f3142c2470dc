#include "platform/headless/host_clock.h"

#include <csignal>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The PC's timer input and the divisor that gives a VGA-like 70.0019 Hz.
constexpr uint64_t PIT_HZ = 1193182;
constexpr uint64_t TICK_CYCLES = 17045;

int64_t monotonic_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int64_t origin_ns = -1;

int64_t since_origin_ns() {
  const int64_t now = monotonic_ns();
  if (origin_ns < 0) origin_ns = now;
  return now - origin_ns;
}

// The moment tick n begins, in ns after the origin (rounded up, so that at that moment
// host_tick64() is already n).
int64_t tick_start_ns(uint64_t n) {
  const unsigned __int128 num = static_cast<unsigned __int128>(n) * TICK_CYCLES * 1000000000u;
  return static_cast<int64_t>((num + PIT_HZ - 1) / PIT_HZ);
}

TickHook tick_hook = nullptr;

void install() { since_origin_ns(); }
void remove() {}
uint32_t raw_tick() { return static_cast<uint32_t>(host_tick64()); }
void wait_change(uint32_t t, int idle) { host_wait_change(t, idle, host_poll_terminal); }
// No display retrace to lock to: presentation is paced by the tick alone.
int is_synced() { return 0; }
void set_tick_hook(TickHook h) { tick_hook = h; }
TickHook get_tick_hook() { return tick_hook; }
void no_guard() {}

const ClockBackend backend = {
    install,       remove,         raw_tick,
    wait_change,   is_synced,      set_tick_hook,
    get_tick_hook, host_keyboard_install, host_keyboard_remove,
    no_guard,      no_guard,
};

// Terminal state while the keyboard is installed.
bool terminal_raw = false;
termios saved_termios;
int saved_flags = 0;

struct sigaction saved_int, saved_term, saved_hup;

void on_stop_signal(int) { stop_requested = 1; }

}  // namespace

const ClockBackend* host_clock_backend() { return &backend; }

uint64_t host_tick64() {
  const unsigned __int128 ns = static_cast<unsigned __int128>(since_origin_ns());
  return static_cast<uint64_t>(ns * PIT_HZ / (TICK_CYCLES * 1000000000u));
}

void host_wait_change(uint32_t t, int idle, void (*before_sleep)()) {
  for (;;) {
    if (before_sleep != nullptr) before_sleep();
    const uint64_t now = host_tick64();
    if (static_cast<uint32_t>(now) != t) return;
    if (!idle) continue;
    // Sleep to the start of the next tick; a signal cuts the sleep short, and the loop
    // simply looks again.
    const int64_t wake = origin_ns + tick_start_ns(now + 1);
    timespec ts;
    ts.tv_sec = static_cast<time_t>(wake / 1000000000);
    ts.tv_nsec = static_cast<long>(wake % 1000000000);
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
  }
}

void host_keyboard_install() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, &saved_int);
  sigaction(SIGTERM, &sa, &saved_term);
  sigaction(SIGHUP, &sa, &saved_hup);

  // Escape from the terminal, only when we own it in the foreground (a background job that
  // touched the terminal settings would be stopped by SIGTTOU).
  if (isatty(STDIN_FILENO) && tcgetpgrp(STDIN_FILENO) == getpgrp() &&
      tcgetattr(STDIN_FILENO, &saved_termios) == 0) {
    termios raw = saved_termios;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));  // ISIG stays: Ctrl+C still works
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) {
      terminal_raw = true;
      saved_flags = fcntl(STDIN_FILENO, F_GETFL);
      fcntl(STDIN_FILENO, F_SETFL, saved_flags | O_NONBLOCK);
    }
  }
}

void host_keyboard_remove() {
  if (terminal_raw) {
    fcntl(STDIN_FILENO, F_SETFL, saved_flags);
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_termios);
    terminal_raw = false;
  }
  sigaction(SIGINT, &saved_int, nullptr);
  sigaction(SIGTERM, &saved_term, nullptr);
  sigaction(SIGHUP, &saved_hup, nullptr);
}

void host_poll_terminal() {
  if (!terminal_raw) return;
  unsigned char buf[64];
  const ssize_t n = read(STDIN_FILENO, buf, sizeof buf);
  // A lone Escape is the key; Escape followed by more bytes in the same read is the start of
  // an arrow or function key sequence, which must not stop the show.
  for (ssize_t i = 0; i < n; i++) {
    if (buf[i] != 0x1B) continue;
    const bool sequence = i + 1 < n && (buf[i + 1] == '[' || buf[i + 1] == 'O');
    if (!sequence) stop_requested = 1;
  }
}
