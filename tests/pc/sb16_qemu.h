// The kernel in QEMU with a sound card for the Sound Blaster tests, on the PC tests' QEMU
// harness (qemu_run.h): the show's command line, an optional sb16 device whose output QEMU
// captures into a WAV file, and the playlist, all in a fresh directory of the run's own.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/pc/qemu_run.h"

struct Sb16QemuOptions {
  std::string command_line;   // the show's options and NAME=value words
  bool sound_card = true;     // -device sb16 on the WAV capture
  std::string playlist;       // DEMO.TXT's contents, "" for none
  std::string card_settings;  // appended to the device's options: ",irq=10,dma=3"
  std::string cdrom;          // boot this CD image instead (then no modules, no command line)
};

class Sb16Qemu {
 public:
  explicit Sb16Qemu(const Sb16QemuOptions& options);
  ~Sb16Qemu();
  Sb16Qemu(const Sb16Qemu&) = delete;
  Sb16Qemu& operator=(const Sb16Qemu&) = delete;

  bool started() const { return started_; }
  QemuRun& run() { return run_; }
  // What the kernel wrote to the debug console so far.
  std::string debug_console() const { return run_.debug_output(); }
  // The frames captured so far, left channel (empty without a capture); left_equals_right
  // says whether the right channel was the same throughout.
  std::vector<int16_t> captured_left(bool* left_equals_right = nullptr) const;
  // The interrupts the interrupt controllers counted on the line (the monitor's "info irq").
  long irq_count(int irq);
  // The show's raw tick counter (its address is on the debug console), -1 before it is known.
  long tick();
  // Polls every 100 ms until done() holds; false when QEMU_WAIT_LIMIT_MS passed first, which
  // is said on standard error with what; the wait is for the guest's progress, which a busy
  // host slows down.
  template <class F>
  bool wait_until(F done, const char* what);

 private:
  QemuRun run_;
  std::string dir_;
  bool started_ = false;
};

void sb16_sleep_ms(int ms);

template <class F>
bool Sb16Qemu::wait_until(F done, const char* what) {
  const auto t0 = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(QEMU_WAIT_LIMIT_MS)) {
    if (done()) return true;
    sb16_sleep_ms(100);
  }
  if (done()) return true;
  std::fprintf(stderr, "waited %d s of the host's clock for %s: stuck, or the host far too busy\n",
               QEMU_WAIT_LIMIT_MS / 1000, what);
  return false;
}

// The audio samples of an AVI recording, in file order.
std::vector<int16_t> sb16_avi_audio(const std::string& path);
// The index of the first sample unlike silence, or the size when there is none.
size_t sb16_first_not(const std::vector<int16_t>& s, int16_t silence);
std::string sb16_read_file(const std::string& path);
