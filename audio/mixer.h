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

constexpr uint32_t AUDIO_RATE = 22050;          // output frames per second
constexpr uint32_t AUDIO_RING_FRAMES = 8192;    // the output ring, shared with the device
constexpr uint32_t AUDIO_BLOCK_FRAMES = 2048;   // one device interrupt per block
constexpr uint32_t AUDIO_TARGET_FRAMES = 3307;  // filled ahead of the play position (150 ms)

// Scene-facing. Each returns its sound-off value while sound is off.
// Starts the slot on a free voice, or takes over the oldest voice without VOICE_KEEP.
// Returns AUDIO_OK, AUDIO_OFF, AUDIO_BAD_SLOT or AUDIO_NO_VOICE; volume is clamped to 0..256.
int play_sample(int slot, uint32_t flags, int volume);
// 1 if an active voice plays the slot, else 0.
int is_sample_playing(int slot);
// The read position of the newest voice on the slot, in ms at the slot's rate; 0 when none.
// In play mode it runs ahead of what is heard by up to 150 ms; while recording it is where the
// sound of the frame being drawn begins.
uint32_t sample_position_ms(int slot);
// How far, in ms, the read position runs ahead of the sound that goes with the frame being
// drawn. In play mode it is what lies between the frame heard now and the mixer's writer (the
// device's own buffer and the ring's fill, read from the device at the call), plus the /SYNC
// correction; 0 while recording, whose sound for a frame is mixed just after that frame is
// drawn and has no device in its way. Negative only through a negative /SYNC.
int32_t audio_lead_ms();
// /SYNC: the picture is drawn that many ms later (negative: earlier) than the device's reported
// latency alone would say, for a sound path that does not report all of it. Held to
// AUDIO_SYNC_MIN_MS..AUDIO_SYNC_MAX_MS; applies to play mode only. Kept across audio_start.
constexpr int32_t AUDIO_SYNC_MIN_MS = -1000;
constexpr int32_t AUDIO_SYNC_MAX_MS = 1000;
void audio_set_sync_ms(int32_t ms);
// Live play's pause: 1 holds the device where it is, with the sound it holds and the ring's
// sound ahead of it, so that nothing is lost and the lead stays what it was; 0 lets it play on
// from there. Does nothing while recording, without a device or on a device that cannot pause.
// Returns 1 when the device is paused afterwards.
int audio_pause(int paused);
// Called as a scene starts: requests the de-click ramp. Callers ignore the result.
int stop_music();

// Main-facing (the program's start-up, main loop and shutdown).
// Starts output for real-time play through the installed AudioOutput. Returns 0, or the
// device's failure code (1, 2 or 5), and then sound stays off for the run. Allocates the ring.
int audio_start();
// Starts output for recording: as audio_start, falling back to device-less mixing when there
// is no device. Returns what audio_start returned; sound is on afterwards in every case.
int audio_start_recording();
// Tops the ring up to 150 ms ahead of the device. Called by the main loop, by present_frame
// before it waits, and by the WAV loader between blocks; a nested call returns at once, and
// while recording it does nothing. Never allocates or waits.
void audio_pump();
// Stops the device, frees every sample and the ring. Called once at shutdown.
void audio_stop();
// Underruns since the start (the report prints it).
uint32_t audio_underrun_count();
// The frames of the mixer's sound in the ring from the device position of its last reading
// on (at most 3307 in play mode); 0 while sound is off or before the first reading. For a
// device that takes the ring's frames some time before it plays them.
uint32_t audio_written_ahead();

// Recorder-facing.
// The next count mixer frames (0 while sound is off or not recording); with a device they are
// also copied into the ring, unless that would fill it 4096 frames or more ahead.
void audio_render(int16_t* buffer, int count);
int audio_card_live();           // 1: sound on, recording, and a device plays the ring
uint32_t audio_queued_frames();  // frames between play and write position; 0 unless card live

// Inside the audio folder (the sample bank) and for tests.
int audio_sound_on();            // 1 from a successful start (or any recording start) to the stop
void mixer_request_declick();    // a ramp begins at the next mixed block
void mixer_stop_slot(int slot);  // every active voice on the slot stops at once
void mixer_stop_all_voices();
