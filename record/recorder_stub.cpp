// No recorder in this build yet: a recording reports that it could not be made.
#include "record/recorder.h"

void recorder_set_limits(uint32_t, uint32_t) {}
RecordStatus recorder_start(const char*, int) { return 1; }
void recorder_frame() {}
int recorder_stop() { return 0; }
RecordStatus recorder_status() { return 1; }
uint32_t recorder_frame_count() { return 0; }
