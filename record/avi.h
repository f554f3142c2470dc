// The AVI file writer: the single recording context, its file, its status and its index.
//
// The file is a plain RIFF AVI 1.0 file with one form: a fixed 326-byte header (main header,
// a ZMBV video stream of 320 x 200 at 70 frames per second, a 22050 Hz 16-bit mono PCM audio
// stream), one "movi" list of "00dc"/"01wb" chunk pairs, and an "idx1" index appended by
// recorder_stop. The fields that depend on the whole recording are written as 0 and patched
// in place at the end. Everything here runs on the main program flow; no interrupt touches it.
//
// Non-goals: no OpenDML (the size limit keeps the file below 2 GiB), no "JUNK" alignment, no
// other chunks or lists than those above.
#pragma once

#include <cstdint>
#include <cstdio>

#include "record/recorder.h"

// One "idx1" record, in file order: chunk code, flags, offset from the "movi" code, payload
// size without the pad byte.
struct IndexEntry {
  uint32_t code;
  uint32_t flags;
  uint32_t offset;
  uint32_t size;
};
static_assert(sizeof(IndexEntry) == 16, "an idx1 record is 16 bytes");

constexpr uint32_t AVI_KEYFRAME = 0x10;  // AVIIF_KEYFRAME: video key frames and audio chunks

// Header offsets, fixed by the layout avi_write_headers writes.
constexpr uint32_t AVI_HEADER_BYTES = 326;
constexpr uint32_t AVI_MOVI_CODE = 322;  // origin of the index offsets

// Buffer sizes owned by the recorder from recorder_start to recorder_stop.
constexpr uint32_t RECORD_FILE_BUFFER = 65536;
// Each of the two buffers while the file is written by a worker: the larger they are, the less
// often the recording waits for the write of the one before.
constexpr uint32_t RECORD_SENT_BUFFER = 262144;
constexpr uint32_t RECORD_PICTURE_BYTES = 320 * 200 * 4;
constexpr uint32_t RECORD_ROW_BYTES = 320 * 4;
constexpr uint32_t RECORD_AUDIO_FRAMES = 315;  // 22050 / 70
constexpr uint32_t RECORD_INDEX_STEP = 4096;   // entries added per growth (64 KiB)

struct RecorderState {
  uint32_t active;   // 1 from a successful recorder_start until recorder_stop
  RecordStatus status;
  uint32_t flags;    // bit 0: RECORD_FAST
  std::FILE* file;   // null when closed
  uint8_t* file_buffer;
  uint32_t file_buffer_bytes;  // its size: RECORD_FILE_BUFFER, or RECORD_SENT_BUFFER while sent
  uint8_t* snapshot;          // 64000 palette indices, the last captured frame
  uint8_t* picture_current;   // 200 rows of 1280 bytes: blue, green, red, 0 per pixel
  uint8_t* picture_previous;
  uint8_t* xor_rows[2];       // 1280 bytes each; XOR rows of 64 bytes use them in turn
  int16_t* audio_block;       // 315 samples
  uint32_t palette_captured;  // 1 when the capture hook ran since the last recorded frame
  uint32_t time_limit;        // frames, 0 = no limit
  uint32_t fade_frames;
  IndexEntry* index;
  uint32_t index_count;
  uint32_t index_capacity;
  uint32_t frame_count;
  uint32_t audio_samples;
  uint32_t file_pos;          // bytes written: the offset of the file's end, buffer included
  uint32_t buffered;          // of those, the bytes still in file_buffer
  uint32_t file_written;      // the file_pos value up to which the file itself holds bytes
  uint32_t chunk_open_at;     // file_pos of a chunk whose size is still to be patched, or 0
  uint32_t max_chunk;         // largest payload, video or audio
  uint32_t max_video_chunk;
  uint32_t start_tick;
  // Where file_pos counts from: 0, except under the size-limit test seam, which makes the
  // recorder believe the file is that much longer than it is. Every seek subtracts it.
  uint32_t file_origin;
};

extern RecorderState recorder;

// Four characters as the little-endian 32-bit value they are written as.
constexpr uint32_t fourcc(const char (&c)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(c[0])) |
         static_cast<uint32_t>(static_cast<uint8_t>(c[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(c[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(c[3])) << 24;
}

// Sets status to code only while it is 0: the first error wins.
void avi_fail(RecordStatus code);
// Appends n bytes at the end of the file through file_buffer (straight to the file when there
// is none); nothing once status is not 0. A short write of the buffer is status 3.
void avi_write(const void* bytes, uint32_t n);
// Sends what file_buffer holds to the file; 0 and status 3 when not all of it got there.
int avi_flush();
void avi_write_u8(uint32_t value);
void avi_write_u16(uint32_t value);
void avi_write_u32(uint32_t value);
void avi_write_fourcc(uint32_t code);
// Overwrites 4 bytes at offset (a file_pos value): in file_buffer while they are still there,
// else in the file, seeking back to its end. Skipped only after status 3, so the patches still
// happen after statuses 2 and 4.
void avi_patch_u32(uint32_t offset, uint32_t value);
// Appends one index entry; 1, or 0 after status 2 when the table cannot grow (it then keeps
// what it held).
int avi_index_add(uint32_t code, uint32_t flags, uint32_t offset, uint32_t size);
// A whole chunk whose payload is known in advance (the audio chunks): index entry first,
// then code, size, payload and the pad byte of an odd size.
void avi_write_chunk(uint32_t code, const void* data, uint32_t size, uint32_t flags);
// The 326 bytes from "RIFF" to "movi"; the list sizes are patched as each list completes.
void avi_write_headers();

// The file's writes on another thread: start begins writing n bytes of buffer at the file's
// end and returns at once; finish returns once that write is done, with the count of bytes
// written. While one is under way the recorder fills a second buffer (spare, as large as
// file_buffer, freed with it), and it takes the result before its next write, any patch in the
// file, flush or close; a failed write is then status 3 as if it had just happened. Installed
// by recorder_start when workers can take it; null writes at once.
struct AviSender {
  void (*start)(const uint8_t* buffer, uint32_t n);
  uint32_t (*finish)();
};
void avi_use_sender(const AviSender* sender, uint8_t* spare);
// Takes the result of the write under way, if any; 0 when it failed (status 3 is then set).
int avi_settle();

// Frames handed to workers (record/workers.h): recorder_stop writes those still waiting, in
// order, before it finishes the file; recorder_release waits for their compression and frees
// their buffers.
void recorder_write_slots();
void recorder_release_slots();

// Allocation used by the recorder for its buffers and its index (the test seam's target).
void* recorder_allocate(size_t bytes);
void* recorder_resize(void* block, size_t bytes);
