// Importing a user's own track: any file libsndfile reads (WAV in its PCM, float and
// extensible forms, FLAC, Ogg Vorbis and Opus, MP3, AIFF) becomes the show's format, 22050 Hz
// 16-bit mono integer PCM, at the loudness of the composed tracks.
//
// Mono is the mean of the channels; the rate is converted with libsamplerate at its best
// quality; the integrated loudness (EBU R128, libebur128) is brought to -20 LUFS, the level the
// composer masters every track to, unless that would lift a peak above -1 dBFS, in which case
// the track stays as loud as its peaks allow. Only the first minute is kept: no scene plays a
// track for longer than 30.5 s.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t IMPORT_RATE = 22050;
constexpr double IMPORT_TARGET_LUFS = -20.0;
constexpr double IMPORT_PEAK = 29204.0 / 32768.0;  // -1 dBFS
constexpr double IMPORT_MAX_SECONDS = 60.0;
// Files beyond these are refused as absurd rather than decoded.
constexpr int IMPORT_MIN_RATE = 1000;
constexpr int IMPORT_MAX_RATE = 192000;
constexpr int IMPORT_MAX_CHANNELS = 64;
constexpr size_t IMPORT_MAX_FILE_BYTES = size_t(1) << 30;

struct ImportResult {
  std::vector<int16_t> samples;  // 22050 Hz mono
  double seconds = 0;            // length of what was kept
  double loudness_in = 0;        // LUFS before the gain (-inf for silence)
  double loudness_out = 0;       // LUFS after it
  bool peak_limited = false;     // the target would have clipped: quieter than -20 LUFS
  std::string error;             // why the file was refused, and what to do
};

// Imports the bytes of a file. Returns true, or false with result->error set. Every size is
// bounded by the file's own: a WAV header claiming more sound than the file holds, or an
// absurd rate or channel count, is refused before any decoding; decoding stops after the
// first minute, whatever the file claims.
bool import_audio(const uint8_t* bytes, size_t size, ImportResult* result);

// Writes samples as a 22050 Hz 16-bit mono WAV (format tag 1). Returns false on a write error.
bool write_show_wav(const char* path, const std::vector<int16_t>& samples);
