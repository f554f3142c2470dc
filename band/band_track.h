// Band tracks: a poem scene's music sample tied to its embedded analysis ("HBE1" data).
//
// Each poem scene owns one BandTrack. Its setup calls band_open, its first drawn frame
// band_start, every frame band_music_time and band_frame_at (and band_peak_onset for hits),
// its teardown band_close. Only band_open (which decodes the WAV) and band_close allocate or
// free anything; the per-frame calls allocate nothing, never wait and touch no hardware.
//
// "HBE1" block, little-endian:
//   0  4  tag "HBE1"
//   4  2  frame count
//   6  1  frames per second (50; 0 is invalid)
//   7  1  values per frame (must be 12)
//   8  .. count frames of 12 bytes
// A block made by the analysis (band/band_analysis.h) is followed by a fingerprint of the
// track it was made from; band_open uses it to tell whether the WAV it loaded is that track.
#pragma once

#include <cstdint>

// Byte numbers within a BandFrame.
constexpr int BAND_LEVEL = 0;   // overall level
constexpr int BAND_ONSET = 1;   // onset strength, 0 in most frames
constexpr int BAND_BRIGHT = 2;  // higher when the sound holds more high frequencies
constexpr int BAND_FIRST = 3;   // bytes 3..10: eight band levels, lowest band first
constexpr int BAND_VALUES = 12;
constexpr uint32_t BAND_HEADER_BYTES = 8;

// One 20 ms analysis frame. v[k] is byte k of the frame (v[3] the lowest band, v[11] 0).
struct BandFrame {
  uint8_t v[BAND_VALUES];
};
static_assert(sizeof(BandFrame) == 12, "a BandFrame is the 12 bytes of the block");

struct BandLive;

struct BandTrack {
  int sample;               // SampleBank slot of the WAV, -1 when none
  const BandFrame* frames;  // first frame of the block, null when there is no usable data
  int count;                // number of frames
  int fps;                  // frames per second, 50 unless the block says otherwise
  uint32_t start_ms;        // scene time of band_start
  int started;
  uint8_t* own;             // a block analysed at setup (frames point into it), or null
  const BandLive* live;  // live sound in place of the WAV and its block, or null
  uint32_t live_base_ms;    // stream time of band_start, when live
};

// Live sound (band/band_live.h) in place of every scene's WAV and block: from the next
// band_open on, a track loads no WAV, its music time is the stream time the analysis shows
// less that of its band_start, and its frames are the live ones. Null goes back to the WAVs.
// The program calls it at start-up under /LIVE.
void band_use_live(const BandLive* live);

// Scene setup: fills the track from the block of size bytes (null, invalid or shorter than its
// header says: no data, every lookup gives the zero frame) and loads the WAV by its show name
// ("audios\\M02.WAV"). Returns the sample slot, negative when the WAV is not available (the
// scene then runs silent on its own clock, and one line on stderr says which file was looked
// for, where and why it could not be used; nothing is said while sound is off).
// When the block carries a fingerprint and the loaded WAV is not the track it was made from
// (a user's own file found first), the WAV is analysed here with the build's analysis, feeding
// the audio pump as it goes, and the track uses those data instead; band_close frees them.
// The track keeps a pointer into block, which must outlive it (the blocks are static data).
int band_open(BandTrack* track, const char* wav_name, const uint8_t* block, uint32_t size);

// First drawn frame: marks the track started at scene time scene_ms and starts the sample
// once (not looped, full volume, never taken over).
void band_start(BandTrack* track, uint32_t scene_ms);

// Music time in ms that drives the picture: 0 before band_start; while the sample plays, its
// play position less the mixer's lead (live: what the device and the ring hold ahead of the
// sound heard now, with /SYNC; none while recording, where the sound of a frame is mixed right
// after it is drawn); scene_ms - start time once it has ended or when there is no sample.
uint32_t band_music_time(const BandTrack* track, uint32_t scene_ms);

// The frame that covers music time ms (negative or past the data: the zero frame). Never null.
const BandFrame* band_frame_at(const BandTrack* track, int32_t ms);

// Largest onset byte of the frames after previous_ms up to current_ms (at most the last 26
// frames). previous_ms < 0 starts from frame 0; previous_ms == current_ms examines none.
// The caller stores current_ms as the next previous_ms.
int band_peak_onset(const BandTrack* track, int32_t previous_ms, int32_t current_ms);

// The eight band levels read as a curve over positions 0..width-1: position 0 is the lowest
// band, width-1 the highest, linear in steps of 1/256 between neighbours. 0..255.
int band_curve(const BandFrame* frame, int position, int width);

// Scene teardown: stops and releases the sample, frees data analysed at setup, forgets them.
void band_close(BandTrack* track);
