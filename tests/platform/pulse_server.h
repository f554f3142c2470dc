// A PulseAudio server of the test's own: its own runtime folder, socket and state, one null
// sink named "live" (22050 Hz mono) whose monitor "live.monitor" is the capture source.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

class PulseServer {
 public:
  // Starts the server and waits (up to 20 s) for its socket. ok() says whether it runs;
  // why() says why not (pulseaudio missing, or it did not start).
  PulseServer();
  ~PulseServer();
  bool ok() const { return pid_ > 0 && why_.empty(); }
  const std::string& why() const { return why_; }
  // What a client needs to reach this server and no other: PULSE_SERVER and its kin.
  std::vector<std::string> env() const;
  // Plays a WAV file into the null sink with paplay (10 ms of latency, so that the sink
  // renders in small steps); returns its process, reaped by the destructor.
  pid_t play(const std::string& wav);
  // Runs a client of this server (pactl ...) to its end; returns its exit status.
  int command(const std::vector<std::string>& args);
  // Ends the server at once, as a crash or an unplugged device would.
  void kill_now();

 private:
  pid_t pid_ = -1;
  std::string dir_;
  std::string why_;
  std::vector<pid_t> players_;
};

// Writes a 22050 Hz mono 16-bit WAV file.
void write_wav(const std::string& path, const std::vector<short>& samples);
