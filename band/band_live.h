// The band analysis of live sound: the same frames as the build's analysis (band_analysis.h),
// made as the samples arrive.
//
// Frame n still covers the 20 ms from n / 50 s on, with the same window, bands, weights,
// brightness and onset rule, so the pictures read live frames as they read a track's. Two
// things differ, because nothing after the newest sample can be known:
// - the scales: a track maps its loudest level and band value to 240; live sound has no
//   loudest yet, so each scale follows a running reference instead, 7 dB above which is 240.
//   It rises an eighth of the way to a louder frame (a single hit of a few frames moves it
//   part of the way only, so the frames after it are not darkened) and falls by 2 dB a second
//   (a passage 10 dB quieter fills the range again within five seconds); it never sinks below
//   a floor 40 dB under full scale, so that faint noise stays dark (a band's 240 also stays
//   above the track's floor for that band, which its weight lifts: the same as the build's).
// - the onsets: the rise of the bands is compared with the 160 ms before it only, and a peak
//   is taken on its first frame (the build's analysis looks 200 ms ahead as well).
// Frame n is complete once the sample 23 ms after its span has arrived (the window reaches
// that far): band_live_feed computes it in the same call.
//
// Integer and fixed point only; band_live_open allocates everything, band_live_feed and the
// lookups allocate nothing, never wait and touch no hardware.
#pragma once

#include <cstdint>

#include "band/band_track.h"

// Complete frames kept for lookups: 2.56 s, more than any picture looks back.
constexpr uint32_t BAND_LIVE_KEPT = 128;

struct BandLive {
  uint32_t rate;           // samples per second
  uint32_t window;         // samples of one analysis window (a power of two)
  uint8_t* work;           // every buffer below, one allocation; null when closed
  int16_t* history;        // the last `window` samples fed, cyclic
  uint64_t fed;            // samples fed since open
  uint32_t ready;          // complete frames since open (frames 0..ready-1)
  int32_t ref_level;       // running references, 65536ths of an octave of energy
  int32_t ref_band;
  int32_t floor;           // the references' lowest value
  uint32_t last_onset;     // frame of the last onset + 1, 0 before any
  int32_t flux[BAND_LIVE_KEPT];
  BandFrame frames[BAND_LIVE_KEPT];
  uint32_t shown_ms;       // stream time the pictures show (band_live_show), in ms
};

// Prepares the analysis of sound at rate (band_rate_supported); allocates its buffers.
// Returns 1, or 0 (nothing held) when the rate is refused or memory is short.
int band_live_open(BandLive* live, uint32_t rate);

// Adds count samples (null: count zero samples) and computes every frame they complete.
void band_live_feed(BandLive* live, const int16_t* samples, uint32_t count);

// Frame n when it is complete and among the last BAND_LIVE_KEPT, else the zero frame.
const BandFrame* band_live_frame(const BandLive* live, uint32_t n);

// The newest stream time (ms since open) whose frame is complete; 0 before the first.
uint32_t band_live_ready_ms(const BandLive* live);

// Sample index at which frame n's window ends: frame n is complete once that many samples
// have been fed.
uint64_t band_live_frame_end(const BandLive* live, uint32_t n);

// Sets the stream time the pictures show now, held to the complete frames. The owner of the
// input calls it after feeding; band_music_time reads it.
void band_live_show(BandLive* live, uint32_t ms);

// Frees the buffers; the state may be opened again.
void band_live_close(BandLive* live);
