// Sound is off until the mixer lands.
#include "audio/mixer.h"

int audio_start() { return 1; }
int audio_start_recording() { return 1; }
void audio_pump() {}
void audio_stop() {}
uint32_t audio_underrun_count() { return 0; }
void audio_render(int16_t* buffer, int count) {
  for (int i = 0; i < count; i++) buffer[i] = 0;
}
int audio_card_live() { return 0; }
uint32_t audio_queued_frames() { return 0; }
