// Runs the PC kernel in QEMU for the sound card's tests: its command line, an optional sb16
// device whose output QEMU captures into a WAV file, the debug console in a file, and a QMP
// socket through which the test sends keys, reads counters and guest memory, and quits.
// Everything lives in a fresh directory of the run's own, so parallel runs never share a
// socket or a file.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// The qemu-system-i386 program, or "" when it is not installed.
std::string sb16_qemu_program();
// The kernel and the tracks of this build ("" when the kernel was not built).
std::string sb16_kernel_path();

struct Sb16QemuOptions {
  std::string command_line;  // the show's options and NAME=value words
  bool sound_card = true;    // -device sb16 on the WAV capture
  std::string playlist;      // DEMO.TXT's contents, "" for none
  std::string card_settings;  // appended to the device's options: ",irq=10,dma=3"
};

class Sb16Qemu {
 public:
  explicit Sb16Qemu(const Sb16QemuOptions& options);
  ~Sb16Qemu();
  Sb16Qemu(const Sb16Qemu&) = delete;
  Sb16Qemu& operator=(const Sb16Qemu&) = delete;

  bool started() const { return qmp_ >= 0; }
  const std::string& dir() const { return dir_; }
  // A QMP command (a JSON object); returns the reply line, "" when none came.
  std::string execute(const std::string& command);
  // A human monitor command's text output, line breaks unescaped.
  std::string human(const std::string& command_line);
  // What the kernel wrote to the debug console so far.
  std::string debug_console() const;
  // The frames captured so far (left channel; empty without a capture).
  std::vector<int16_t> captured_left(bool* left_equals_right = nullptr) const;
  // The interrupts the first interrupt controller has counted on the line, -1 when unknown.
  long irq_count(int irq);
  // The raw tick counter of the running show (its address is on the debug console), -1 when
  // not known yet.
  long tick();
  void press_escape();
  // Polls every 100 ms until done() holds or seconds have passed; returns done().
  template <class F>
  bool wait_until(F done, double seconds);
  // Ends QEMU and waits for it.
  void quit();

 private:
  std::string dir_;
  pid_t pid_ = -1;
  int qmp_ = -1;
  std::string pending_;
};

void sb16_sleep_ms(int ms);

template <class F>
bool Sb16Qemu::wait_until(F done, double seconds) {
  for (int i = 0; i < static_cast<int>(seconds * 10); i++) {
    if (done()) return true;
    sb16_sleep_ms(100);
  }
  return done();
}

// The audio samples of an AVI recording, in file order.
std::vector<int16_t> sb16_avi_audio(const std::string& path);
// The index of the first sample unlike silence, or the size when there is none.
size_t sb16_first_not(const std::vector<int16_t>& s, int16_t silence);
