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
#include <cstring>

#include "core/clock.h"
#include "video/framebuffer.h"

RecorderState recorder = {};

namespace {

// Header fields patched by recorder_stop, as offsets from the start of the file.
constexpr uint32_t AT_RIFF_SIZE = 4;
constexpr uint32_t AT_MAX_BYTES_PER_SEC = 36;
constexpr uint32_t AT_FLAGS = 44;
constexpr uint32_t AT_TOTAL_FRAMES = 48;
constexpr uint32_t AT_SUGGESTED_BUFFER = 60;
constexpr uint32_t AT_VIDEO_LENGTH = 140;
constexpr uint32_t AT_VIDEO_BUFFER = 144;
constexpr uint32_t AT_AUDIO_LENGTH = 264;
constexpr uint32_t AT_AUDIO_BUFFER = 268;
constexpr uint32_t AT_MOVI_SIZE = 318;

constexpr uint32_t AUDIO_CHUNK_BYTES = RECORD_AUDIO_FRAMES * 2;
constexpr uint32_t AVIF_HASINDEX = 0x10;
constexpr uint32_t AVIF_ISINTERLEAVED = 0x100;

RecorderAllocator allocator = {nullptr, nullptr};

const AviSender* sender = nullptr;
uint8_t* spare_buffer = nullptr;
bool sending = false;   // a write is under way
uint32_t sending_bytes = 0;

// Seeks to a file_pos value; 0 on success.
int seek_to(uint32_t pos) {
  return std::fseek(recorder.file, static_cast<long>(pos - recorder.file_origin), SEEK_SET);
}

// Overwrites n bytes at pos (a file_pos value below file_pos): those still in the buffer
// there, those already in the file by a seek and a write, after which the file is back at its
// end. 1 on success. Works whatever the status, so a failed file can still be mended.
int patch_bytes(uint32_t pos, const uint8_t* bytes, uint32_t n) {
  RecorderState& r = recorder;
  if (pos < r.file_written) avi_settle();  // the file is the writer's until then
  const uint32_t buffer_at = r.file_written;
  uint32_t in_file = 0;
  if (pos < buffer_at) in_file = buffer_at - pos < n ? buffer_at - pos : n;
  for (uint32_t i = in_file; i < n; i++) {
    const uint32_t at = pos + i - buffer_at;
    if (at >= r.buffered) return 0;  // past the end
    r.file_buffer[at] = bytes[i];
  }
  if (in_file == 0) return 1;
  const bool ok = seek_to(pos) == 0 && std::fwrite(bytes, 1, in_file, r.file) == in_file;
  return seek_to(buffer_at) == 0 && ok ? 1 : 0;
}

// Sends the first n buffered bytes to the file and moves the rest to the front. 0 and status 3
// when not all n got there.
int send_buffered(uint32_t n) {
  RecorderState& r = recorder;
  if (n == 0) return 1;
  if (sender != nullptr) {
    if (!avi_settle()) return 0;
    // The rest (the chunk still open) goes on in the other buffer, and this one is written
    // meanwhile; the file is taken to hold it, as it will unless the write fails.
    std::memcpy(spare_buffer, r.file_buffer + n, r.buffered - n);
    uint8_t* const full = r.file_buffer;
    r.file_buffer = spare_buffer;
    spare_buffer = full;
    r.file_written += n;
    r.buffered -= n;
    sending = true;
    sending_bytes = n;
    sender->start(full, n);
    return 1;
  }
  const uint32_t done = static_cast<uint32_t>(std::fwrite(r.file_buffer, 1, n, r.file));
  r.file_written += done;
  if (done < n) {
    // Disk full or an I/O error: the file ends at file_written, and what the buffer held past
    // it is lost.
    r.buffered = 0;
    avi_fail(3);
    return 0;
  }
  r.buffered -= n;
  std::memmove(r.file_buffer, r.file_buffer + n, r.buffered);
  return 1;
}

// The buffer is full. The chunk still open stays in it, so that its size is patched there,
// unless it fills the buffer on its own.
int make_room() {
  RecorderState& r = recorder;
  uint32_t n = r.buffered;
  if (r.chunk_open_at > r.file_written && r.chunk_open_at - r.file_written < n) {
    n = r.chunk_open_at - r.file_written;
  }
  return send_buffered(n);
}

void patch_at(uint32_t pos, uint32_t value) {
  const uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                        static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
  patch_bytes(pos, b, 4);
}

// The header's counts and buffer sizes, each written through patch: the frames, samples and
// largest chunks the recording holds.
void patch_counts(void (*patch)(uint32_t at, uint32_t value)) {
  const RecorderState& r = recorder;
  const uint32_t o = r.file_origin;
  patch(o + AT_MAX_BYTES_PER_SEC, (r.max_video_chunk + AUDIO_CHUNK_BYTES) * 70);
  patch(o + AT_TOTAL_FRAMES, r.frame_count);
  patch(o + AT_SUGGESTED_BUFFER, r.max_chunk + 8);
  patch(o + AT_VIDEO_LENGTH, r.frame_count);
  patch(o + AT_VIDEO_BUFFER, r.max_video_chunk + 8);
  patch(o + AT_AUDIO_LENGTH, r.audio_samples);
  patch(o + AT_AUDIO_BUFFER, AUDIO_CHUNK_BYTES + 8);
}

// After a write error the file ends at file_written, possibly inside a chunk. Cut it back, as
// far as a decoder is concerned, to its last whole frame (a video and an audio chunk) or to
// its whole index: what lies after becomes a "JUNK" chunk when there is room for its header,
// the header's sizes and lengths say what remains, and the index flag goes when the index is
// not whole. The frame count becomes the frames the file holds whole. index_at is where the
// index began, 0 when it was not begun. Best effort: these writes only overwrite bytes the file
// already holds, and a failure leaves status 3 as it is.
void mend_after_write_error(uint32_t index_at) {
  RecorderState& r = recorder;
  r.buffered = 0;  // what the buffer still holds never reaches the file
  r.file_pos = r.file_written;
  const uint32_t o = r.file_origin;
  const uint32_t end = r.file_written;
  if (end < o + AVI_HEADER_BYTES) return;
  const uint32_t index_end = index_at + 8 + 16 * r.index_count;
  if (index_at != 0 && end >= index_end) {
    // Only a patch failed: the index is whole, and the sizes it needs are tried once more.
    patch_at(o + AT_MOVI_SIZE, index_at - (o + AVI_MOVI_CODE));
    patch_at(o + AT_RIFF_SIZE, index_end - o - 8);
    patch_at(o + AT_TOTAL_FRAMES, r.frame_count);
    patch_at(o + AT_VIDEO_LENGTH, r.frame_count);
    patch_at(o + AT_AUDIO_LENGTH, r.audio_samples);
    std::fflush(r.file);
    return;
  }
  // The frames wholly in the file: each ends with its audio chunk.
  uint32_t frames = 0;
  uint32_t movi_end = o + AVI_HEADER_BYTES;
  for (uint32_t i = 0; i < r.index_count; i++) {
    const IndexEntry& e = r.index[i];
    if (e.code != fourcc("01wb")) continue;
    const uint32_t chunk_end = o + AVI_MOVI_CODE + e.offset + 8 + e.size + (e.size & 1);
    if (chunk_end > end) break;
    frames++;
    movi_end = chunk_end;
  }
  if (index_at != 0 && end >= index_at) {
    movi_end = index_at;  // every frame is whole; only the index is not
  } else if (frames < r.frame_count) {
    r.frame_count = frames;
    r.audio_samples = frames * RECORD_AUDIO_FRAMES;
  }

  uint32_t riff_end = movi_end;
  if (end - movi_end >= 8) {
    const uint32_t junk = (end - movi_end - 8) & ~1u;  // even: no pad byte beyond the file
    patch_at(movi_end, fourcc("JUNK"));
    patch_at(movi_end + 4, junk);
    riff_end = movi_end + 8 + junk;
  }
  patch_at(o + AT_RIFF_SIZE, riff_end - o - 8);
  patch_at(o + AT_FLAGS, AVIF_ISINTERLEAVED);
  patch_at(o + AT_MOVI_SIZE, movi_end - (o + AVI_MOVI_CODE));
  patch_counts(patch_at);
  std::fflush(r.file);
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
  RecorderState& r = recorder;
  if (r.status != 0) return;
  if (r.file_buffer == nullptr) {
    const uint32_t done = static_cast<uint32_t>(std::fwrite(bytes, 1, n, r.file));
    r.file_written += done;
    r.file_pos = r.file_written;
    if (done < n) avi_fail(3);  // short write: disk full or an I/O error
    return;
  }
  const uint8_t* from = static_cast<const uint8_t*>(bytes);
  while (n > 0) {
    if (r.buffered == r.file_buffer_bytes && !make_room()) return;
    uint32_t take = r.file_buffer_bytes - r.buffered;
    if (take > n) take = n;
    std::memcpy(r.file_buffer + r.buffered, from, take);
    r.buffered += take;
    r.file_pos += take;
    from += take;
    n -= take;
  }
}

int avi_flush() {
  const int sent = send_buffered(recorder.buffered);
  return avi_settle() && sent ? 1 : 0;
}

void avi_use_sender(const AviSender* s, uint8_t* spare) {
  sender = s;
  spare_buffer = spare;
  sending = false;
}

int avi_settle() {
  if (!sending) return 1;
  sending = false;
  RecorderState& r = recorder;
  const uint32_t done = sender->finish();
  if (done >= sending_bytes) return 1;
  // As a failed write of the buffer: the file ends where the write stopped, and what was
  // buffered since is lost.
  r.file_written -= sending_bytes - done;
  r.buffered = 0;
  // Nothing is sent once a status is set, so one set since came after this failure: this one
  // wins, as it would have had the write been done at once.
  r.status = 3;
  return 0;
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
  if (!patch_bytes(offset, b, 4)) avi_fail(3);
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
  avi_write_u32(AVIF_HASINDEX | AVIF_ISINTERLEAVED);  // dwFlags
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
  recorder_write_slots();
  avi_settle();  // a write that failed meanwhile is status 3 before the index is begun
  r.active = 0;
  set_present_posthook(nullptr);
  clock_set_virtual(0);

  const RecordStatus kept = r.status;
  const uint32_t o = r.file_origin;
  uint32_t index_at = 0;  // 0: no index begun
  if (kept != 3) {
    // Statuses 2 and 4 leave a sound file behind: finish it, then report them.
    r.status = 0;
    index_at = r.file_pos;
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
    patch_counts(avi_patch_u32);
    avi_flush();
    if (std::fflush(r.file) != 0) avi_fail(3);
    if (r.status == 0) r.status = kept;
  }
  if (r.status == 3) mend_after_write_error(index_at);
  recorder_release();
  return 0;
}

void recorder_release() {
  RecorderState& r = recorder;
  avi_settle();
  if (r.file != nullptr) {
    // A close that fails may have lost what the buffer still held.
    if (std::fclose(r.file) != 0) avi_fail(3);
    r.file = nullptr;
  }
  recorder_release_slots();
  // The buffer belongs to the stream until it is closed.
  std::free(r.file_buffer);
  std::free(spare_buffer);
  spare_buffer = nullptr;
  sender = nullptr;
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
