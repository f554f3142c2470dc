// The AVI file writer: the header with its in-place patches, chunks, the "idx1" index, and
// the finishing and teardown of a recording.
//
// Format notes:
// - Every number is little-endian and written byte by byte, so the file is the same on any
//   host.
// - A chunk is code, u32 payload size, payload, and one zero pad byte after an odd payload;
//   the size field and the index hold the unpadded size, the offsets count the pad.
// - Index offsets are taken from the "movi" code (file offset 322), not from the file start.
#include "record/avi.h"

#include <cstdlib>

#include "core/clock.h"
#include "video/framebuffer.h"

RecorderState recorder = {};

namespace {

// Header fields patched by recorder_stop, as offsets from the start of the file.
constexpr uint32_t AT_RIFF_SIZE = 4;
constexpr uint32_t AT_MAX_BYTES_PER_SEC = 36;
constexpr uint32_t AT_TOTAL_FRAMES = 48;
constexpr uint32_t AT_SUGGESTED_BUFFER = 60;
constexpr uint32_t AT_VIDEO_LENGTH = 140;
constexpr uint32_t AT_VIDEO_BUFFER = 144;
constexpr uint32_t AT_AUDIO_LENGTH = 264;
constexpr uint32_t AT_AUDIO_BUFFER = 268;
constexpr uint32_t AT_MOVI_SIZE = 318;

constexpr uint32_t AUDIO_CHUNK_BYTES = RECORD_AUDIO_FRAMES * 2;

RecorderAllocator allocator = {nullptr, nullptr};

// Seeks to a file_pos value; 0 on success.
int seek_to(uint32_t pos) {
  return std::fseek(recorder.file, static_cast<long>(pos - recorder.file_origin), SEEK_SET);
}

// "LIST", size placeholder, type; returns the offset of the size field.
uint32_t begin_list(uint32_t type) {
  avi_write_fourcc(fourcc("LIST"));
  const uint32_t size_at = recorder.file_pos;
  avi_write_u32(0);
  avi_write_fourcc(type);
  return size_at;
}

// A list is complete: its size counts everything after the size field.
void end_list(uint32_t size_at) { avi_patch_u32(size_at, recorder.file_pos - (size_at + 4)); }

// A stream header ("strh", 56 bytes) up to dwSuggestedBufferSize, which stays 0 for the
// patch; the caller writes the rest.
void write_stream_header_start(uint32_t type, uint32_t handler, uint32_t rate) {
  avi_write_fourcc(fourcc("strh"));
  avi_write_u32(56);
  avi_write_fourcc(type);     // fccType
  avi_write_u32(handler);     // fccHandler
  avi_write_u32(0);           // dwFlags
  avi_write_u16(0);           // wPriority
  avi_write_u16(0);           // wLanguage
  avi_write_u32(0);           // dwInitialFrames
  avi_write_u32(1);           // dwScale
  avi_write_u32(rate);        // dwRate: rate / scale = frames or samples per second
  avi_write_u32(0);           // dwStart
  avi_write_u32(0);           // dwLength, patched
  avi_write_u32(0);           // dwSuggestedBufferSize, patched
  avi_write_u32(0xFFFFFFFF);  // dwQuality: default
}

}  // namespace

void* recorder_allocate(size_t bytes) {
  return allocator.allocate != nullptr ? allocator.allocate(bytes) : std::malloc(bytes);
}

void* recorder_resize(void* block, size_t bytes) {
  return allocator.resize != nullptr ? allocator.resize(block, bytes) : std::realloc(block, bytes);
}

void recorder_set_allocator(const RecorderAllocator* a) {
  allocator = a != nullptr ? *a : RecorderAllocator{nullptr, nullptr};
}

void avi_fail(RecordStatus code) {
  if (recorder.status == 0) recorder.status = code;
}

void avi_write(const void* bytes, uint32_t n) {
  if (recorder.status != 0) return;
  if (std::fwrite(bytes, 1, n, recorder.file) < n) {
    avi_fail(3);  // short write: disk full or an I/O error
    return;
  }
  recorder.file_pos += n;
}

void avi_write_u8(uint32_t value) {
  const uint8_t b = static_cast<uint8_t>(value);
  avi_write(&b, 1);
}

void avi_write_u16(uint32_t value) {
  const uint8_t b[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  avi_write(b, 2);
}

void avi_write_u32(uint32_t value) {
  const uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                        static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  avi_write(b, 4);
}

void avi_write_fourcc(uint32_t code) { avi_write_u32(code); }

void avi_patch_u32(uint32_t offset, uint32_t value) {
  // After a write error the file's end is unknown; statuses 2 and 4 still leave a file that
  // must be finished.
  if (recorder.status == 3) return;
  const uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                        static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  if (seek_to(offset) != 0 || std::fwrite(b, 1, 4, recorder.file) < 4) avi_fail(3);
  if (seek_to(recorder.file_pos) != 0) avi_fail(3);
}

int avi_index_add(uint32_t code, uint32_t flags, uint32_t offset, uint32_t size) {
  RecorderState& r = recorder;
  if (r.index_count == r.index_capacity) {
    const uint32_t capacity = r.index_capacity + RECORD_INDEX_STEP;
    void* grown = recorder_resize(r.index, static_cast<size_t>(capacity) * sizeof(IndexEntry));
    if (grown == nullptr) {
      avi_fail(2);  // the old table stays, and is still written at the end
      return 0;
    }
    r.index = static_cast<IndexEntry*>(grown);
    r.index_capacity = capacity;
  }
  r.index[r.index_count++] = IndexEntry{code, flags, offset, size};
  return 1;
}

void avi_write_chunk(uint32_t code, const void* data, uint32_t size, uint32_t flags) {
  RecorderState& r = recorder;
  if (r.status != 0) return;
  // The entry comes first, so a chunk that cannot be indexed is not written at all.
  if (!avi_index_add(code, flags, r.file_pos - (r.file_origin + AVI_MOVI_CODE), size)) return;
  avi_write_fourcc(code);
  avi_write_u32(size);
  avi_write(data, size);
  if (size & 1) avi_write_u8(0);
  if (size > r.max_chunk) r.max_chunk = size;
}

void avi_write_headers() {
  avi_write_fourcc(fourcc("RIFF"));
  avi_write_u32(0);  // RIFF size, patched: file length - 8
  avi_write_fourcc(fourcc("AVI "));

  const uint32_t hdrl = begin_list(fourcc("hdrl"));
  avi_write_fourcc(fourcc("avih"));
  avi_write_u32(56);
  avi_write_u32(14285);  // dwMicroSecPerFrame: 1e6 / 70, truncated
  avi_write_u32(0);      // dwMaxBytesPerSec, patched
  avi_write_u32(0);      // dwPaddingGranularity
  avi_write_u32(0x110);  // dwFlags: AVIF_HASINDEX | AVIF_ISINTERLEAVED
  avi_write_u32(0);      // dwTotalFrames, patched
  avi_write_u32(0);      // dwInitialFrames
  avi_write_u32(2);      // dwStreams
  avi_write_u32(0);      // dwSuggestedBufferSize, patched
  avi_write_u32(320);    // dwWidth
  avi_write_u32(200);    // dwHeight
  for (int i = 0; i < 4; i++) avi_write_u32(0);  // dwReserved

  // Stream 0: ZMBV video, 32-bit pictures (the stream carries no palette).
  const uint32_t video = begin_list(fourcc("strl"));
  write_stream_header_start(fourcc("vids"), fourcc("ZMBV"), 70);
  avi_write_u32(0);    // dwSampleSize: variable-size frames
  avi_write_u16(0);    // rcFrame left
  avi_write_u16(0);    // top
  avi_write_u16(320);  // right
  avi_write_u16(200);  // bottom
  avi_write_fourcc(fourcc("strf"));
  avi_write_u32(40);
  avi_write_u32(40);   // biSize
  avi_write_u32(320);  // biWidth
  avi_write_u32(200);  // biHeight
  avi_write_u16(1);    // biPlanes
  avi_write_u16(32);   // biBitCount
  avi_write_fourcc(fourcc("ZMBV"));      // biCompression
  avi_write_u32(RECORD_PICTURE_BYTES);  // biSizeImage
  for (int i = 0; i < 4; i++) avi_write_u32(0);  // pels per metre x and y, colours used, important
  end_list(video);

  // Stream 1: PCM, 22050 Hz, 16-bit, mono.
  const uint32_t audio = begin_list(fourcc("strl"));
  write_stream_header_start(fourcc("auds"), 0, 22050);
  avi_write_u32(2);  // dwSampleSize: one 16-bit sample
  for (int i = 0; i < 4; i++) avi_write_u16(0);  // rcFrame
  avi_write_fourcc(fourcc("strf"));
  avi_write_u32(18);
  avi_write_u16(1);      // wFormatTag: PCM
  avi_write_u16(1);      // nChannels
  avi_write_u32(22050);  // nSamplesPerSec
  avi_write_u32(44100);  // nAvgBytesPerSec
  avi_write_u16(2);      // nBlockAlign
  avi_write_u16(16);     // wBitsPerSample
  avi_write_u16(0);      // cbSize
  end_list(audio);
  end_list(hdrl);

  begin_list(fourcc("movi"));  // its size is patched by recorder_stop
}

int recorder_stop() {
  RecorderState& r = recorder;
  if (!r.active) return 0;
  r.active = 0;
  set_present_posthook(nullptr);
  clock_set_virtual(0);

  const RecordStatus kept = r.status;
  if (kept != 3) {
    // Statuses 2 and 4 leave a sound file behind: finish it, then report them.
    r.status = 0;
    const uint32_t o = r.file_origin;
    const uint32_t index_at = r.file_pos;
    avi_write_fourcc(fourcc("idx1"));
    avi_write_u32(16 * r.index_count);
    for (uint32_t i = 0; i < r.index_count; i++) {
      const IndexEntry& e = r.index[i];
      avi_write_fourcc(e.code);
      avi_write_u32(e.flags);
      avi_write_u32(e.offset);
      avi_write_u32(e.size);
    }
    avi_patch_u32(o + AT_MOVI_SIZE, index_at - (o + AVI_MOVI_CODE));
    avi_patch_u32(o + AT_RIFF_SIZE, r.file_pos - o - 8);
    avi_patch_u32(o + AT_MAX_BYTES_PER_SEC, (r.max_video_chunk + AUDIO_CHUNK_BYTES) * 70);
    avi_patch_u32(o + AT_TOTAL_FRAMES, r.frame_count);
    avi_patch_u32(o + AT_SUGGESTED_BUFFER, r.max_chunk + 8);
    avi_patch_u32(o + AT_VIDEO_LENGTH, r.frame_count);
    avi_patch_u32(o + AT_VIDEO_BUFFER, r.max_video_chunk + 8);
    avi_patch_u32(o + AT_AUDIO_LENGTH, r.audio_samples);
    avi_patch_u32(o + AT_AUDIO_BUFFER, AUDIO_CHUNK_BYTES + 8);
    if (std::fflush(r.file) != 0) avi_fail(3);
    if (r.status == 0) r.status = kept;
  }
  recorder_release();
  return 0;
}

void recorder_release() {
  RecorderState& r = recorder;
  if (r.file != nullptr) {
    // A close that fails may have lost what the buffer still held.
    if (std::fclose(r.file) != 0) avi_fail(3);
    r.file = nullptr;
  }
  // The buffer belongs to the stream until it is closed.
  std::free(r.file_buffer);
  std::free(r.snapshot);
  std::free(r.picture_current);
  std::free(r.picture_previous);
  std::free(r.xor_rows[0]);
  std::free(r.xor_rows[1]);
  std::free(r.audio_block);
  std::free(r.index);
  r.file_buffer = nullptr;
  r.snapshot = nullptr;
  r.picture_current = nullptr;
  r.picture_previous = nullptr;
  r.xor_rows[0] = nullptr;
  r.xor_rows[1] = nullptr;
  r.audio_block = nullptr;
  r.index = nullptr;
  r.index_count = 0;
  r.index_capacity = 0;
}

RecordStatus recorder_status() { return recorder.status; }
uint32_t recorder_frame_count() { return recorder.frame_count; }
