// Band analysis of a music track: the "HBE1" block that drives a poem scene's picture, and the
// fingerprint that ties a block to the track it was made from.
//
// One code for both uses: the build's analyse tool makes the embedded blocks with it, and a
// scene whose WAV at run time is not the track of its embedded block (a user's own file)
// analyses the loaded sample with it during its setup. Integer and fixed-point arithmetic
// only, so the same samples give the same bytes on every machine, 64-bit host or 32-bit PC.
//
// Frame n covers the 20 ms of music from n / 50 s on (a window of about 46 ms centred on that
// span). Every scale is relative to the track itself (the loudest level and band value map to
// 240), so quiet and loud music fill the same 0..255 range; the onset byte measures how far the
// bands rise in 40 ms, which does not depend on the volume either. A scale's 240 never lies
// lower than 33 dB below a full-scale sine (a band's higher by the band's weight), so that a
// silence with a little noise (dither) gives zeros instead of being scaled up to fill the range.
//
// The block this writes: the "HBE1" header and frames (band/band_track.h), then an 8-byte
// fingerprint trailer that readers of the plain format never look at:
//   8 + count x 12   4  tag "HBF1"
//   12 + count x 12  4  fingerprint of the track, little-endian
#pragma once

#include <cstdint>

constexpr uint32_t BAND_ANALYSIS_FPS = 50;
// Only the first minute is analysed: no scene lasts longer than 30.5 s, and it bounds the
// work of a run-time analysis whatever the length of the file.
constexpr uint32_t BAND_ANALYSIS_SECONDS = 60;
// Rates outside this range are refused: the window and the bands make no sense beyond it.
constexpr uint32_t BAND_ANALYSIS_MIN_RATE = 1000;
constexpr uint32_t BAND_ANALYSIS_MAX_RATE = 192000;
constexpr uint32_t BAND_TRAILER_BYTES = 8;

// 1 when a track at this rate can be analysed.
int band_rate_supported(uint32_t rate);

// Number of analysis frames of a track: its whole seconds (at most 60) x 50 + 1.
uint32_t band_analysis_frames(uint32_t frames, uint32_t rate);

// Size in bytes of the block band_analyse makes: header, frames and trailer.
uint32_t band_analysis_bytes(uint32_t frames, uint32_t rate);

// The fingerprint of a track: a hash of its rate, its length and every sample that the
// analysis can read (the first 61 s). Equal fingerprints mean equal band data.
// progress, when not null, is called every few thousand samples (the audio pump).
uint32_t band_fingerprint(const int16_t* samples, uint32_t frames, uint32_t rate,
                          void (*progress)());

// Analyses a track (signed 16-bit mono frames at their rate) into a new block of
// band_analysis_bytes bytes, allocated with malloc (the caller frees it with free), and sets
// *size. Returns null when the rate is not supported or memory is short. progress, when not
// null, is called after every analysis frame. Allocates all it needs at the start and frees it
// before returning.
uint8_t* band_analyse(const int16_t* samples, uint32_t frames, uint32_t rate, void (*progress)(),
                      uint32_t* size);

// The fingerprint that a block of size bytes carries in its trailer: 1 and *print, or 0 when
// the block has no valid trailer (a plain "HBE1" block).
int band_block_fingerprint(const uint8_t* block, uint32_t size, uint32_t* print);
