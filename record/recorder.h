// The recorder: turns each pass of the main loop into one AVI frame and 315 audio samples.
//
// Under /REC the main loop calls scene_step and then recorder_frame. recorder_frame encodes
// the picture last presented (captured by the post-present hook), pulls exactly 315 samples
// from the mixer, writes both, and advances the scenes' virtual clock by one tick, so frame
// n of the file shows the scenes at virtual tick start + n, whatever the real speed.
//
// The recorder owns its file and every buffer from recorder_start to recorder_stop; after
// start it allocates nothing but the growth of its index.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int RECORD_FAST = 1;  // do not hold the recording to real time

// Status codes, the first error wins: 0 done, 1 cannot create the file, 2 out of memory,
// 3 write error, 4 size limit reached.
using RecordStatus = int;

// Recording length and closing fade, in frames. Called by the program entry before
// recorder_start, and only when a time limit is set; a fade longer than the limit becomes the
// whole limit.
void recorder_set_limits(uint32_t time_frames, uint32_t fade_frames);
// Opens the file, writes the header, installs the capture hook and turns the virtual clock on.
// Returns 0, or the status of the failure (1 file, 2 memory, 3 header write), having freed
// everything. Does nothing and returns 0 while a recording is open.
RecordStatus recorder_start(const char* file_name, int flags);
// The post-present hook: keeps the frame just presented and the palette it was shown with.
void recorder_capture();
// One recorded frame; called once per main-loop pass after scene_step. Ends the recording
// (recorder_stop, then stop_requested = 1) at the time limit, the size limit or an error.
void recorder_frame();
// Finishes the file (index, header patches, flush) and frees everything. Does nothing when no
// recording is open, so the recording loop and the program shutdown may both call it.
int recorder_stop();
// Closes the file if open and frees whatever buffers exist. Safe on a partly built state.
void recorder_release();
RecordStatus recorder_status();
uint32_t recorder_frame_count();

// Picture brightness of frame n, 0..256 (256 = unchanged); falls to 0 over the fade.
uint32_t recorder_picture_level(uint32_t frame);
// 16.16 gain of the absolute sample index s; falls linearly to 0 over the fade.
uint32_t recorder_audio_gain(uint32_t s);
// Sample v at a gain below 0x10000: v * (gain >> 1) / 32768, rounded toward minus infinity as
// the arithmetic shift it stands for.
int16_t recorder_fade_sample(int16_t v, uint32_t gain);
// The real-time wait after a frame: none under RECORD_FAST; else held to the sound card's
// consumption when a card plays the recording, or to 70 frames per second of the raw tick.
void recorder_pace();

// The sound of the recording: null (the default) records the mixer's; a source set here
// fills each frame's 315 samples instead (live sound under /LIVE). The mixer is still pulled
// as before, so a sound card that plays the recording keeps pacing it. Called before
// recorder_start; the source is called once per recorded frame and must not wait.
using RecorderSoundSource = void (*)(int16_t* out, int count);
void recorder_set_sound_source(RecorderSoundSource source);

// Test seams. The allocator serves every recorder buffer and the index; both routines
// return memory that std::free releases. Null puts malloc and realloc back.
struct RecorderAllocator {
  void* (*allocate)(size_t bytes);
  void* (*resize)(void* block, size_t bytes);
};
void recorder_set_allocator(const RecorderAllocator* allocator);
// The next recorder_start counts its file position from origin instead of 0, as if that many
// bytes came before the file: a recording reaches the size limit without writing 2 GB.
void recorder_set_file_origin(uint32_t origin);
