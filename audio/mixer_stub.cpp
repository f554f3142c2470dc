// Sound is off until the mixer lands.
#include "audio/mixer.h"

// 1 is the output contract's code for no usable device.
int audio_start() { return 1; }
int audio_start_recording() { return 1; }
void audio_pump() {}
void audio_stop() {}
uint32_t audio_underrun_count() { return 0; }
void audio_render(int16_t* buffer, int count) {
  // Silence is written out, so the caller never reads stale frames; a count of zero or less writes
  // nothing.
  for (int i = 0; i < count; i++) buffer[i] = 0;
}
int audio_card_live() { return 0; }
uint32_t audio_queued_frames() { return 0; }
#include "audio/output.h"
#include "audio/samples.h"

SampleBank sample_bank;
int play_sample(int, uint32_t, int) { return AUDIO_OFF; }
int is_sample_playing(int) { return 0; }
uint32_t sample_position_ms(int) { return 0; }
int stop_music() { return AUDIO_OFF; }
int audio_sound_on() { return 0; }
void mixer_request_declick() {}
void mixer_stop_slot(int) {}
void mixer_stop_all_voices() {}
// The device is ignored: none of its operations is called.
void audio_use_output(const AudioOutput*) {}
// Negative because a result from 0 up would be a slot number.
int load_sample(const char*) { return -1; }
int load_sample_from(const WavReader*) { return -1; }
int release_sample(int) { return AUDIO_OFF; }
// The three outputs stay unwritten, so check the result before using them.
int sample_info(int, uint32_t*, uint32_t*, uint32_t*) { return AUDIO_BAD_SLOT; }
void free_all_samples() {}
void sample_bank_reset(uint32_t) {}
