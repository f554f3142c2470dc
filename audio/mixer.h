// The mixer: four voices mixed 150 ms ahead of the play position into the output ring.
#pragma once

#include <cstdint>

// Main-facing.
int audio_start();            // real-time output; 0, or the device's failure code (sound stays off)
int audio_start_recording();  // as audio_start, falling back to device-less mixing; sound is on after
void audio_pump();            // tops the ring up; nested calls return at once
void audio_stop();
uint32_t audio_underrun_count();

// Recorder-facing.
void audio_render(int16_t* buffer, int count);  // the next count mixer frames (also to the card)
int audio_card_live();                          // sound on, recording, and a real card present
uint32_t audio_queued_frames();                 // frames between play and write position
