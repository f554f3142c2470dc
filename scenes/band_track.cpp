// Band tracks: the scene's WAV sample and its embedded analysis, looked up by music time.
#include "scenes/band_track.h"

#include <cstring>

#include "audio/mixer.h"
#include "audio/samples.h"

namespace {

// Lookups outside the data give twelve zero bytes.
const BandFrame zero_frame = {};

// At most this many frames are examined by one band_peak_onset (the last 26).
constexpr int64_t ONSET_WINDOW = 25;

// Frame index of a time; 64-bit so that no product overflows. Both operands may be negative:
// C++ division truncates towards zero, as the index rule asks.
int64_t frame_index(int32_t ms, int fps) { return int64_t(ms) * fps / 1000; }

}  // namespace

int band_open(BandTrack* track, const char* wav_name, const uint8_t* block, uint32_t size) {
  track->sample = -1;
  track->frames = nullptr;
  track->count = 0;
  track->fps = 50;
  track->start_ms = 0;
  track->started = 0;
  // Offset 6: frames per second (0 is invalid); offset 7: values per frame (must be 12).
  // The frames the header announces must all lie within the block.
  if (block && size >= BAND_HEADER_BYTES && std::memcmp(block, "HBE1", 4) == 0 &&
      block[7] == BAND_VALUES && block[6] != 0 &&
      BAND_HEADER_BYTES + uint32_t(block[4] | block[5] << 8) * BAND_VALUES <= size) {
    track->count = block[4] | block[5] << 8;
    track->fps = block[6];
    track->frames = reinterpret_cast<const BandFrame*>(block + 8);
  }
  const int slot = load_sample(wav_name);
  track->sample = slot < 0 ? -1 : slot;
  return track->sample;
}

void band_start(BandTrack* track, uint32_t scene_ms) {
  track->started = 1;
  track->start_ms = scene_ms;
  if (track->sample >= 0) play_sample(track->sample, VOICE_KEEP, 256);
}

uint32_t band_music_time(const BandTrack* track, uint32_t scene_ms) {
  if (!track->started) return 0;
  if (track->sample >= 0 && is_sample_playing(track->sample)) {
    // The read position less the mixer's lead is the sound heard (or recorded) with the
    // frame about to be drawn.
    const uint32_t p = sample_position_ms(track->sample);
    const uint32_t lead = audio_lead_ms();
    return p > lead ? p - lead : 0;
  }
  // No sample, or it has ended: the scene's own clock carries the picture on.
  return scene_ms > track->start_ms ? scene_ms - track->start_ms : 0;
}

const BandFrame* band_frame_at(const BandTrack* track, int32_t ms) {
  if (!track->frames || ms < 0) return &zero_frame;
  const int64_t index = frame_index(ms, track->fps);
  return index < track->count ? &track->frames[index] : &zero_frame;
}

int band_peak_onset(const BandTrack* track, int32_t previous_ms, int32_t current_ms) {
  if (!track->frames) return 0;
  int64_t first = previous_ms < 0 ? 0 : frame_index(previous_ms, track->fps) + 1;
  int64_t last = frame_index(current_ms, track->fps);
  if (last >= track->count) last = track->count - 1;
  if (last - first > ONSET_WINDOW) first = last - ONSET_WINDOW;
  int peak = 0;
  for (int64_t i = first; i <= last; i++)
    if (track->frames[i].v[BAND_ONSET] > peak) peak = track->frames[i].v[BAND_ONSET];
  return peak;
}

int band_curve(const BandFrame* frame, int position, int width) {
  const int64_t d = width < 2 ? 1 : int64_t(width) - 1;
  // 1792 = 7 x 256: seven gaps between the eight bands, in 256ths.
  const int64_t c = int64_t(position) * 1792 / d;
  // A position before the first band reads the first band rather than memory before it.
  if (c <= 0) return frame->v[BAND_FIRST];
  const int64_t i = c / 256, f = c % 256;
  if (i >= 7) return frame->v[BAND_FIRST + 7];
  const int lo = frame->v[BAND_FIRST + i], hi = frame->v[BAND_FIRST + i + 1];
  return int((hi * f + lo * (256 - f)) / 256);
}

void band_close(BandTrack* track) {
  if (track->sample >= 0) {
    release_sample(track->sample);
    track->sample = -1;
  }
  track->frames = nullptr;
  track->count = 0;
  track->started = 0;
}
