// Live play (/LIVE): the show's pictures driven by sound as it arrives from a capture device
// (audio/input.h) instead of by the scenes' tracks.
//
// The program entry calls live_start before anything else comes up, live_pump at the top of
// every main-loop pass, and live_stop at shutdown. Between them every band track opened takes
// its frames from the live analysis (band_use_live), and a recording takes its sound from the
// captured stream, in step with the pictures it drove.
#pragma once

#include <cstdint>

// Opens the source (null or "": the default input; AUDIO_INPUT_MONITOR: what the computer
// plays; else a device name) and the analysis, and installs both. Returns 0, or 1 after one
// line on standard error saying why there is no sound to follow (the program then exits 1).
int live_start(const char* source);

// Moves what the device has captured into the analysis and sets the time the pictures show:
// the newest analysed sound, held back where it has not yet been heard (a monitor's output
// latency). Once the device fails, says so in one line on standard error and goes on with
// silence at the real-time pace, so the show keeps running. Never waits, never allocates.
void live_pump();

// 1 between a successful live_start and live_stop.
int live_active();
// 1 once the device has failed during the run.
int live_failed();

// The recorder's sound source: count samples of the captured stream, from where the pictures
// are, consecutive from one recorded frame to the next.
void live_record_sound(int16_t* out, int count);

// Releases the device and the analysis. Does nothing when live play is not on.
void live_stop();
