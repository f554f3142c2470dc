// The audio input contract: what live play (/LIVE) needs of a capture device. PulseAudio's
// record streams realise it on the desktop, the browser's microphone on the web page; the
// PC has none. The live analysis never knows which one captures.
#pragma once

#include <cstdint>

// The source name that asks for what the computer plays: the monitor of its output.
constexpr const char* AUDIO_INPUT_MONITOR = "monitor";

struct AudioInput {
  // Opens the source, capturing signed 16-bit mono frames at rate: null or "" is the default
  // input (microphone or line in), AUDIO_INPUT_MONITOR the monitor of the desktop's output,
  // anything else a device by its own name. 0 when it captures; 1 when there is no such
  // device or no sound server (input_error then says why). Called once, at start-up.
  int (*input_open)(const char* source, uint32_t rate);
  // Moves up to max frames captured since the last call into out, oldest first; never waits.
  // Returns how many, or -1 once the device has failed (and on every call after).
  int (*input_read)(int16_t* out, uint32_t max);
  // Milliseconds between the sound reaching the source and its frames being readable here.
  uint32_t (*input_latency_ms)();
  // For a monitor, milliseconds from its frames to their being heard (the output's own
  // latency); 0 for a microphone or line in, whose frames come after the sound.
  uint32_t (*input_heard_after_ms)();
  // A short French text: why the open failed, or what failed during the run.
  const char* (*input_error)();
  // Stops capturing and releases the device. Called once, at shutdown, after a successful open.
  void (*input_close)();
};

// Chooses the device that live play opens. The platform's main calls it before start-up;
// without a call, or with null, there is no capture device.
void audio_use_input(const AudioInput* input);
const AudioInput* audio_input();
