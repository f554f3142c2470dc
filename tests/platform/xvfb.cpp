#include "tests/platform/xvfb.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace {

int start_once(pid_t* server) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    const std::string fd = std::to_string(fds[1]);
    execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
           "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  char buf[16] = {};
  const ssize_t n = pid > 0 ? read(fds[0], buf, sizeof buf - 1) : -1;
  close(fds[0]);
  if (n <= 0) {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    return -1;
  }
  // Two servers starting at once can both believe they won a number; the lock file names the
  // one that did. Ours must hold it and still be running.
  const int display = std::atoi(buf);
  const std::string lock = "/tmp/.X" + std::to_string(display) + "-lock";
  bool owner = false;
  for (int i = 0; i < 20 && !owner; i++) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return -1;
    if (FILE* f = std::fopen(lock.c_str(), "r")) {
      long holder = 0;
      owner = std::fscanf(f, "%ld", &holder) == 1 && holder == pid;
      std::fclose(f);
    }
    if (!owner) {
      const timespec pause = {0, 10000000L};
      nanosleep(&pause, nullptr);
    }
  }
  if (!owner || waitpid(pid, nullptr, WNOHANG) == pid) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  *server = pid;
  return display;
}

}  // namespace

int xvfb_start(pid_t* server) {
  *server = -1;
  for (int attempt = 0; attempt < 8; attempt++) {
    const int display = start_once(server);
    if (display >= 0) return display;
    if (system("command -v Xvfb >/dev/null 2>&1") != 0) return -1;
    // Another server took the number; let the next try come a little later than its rivals'.
    const timespec pause = {0, (50 + (getpid() * 37 + attempt * 101) % 200) * 1000000L};
    nanosleep(&pause, nullptr);
  }
  return -1;
}

void xvfb_stop(pid_t server) {
  if (server <= 0) return;
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
}
