// The mixer: four voices mixed about 150 ms ahead of the play position into the device's
// cyclic output ring of 8192 frames (play mode), or on the recorder's demand (recording).
// Everything runs on the main thread; nothing here allocates, locks or waits once started,
// except audio_start/audio_stop (set-up and teardown).
#pragma once

#include <cstdint>

#include "audio/samples.h"

// play_sample flags.
constexpr uint32_t VOICE_LOOP = 1;  // wrap to the start at the end
constexpr uint32_t VOICE_KEEP = 2;  // never taken over by a later play_sample

constexpr uint32_t AUDIO_RATE = 22050;      // output frames per second
constexpr uint32_t AUDIO_RING_FRAMES = 8192;
constexpr uint32_t AUDIO_BLOCK_FRAMES = 2048;  // one device interrupt per block
constexpr uint32_t AUDIO_TARGET_FRAMES = 3307; // filled ahead of the play position (150 ms)

// Scene-facing. Each returns its sound-off value while sound is off.
// Starts the slot on a free voice, or takes over the oldest voice without VOICE_KEEP.
// Returns AUDIO_OK, AUDIO_OFF, AUDIO_BAD_SLOT or AUDIO_NO_VOICE; volume is clamped to 0..256.
int play_sample(int slot, uint32_t flags, int volume);
// 1 if an active voice plays the slot, else 0.
int is_sample_playing(int slot);
// The read position of the newest voice on the slot, in ms at the slot's rate; 0 when none.
// It runs ahead of what is heard by up to 150 ms.
uint32_t sample_position_ms(int slot);
// Called as a scene starts: requests the de-click ramp. Callers ignore the result.
int stop_music();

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

// Inside the audio folder.
int audio_sound_on();              // 1 while started
void mixer_request_declick();      // a ramp begins at the next mixed block
void mixer_stop_slot(int slot);    // every active voice on the slot stops at once
void mixer_stop_all_voices();
