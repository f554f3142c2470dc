// Runs the PC kernel in QEMU (qemu-system-i386) for a test: its debug console (port 0xE9)
// goes to a file the test reads, its monitor listens on a socket of its own in a fresh
// directory, so that tests running side by side never meet.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Where qemu-system-i386 is, or "" (the tests then skip with a message).
std::string qemu_binary();

struct QemuBoot {
  // Exactly one of the two: a Multiboot kernel (-kernel), or a bootable CD image (-cdrom).
  std::string kernel;
  std::string cdrom;
  // With -kernel: the boot modules, each "file" or "file name" (the name the kernel sees),
  // and the command line (after the kernel's own name).
  std::vector<std::string> modules;
  std::string command_line;
  // More QEMU options (-vga std,retrace=precise, -device sb16).
  std::vector<std::string> extra_args;
  std::string working_dir;              // relative module paths are taken from here
  int memory_mb = 128;
};

// How long a wait for the guest may last on the host's clock. What a test waits for is the
// guest's progress, never its speed: a busy host slows the guest down, so the limit only
// catches a guest that is stuck (ctest's own limit per test is 600 s).
constexpr int QEMU_WAIT_LIMIT_MS = 300000;

class QemuRun {
 public:
  QemuRun() = default;
  ~QemuRun();
  QemuRun(const QemuRun&) = delete;
  QemuRun& operator=(const QemuRun&) = delete;

  // Starts QEMU; false (with error() saying why) when it could not.
  bool start(const QemuBoot& boot);
  const std::string& error() const { return error_; }

  // Everything the guest wrote to port 0xE9 so far.
  std::string debug_output() const;
  // Waits until the debug output holds text; false when QEMU ended first or after
  // QEMU_WAIT_LIMIT_MS, with the reason in error() and on standard error.
  bool wait_for_debug(const std::string& text);

  // One monitor command; returns what the monitor printed before its next prompt.
  std::string monitor(const std::string& command);
  // The screen as 8-bit RGB, row-major (the monitor's screendump, read back from its PPM).
  bool screendump(int* width, int* height, std::vector<uint8_t>* rgb);
  // Guest physical memory (the monitor's pmemsave).
  bool read_memory(uint32_t address, uint32_t bytes, std::vector<uint8_t>* out);
  uint32_t read_word(uint32_t address);
  void send_key(const std::string& key) { monitor("sendkey " + key); }

  // Waits for QEMU to exit; its exit status, or -1 after timeout_ms (QEMU is then killed).
  int wait_exit(int timeout_ms);
  // Ends QEMU now (quit through the monitor, then a kill if it lingers).
  void stop();
  const std::string& dir() const { return dir_; }

 private:
  int pid_ = -1;
  int monitor_fd_ = -1;
  int exit_status_ = -1;
  std::string dir_;
  std::string debug_path_;
  std::string error_;
  bool read_prompt(std::string* out, int timeout_ms);
  bool exited(int timeout_ms);
};
