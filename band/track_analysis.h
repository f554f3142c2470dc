// Band analysis at build time: reading a WAV file as the show's loader reads it, and the
// "HBE1" block of a track (the analysis itself is band/band_analysis.h, the one the show
// also runs for a track it finds at run time).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int ANALYSIS_FPS = 50;

// One decoded WAV: mono 16-bit frames at their own rate.
struct PcmTrack {
  std::vector<int16_t> samples;
  uint32_t rate = 0;
};

// Result codes of the readers.
constexpr int PCM_OK = 0;
constexpr int PCM_CANNOT_OPEN = 1;  // the file cannot be opened or read
constexpr int PCM_NOT_WAV = 2;      // not a WAV file of integer PCM, 8 or 16 bits, mono or stereo
constexpr int PCM_REFUSED = 3;      // such a WAV, but its sizes or its rate are absurd

// Reads a RIFF/WAVE file of integer PCM (format tag 1, or extensible whose subformat is PCM),
// 8 or 16 bits, mono or stereo, any rate the analysis takes (stereo is averaged to mono as
// the show's loader does). Every size in the file is held against the file's real size: a
// data chunk that claims more than the file holds is refused, and nothing is allocated beyond
// the file's own size. Returns a code above; *why, when given,
// says in a few words what is wrong.
int pcm_read_wav(const char* path, PcmTrack* track, std::string* why = nullptr);
// The same on the bytes of a file in memory.
int pcm_parse_wav(const uint8_t* bytes, size_t size, PcmTrack* track, std::string* why = nullptr);

// Number of analysis frames for a track: whole seconds (at most 60) x 50 + 1.
int analysis_frame_count(const PcmTrack& track);

// The complete block of a track: header, 12 bytes per frame, fingerprint trailer. Empty when
// the rate cannot be analysed (pcm_read_wav refuses those) or memory is short.
std::vector<uint8_t> analyse_track(const PcmTrack& track);
