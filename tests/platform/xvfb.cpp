#include "tests/platform/xvfb.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void pause_ms(long ms) {
  const timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&t, nullptr);
}

// The process that holds display n's lock file, 0 when there is none.
long lock_holder(int n) {
  long holder = 0;
  if (FILE* f = std::fopen(("/tmp/.X" + std::to_string(n) + "-lock").c_str(), "r")) {
    if (std::fscanf(f, "%ld", &holder) != 1) holder = 0;
    std::fclose(f);
  }
  return holder;
}

// Xvfb on display n: the server takes n's lock file and gives up at once when another holds
// it. Started when it holds the lock and listens on n's socket.
bool start_on(int n, const std::string& screen, pid_t* server) {
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    const std::string name = ":" + std::to_string(n);
    execlp("Xvfb", "Xvfb", name.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
           "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
  for (int i = 0; i < 500; i++) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return false;
    struct stat st;
    if (lock_holder(n) == pid && stat(socket.c_str(), &st) == 0) {
      *server = pid;
      return true;
    }
    pause_ms(10);
  }
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  return false;
}

}  // namespace

int xvfb_start(pid_t* server, int width, int height) {
  *server = -1;
  if (std::system("command -v Xvfb >/dev/null 2>&1") != 0) return -1;
  // Parallel tests start from different numbers and step on when one is taken.
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  const int first = 200 + static_cast<int>(getpid() % 500) * 3;
  for (int k = 0; k < 12; k++) {
    const int n = first + k;
    if (lock_holder(n) != 0) continue;
    if (start_on(n, screen, server)) return n;
  }
  return -1;
}

void xvfb_stop(pid_t server) {
  if (server <= 0) return;
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
}
