// The recorder: turns each pass of the main loop into one AVI frame and 315 audio samples.
#pragma once

#include <cstdint>

constexpr int RECORD_FAST = 1;  // do not hold the recording to real time

// Status codes, the first error wins: 0 done, 1 cannot create the file, 2 out of memory,
// 3 write error, 4 size limit reached.
using RecordStatus = int;

void recorder_set_limits(uint32_t time_frames, uint32_t fade_frames);
RecordStatus recorder_start(const char* file_name, int flags);
void recorder_frame();
int recorder_stop();
RecordStatus recorder_status();
uint32_t recorder_frame_count();
