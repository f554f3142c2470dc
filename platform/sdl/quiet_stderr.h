// Standard error closed to the libraries for a moment: SDL's audio and video drivers, and the
// sound and display libraries below them (ALSA, PulseAudio, Xlib), print their own complaints
// there when no device or display answers, while the show runs on silently or headless and
// says so itself.
#pragma once

class QuietStderr {
 public:
  QuietStderr();  // points file descriptor 2 at /dev/null
  ~QuietStderr();  // gives it back
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_;
};
