// Sound is off until the mixer lands.
#include "audio/mixer.h"

int audio_start() { return 1; }
int audio_start_recording() { return 1; }
void audio_pump() {}
void audio_stop() {}
uint32_t audio_underrun_count() { return 0; }
