/*
 * Starts a program with its output redirected, collects both streams until they close, and then
 * reaps it for the exit status. One poll loop serves both streams and the optional timed signal,
 * so neither a full pipe nor a silent child holds up the other work. The environment is assembled
 * before the fork, and the child only points into it.
 */
#include "run_demo.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Does a single read. End of file and errors both append nothing, and the caller takes an
// unchanged length as the end of the stream.
void drain(int fd, std::string* into) {
  char buf[4096];
  const ssize_t n = read(fd, buf, sizeof buf);
  if (n > 0) into->append(buf, static_cast<size_t>(n));
}

}  // namespace

// Reusing a name wipes what the earlier run left there.
std::string fresh_dir(const std::string& name) {
  const std::string dir = std::string(DEMO_BINARY_DIR) + "/tests/run-" + name;
  std::system(("rm -rf '" + dir + "' && mkdir -p '" + dir + "'").c_str());
  return dir;
}

DemoRun run_demo(const std::vector<std::string>& args, const std::string& dir,
                 const std::vector<std::string>& env, int signal_after_ms, int signal,
                 bool stderr_terminal) {
  return run_demo_at(std::string(DEMO_BINARY_DIR) + "/demo", args, dir, env, signal_after_ms,
                     signal, stderr_terminal);
}

DemoRun run_demo_at(const std::string& exe, const std::vector<std::string>& args,
                    const std::string& dir, const std::vector<std::string>& env,
                    int signal_after_ms, int signal, bool stderr_terminal) {
  std::vector<std::string> envs;
  for (char** e = environ; *e != nullptr; e++) {
    // The lengths include the equals sign, so only these exact names are dropped. The caller's
    // entries are added afterwards and may set them again.
    if (std::strncmp(*e, "DISPLAY=", 8) == 0 || std::strncmp(*e, "WAYLAND_DISPLAY=", 16) == 0)
      continue;
    envs.push_back(*e);
  }
  for (const std::string& e : env) envs.push_back(e);

  int out[2], err[2];
  if (pipe(out) != 0) return {};
  std::string terminal;
  if (stderr_terminal) {
    // The parent reads the pseudo-terminal's master side; the child writes to its slave.
    err[0] = posix_openpt(O_RDWR | O_NOCTTY);
    if (err[0] < 0 || grantpt(err[0]) != 0 || unlockpt(err[0]) != 0) return {};
    terminal = ptsname(err[0]);
    err[1] = open(terminal.c_str(), O_RDWR | O_NOCTTY);
    if (err[1] < 0) return {};
  } else if (pipe(err) != 0) {
    return {};
  }
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    // exe is resolved after this change of directory, so a relative path would be looked up from
    // dir.
    if (chdir(dir.c_str()) != 0) _exit(127);
    std::vector<char*> argv{const_cast<char*>(exe.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& e : envs) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    execve(exe.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // While the parent held these write ends, the streams would never report their end and the loop
  // below would not finish.
  close(out[1]);
  close(err[1]);
  DemoRun r;
  timespec start;
  clock_gettime(CLOCK_MONOTONIC, &start);
  bool interrupted = false;
  int open_fds = 2;
  pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
  while (open_fds > 0) {
    // The 20 ms timeout lets the signal's time be checked even when the child prints nothing.
    poll(fds, 2, 20);
    for (pollfd& f : fds) {
      if (f.fd < 0 || !(f.revents & (POLLIN | POLLHUP))) continue;
      std::string* into = f.fd == out[0] ? &r.out : &r.err;
      const size_t before = into->size();
      drain(f.fd, into);
      if (into->size() == before) {
        close(f.fd);
        // poll skips negative descriptors, so a finished stream is not read or counted again.
        f.fd = -1;
        open_fds--;
      }
    }
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The nanosecond part may be negative: from 1.9 s to 3.4 s gives 2000 - 500 = 1500 ms.
    const long ms = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
    // The signal goes out once, and reading goes on so that the child's closing output is kept.
    if (!interrupted && signal_after_ms >= 0 && ms >= signal_after_ms) {
      kill(pid, signal);
      interrupted = true;
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}
