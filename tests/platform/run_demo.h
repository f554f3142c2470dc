// Runs the built demo program as a child process, the way a user would.
#pragma once

#include <string>
#include <vector>

struct DemoRun {
  int exit_code = -1;  // -1 when it did not exit normally
  std::string out;     // standard output
  std::string err;     // standard error
};

// Runs build/demo with args in directory dir. env entries "NAME=value" are added to the
// environment; DISPLAY and WAYLAND_DISPLAY are removed unless env sets them. When
// signal_after_ms is not negative, the signal (SIGINT unless given) is sent after that long.
// With stderr_terminal, standard error is a pseudo-terminal (its output still lands in err).
DemoRun run_demo(const std::vector<std::string>& args, const std::string& dir,
                 const std::vector<std::string>& env, int signal_after_ms, int signal = 2,
                 bool stderr_terminal = false);

// The same with another copy of the program (one that has no audios/ folder beside it).
DemoRun run_demo_at(const std::string& exe, const std::vector<std::string>& args,
                    const std::string& dir, const std::vector<std::string>& env,
                    int signal_after_ms, int signal = 2, bool stderr_terminal = false);

// A fresh empty directory below the test's working directory.
std::string fresh_dir(const std::string& name);
