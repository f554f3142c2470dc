// Picture against sound, measured as a viewer would see and hear the show: a PulseAudio server
// with a null sink, an Xvfb display, and one ffmpeg capturing the screen (x11grab) and the
// sink's monitor together. The capture's own offset is found first with av_calibrate (a flash
// at the instant a click is heard, by the server's clock); then scene 1 plays a click track,
// whose clicks light the waterfall's first rows. Lag = picture minus sound, calibration taken
// off; negative = picture early.
#pragma once

#include <string>
#include <vector>

struct AvCondition {
  int latency_ms = 0;        // PULSE_LATENCY_MSEC for the show; 0: the server's default
  bool web = false;          // the page in headless Chromium instead of the desktop program
  int show_seconds = 26;     // how long the scene plays (clicks 0.55..1.45 s apart)
  std::vector<std::string> demo_args;  // added to the desktop program's command line
  std::string demo;          // the desktop program; empty: this build's
  std::string page;          // the built web page; empty: this tree's build-web/site/
  // The desktop program only: Space typed into its window at these seconds after its start
  // (pause, resume, pause ...); the show plays that much longer.
  std::vector<double> space_at;
};

struct AvResult {
  std::string skip;            // not empty: nothing could be judged, and why
  std::string problem;         // not empty: a run that the machine's load spoiled, and how
  double calibration_ms = 0;   // the capture's own lag (flash minus click)
  int calibration_clicks = 0;
  std::vector<double> lags;    // ms per click heard and seen, in the order heard
  int clicks_heard = 0;
  int unclear = 0;             // heard, but the capture was held up when they were seen
  double median = 0, p5 = 0, p95 = 0;
  std::string log;             // what the run printed, for a failure's message
};

// A server pair (Xvfb + PulseAudio) with its calibration, kept for several conditions.
struct AvRig;
// Starts the rig in the fresh folder dir (and calibrates it unless told not to); returns null
// with the reason in *skip.
AvRig* av_rig_start(const std::string& dir, std::string* skip, bool calibrated = true);
// The environment that puts a program on the rig's display and sound server.
std::vector<std::string> av_rig_env(const AvRig* rig);
void av_rig_stop(AvRig* rig);
// The capture's own lag found at the start, and over how many flashes.
double av_calibration_ms(const AvRig* rig);
int av_calibration_clicks(const AvRig* rig);
// One condition on the rig; tries again (up to attempts) when the load spoiled a run.
AvResult av_measure(AvRig* rig, const AvCondition& c, int attempts = 3);

// Adds the clicks of another run of the same condition to into, and summarises them anew.
void av_pool(AvResult* into, const AvResult& more);

// "median -6 ms, p5..p95 -22..9, 142 clicks (calibration +3 ms over 9)"
std::string av_describe(const AvResult& r);
