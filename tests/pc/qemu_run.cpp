/*
 * Forks a QEMU process and drives it through a directory made for the run: the guest's debug text
 * is reread from a file there, and monitor commands go over a socket there, each answered up to
 * the next prompt. start() has to come first, since it sets the directory, the process id and the
 * socket that the other methods use. exited() alone reaps the child and then sets pid_ to -1, so
 * nothing later waits for or kills a process that is gone. Screen and memory dumps pass through
 * short-lived files in the same directory.
 */
#include "tests/pc/qemu_run.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

int ms_since(Clock::time_point t) {
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// A file that cannot be opened reads as "", so a debug file not yet created looks like a guest
// that has written nothing.
std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// QEMU's -initrd separates modules with commas; a comma inside a module's text is doubled.
std::string initrd_list(const std::vector<std::string>& modules) {
  // {"a,b", "c"} becomes "a,,b,c".
  std::string list;
  for (const std::string& m : modules) {
    if (!list.empty()) list += ',';
    for (const char c : m) {
      list += c;
      if (c == ',') list += ',';
    }
  }
  return list;
}

}  // namespace

std::string qemu_binary() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string d;
  while (std::getline(dirs, d, ':')) {
    const std::string candidate = d + "/qemu-system-i386";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// QEMU is stopped before its files go, and both files go before rmdir, which removes only an empty
// directory.
QemuRun::~QemuRun() {
  stop();
  if (!dir_.empty()) {
    std::remove((dir_ + "/monitor").c_str());
    std::remove(debug_path_.c_str());
    rmdir(dir_.c_str());
  }
}

bool QemuRun::start(const QemuBoot& boot) {
  const std::string qemu = qemu_binary();
  if (qemu.empty()) {
    error_ = "qemu-system-i386 not found";
    return false;
  }
  // mkdtemp writes the chosen name over the X's, so this must be a writable array.
  char dir_template[] = "/tmp/demo-qemu-XXXXXX";
  if (mkdtemp(dir_template) == nullptr) {
    error_ = "no temporary directory";
    return false;
  }
  dir_ = dir_template;
  debug_path_ = dir_ + "/debug.txt";
  const std::string socket_path = dir_ + "/monitor";

  // wait=off lets the guest boot before anyone connects to the monitor; -no-reboot turns a guest
  // reset into an exit, which exited() can see.
  std::vector<std::string> args = {qemu, "-m", std::to_string(boot.memory_mb), "-display", "none",
                                   "-debugcon", "file:" + debug_path_, "-monitor",
                                   "unix:" + socket_path + ",server=on,wait=off", "-serial", "none",
                                   "-device", "isa-debug-exit", "-no-reboot"};
  if (!boot.kernel.empty()) {
    args.insert(args.end(), {"-kernel", boot.kernel});
    if (!boot.modules.empty()) args.insert(args.end(), {"-initrd", initrd_list(boot.modules)});
    args.insert(args.end(), {"-append", boot.command_line});
  } else {
    args.insert(args.end(), {"-cdrom", boot.cdrom, "-boot", "d"});
  }
  args.insert(args.end(), boot.extra_args.begin(), boot.extra_args.end());

  pid_ = fork();
  if (pid_ < 0) {
    error_ = "fork failed";
    return false;
  }
  if (pid_ == 0) {
    // Done in the child, so the test's own working directory stays as it was. _exit leaves without
    // flushing stdio buffers copied from the parent.
    if (!boot.working_dir.empty() && chdir(boot.working_dir.c_str()) != 0) _exit(126);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }

  // The monitor socket appears once QEMU has started listening.
  const Clock::time_point t0 = Clock::now();
  while (ms_since(t0) < QEMU_WAIT_LIMIT_MS) {
    // Checked on each round so that a rejected option or a failed exec (status 127) is reported at
    // once, not after the whole limit.
    if (exited(0)) {
      error_ = "qemu exited at start with status " + std::to_string(exit_status_);
      return false;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_path.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      monitor_fd_ = fd;
      std::string banner;
      // Takes the greeting and first prompt off the socket; left there, they would pass for the
      // answer to the first command.
      if (read_prompt(&banner, QEMU_WAIT_LIMIT_MS)) return true;
      error_ = "no monitor prompt within " + std::to_string(QEMU_WAIT_LIMIT_MS / 1000) + " s";
      return false;
    }
    close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  error_ = "no monitor socket within " + std::to_string(QEMU_WAIT_LIMIT_MS / 1000) + " s";
  return false;
}

bool QemuRun::read_prompt(std::string* out, int timeout_ms) {
  const Clock::time_point t0 = Clock::now();
  while (ms_since(t0) < timeout_ms) {
    // Polls in slices of 50 ms so that a silent monitor cannot hold the loop past timeout_ms.
    pollfd p = {monitor_fd_, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char buf[4096];
    const ssize_t n = read(monitor_fd_, buf, sizeof buf);
    if (n <= 0) return false;
    out->append(buf, static_cast<size_t>(n));
    // Tests the end of all the text gathered, not of buf, because the 7 characters of the prompt
    // may arrive split over two reads.
    if (out->size() >= 7 && out->compare(out->size() - 7, 7, "(qemu) ") == 0) return true;
  }
  return false;
}

std::string QemuRun::monitor(const std::string& command) {
  if (monitor_fd_ < 0) return "";
  const std::string line = command + "\n";
  if (write(monitor_fd_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return "";
  std::string out;
  // Waiting for the prompt also means the command has finished, which the dump methods need before
  // they read their file. On failure the partial text is returned.
  if (!read_prompt(&out, QEMU_WAIT_LIMIT_MS)) {
    std::fprintf(stderr, "no monitor prompt after \"%s\": QEMU is gone, or %d s passed\n",
                 command.c_str(), QEMU_WAIT_LIMIT_MS / 1000);
  }
  return out;
}

std::string QemuRun::debug_output() const { return read_whole(debug_path_); }

bool QemuRun::wait_for_debug(const std::string& text) {
  const Clock::time_point t0 = Clock::now();
  for (;;) {
    if (debug_output().find(text) != std::string::npos) return true;
    const bool ended = exited(0);
    if (ended || ms_since(t0) >= QEMU_WAIT_LIMIT_MS) {
      // The guest may write the text and QEMU end between the first look and exited(), so the file
      // is read once more before failure is reported.
      if (debug_output().find(text) != std::string::npos) return true;
      if (ended) {
        error_ = "QEMU ended (status " + std::to_string(exit_status_) +
                 ") before the guest wrote \"" + text + "\"";
      } else {
        error_ = "the guest did not write \"" + text + "\" within " +
                 std::to_string(QEMU_WAIT_LIMIT_MS / 1000) +
                 " s of the host's clock: stuck, or the host far too busy";
      }
      std::fprintf(stderr, "%s\n", error_.c_str());
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

bool QemuRun::screendump(int* width, int* height, std::vector<uint8_t>* rgb) {
  const std::string path = dir_ + "/screen.ppm";
  // With any earlier file gone, a failed dump reads as empty instead of as an old picture.
  std::remove(path.c_str());
  monitor("screendump \"" + path + "\"");
  const std::string ppm = read_whole(path);
  std::remove(path.c_str());
  // "P6\n<w> <h>\n255\n" then the pixels.
  int w = 0, h = 0, max = 0, header = 0;
  // %n is not counted in the result, hence 3. For "P6\n720 400\n255\n" it stores 14, and the
  // pixels start at 15.
  if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &w, &h, &max, &header) != 3 || max != 255) {
    return false;
  }
  header++;  // the single white space after the maximum
  const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(h) * 3;
  if (ppm.size() < static_cast<size_t>(header) + bytes) return false;
  rgb->assign(ppm.begin() + header, ppm.begin() + header + static_cast<long>(bytes));
  *width = w;
  *height = h;
  return true;
}

bool QemuRun::read_memory(uint32_t address, uint32_t bytes, std::vector<uint8_t>* out) {
  const std::string path = dir_ + "/memory.bin";
  std::remove(path.c_str());
  monitor("pmemsave " + std::to_string(address) + " " + std::to_string(bytes) + " \"" + path +
          "\"");
  const std::string data = read_whole(path);
  std::remove(path.c_str());
  // A short or absent dump leaves out untouched.
  if (data.size() != bytes) return false;
  out->assign(data.begin(), data.end());
  return true;
}

uint32_t QemuRun::read_word(uint32_t address) {
  std::vector<uint8_t> b;
  if (!read_memory(address, 4, &b)) return 0;
  // Little-endian: bytes 10 20 00 80 (hex) give 0x80002010. The cast keeps the top byte's shift
  // out of the sign bit of an int. A failed read also gives 0.
  return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}

// A timeout of 0 makes this a single look without sleeping. It also returns true when no process
// was started.
bool QemuRun::exited(int timeout_ms) {
  if (pid_ < 0) return true;
  const Clock::time_point t0 = Clock::now();
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      // -1 stands for an end by signal, which has no exit code.
      exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      pid_ = -1;
      return true;
    }
    if (ms_since(t0) >= timeout_ms) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

int QemuRun::wait_exit(int timeout_ms) {
  if (exited(timeout_ms)) return exit_status_;
  stop();
  return -1;
}

void QemuRun::stop() {
  if (pid_ > 0) {
    if (monitor_fd_ >= 0) {
      const char quit[] = "quit\n";
      if (write(monitor_fd_, quit, sizeof quit - 1) < 0) {
      }
    }
    // A QEMU that ignores quit for 5 s is killed, and the second call reaps it so that no zombie
    // stays. The socket is closed after this, and a repeated stop() does nothing.
    if (!exited(5000)) {
      kill(pid_, SIGKILL);
      exited(5000);
    }
  }
  if (monitor_fd_ >= 0) {
    close(monitor_fd_);
    monitor_fd_ = -1;
  }
}
