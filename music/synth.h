// The composer's synthesiser: instruments that add notes into a track's dry and reverb buses,
// a reverb that joins them, and the master stage (loudness, peak limit, fades, 16-bit WAV).
//
// Everything is rendered off-line, note by note, in double precision in a fixed order, so a
// score gives the same bytes on every run. Times are in seconds, pitches in Hz or MIDI notes.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

constexpr int SYNTH_RATE = 22050;

double midi_hz(double note);

struct Track {
  std::vector<double> dry, wet;  // wet is the reverb send bus
  double length = 0;             // seconds
  double send = 0.3;             // reverb send of the notes added next
  double room = 0.84;            // reverb feedback (longer tail when higher)
  double damp = 0.35;            // reverb high damping
  double fade_start = 0, fade_end = 0;  // master fade-out window
  uint32_t noise = 0x1234567u;   // the track's own noise generator

  explicit Track(double seconds, double fade_seconds);
  void put(int64_t i, double v) {
    if (i < 0 || i >= int64_t(dry.size())) return;
    dry[size_t(i)] += v;
    wet[size_t(i)] += v * send;
  }
  double white();  // uniform -1..1
};

// A shape over a note's time: seconds since its start -> value.
using Curve = std::function<double(double)>;

// Instruments. vel is a linear amplitude (1 is loud); each returns nothing and only adds.
void bell(Track& t, double at, double hz, double vel, double decay);
void pluck(Track& t, double at, double hz, double vel, double dur, double bright);
void struck(Track& t, double at, double hz, double vel, double decay);
void pad(Track& t, double at, double dur, double hz, double vel, double cut0, double cut1,
         double attack, double release);
void bass(Track& t, double at, double dur, double hz, double vel, double attack, double release);
void voice(Track& t, double at, double dur, double hz, double vel, int vowel0, int vowel1,
           double attack, double release);
// Filtered noise: band-pass around centre(s) Hz with the given Q, amplitude amp(s).
void noise(Track& t, double at, double dur, const Curve& centre, double q, const Curve& amp);
void knock(Track& t, double at, double hz, double vel);
void click(Track& t, double at, double vel);
void tick(Track& t, double at, double hz, double vel);
void beep(Track& t, double at, double hz, double dur, double vel);
void drop(Track& t, double at, double hz, double vel);
void iron(Track& t, double at, double hz, double vel, double decay);
void glass(Track& t, double at, double vel);
// An envelope for Curves: 0..1..0 over attack, hold and release seconds. Attacks of 0.1 s or
// more rise evenly in decibels, shorter ones and every release follow a raised cosine.
double swell(double s, double attack, double hold, double release);

// The finished track: reverb, the fade-out, loudness brought to -20 LUFS (gated, K-weighted),
// true peaks limited to -1.5 dBFS, rounded to 16 bits.
std::vector<int16_t> master(Track& t);
int write_wav(const char* path, const std::vector<int16_t>& pcm);
