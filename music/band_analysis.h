// Band analysis of a music track: the "HBE1" block that drives a poem scene's picture.
//
// Called by music/analyse at build time and by the tests; never by the show itself, which only
// reads the finished blocks. Deterministic: the same samples give the same bytes on every run.
//
// Frame n covers the 20 ms of music from n / 50 s on (a 46 ms window centred on that span).
// Every scale is relative to the track itself (the loudest level and band value map to 240),
// so a user's own music, quiet or loud, fills the same 0..255 range; the onset byte measures
// how many decibels the bands rise in 40 ms, which does not depend on the volume either.
#pragma once

#include <cstdint>
#include <vector>

constexpr int ANALYSIS_FPS = 50;

// One decoded WAV: mono 16-bit frames at their own rate.
struct PcmTrack {
  std::vector<int16_t> samples;
  uint32_t rate = 0;
};

// Reads a RIFF/WAVE file of integer PCM, 8 or 16 bits, mono or stereo, any rate (stereo is
// averaged to mono as the show's loader does). Returns 0, or 1 when the file cannot be read,
// 2 when it is not such a WAV file.
int pcm_read_wav(const char* path, PcmTrack* track);

// Number of analysis frames for a track: whole seconds x 50 + 1 (at most 65501).
int analysis_frame_count(const PcmTrack& track);

// The complete "HBE1" block of a track (8-byte header, then 12 bytes per frame).
std::vector<uint8_t> analyse_track(const PcmTrack& track);
