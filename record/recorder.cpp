// The recording loop: start, capture, one frame per main-loop pass, the closing fade and the
// real-time pace.
#include "record/recorder.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "audio/mixer.h"
#include "core/clock.h"
#include "record/avi.h"
#include "record/deflate.h"
#include "record/workers.h"
#include "record/zmbv.h"
#include "video/framebuffer.h"
#include "video/palette.h"

namespace {

// The file is closed before it could reach 2 GiB: the largest frame adds far less than the
// remaining 247 MB.
constexpr uint32_t SIZE_LIMIT = 1900000000;
// The mixer's own fill target (150 ms): a card that holds more than this sets the pace.
constexpr uint32_t CARD_QUEUE_TARGET = 3307;
constexpr uint32_t CARD_WAIT_TICKS = 3;

uint8_t palette_captured_copy[PALETTE_BYTES];  // current when the frame was last presented
uint8_t palette_previous[PALETTE_BYTES];       // current at the end of the last recorded frame
uint32_t next_origin = 0;

// What the picture in picture_previous was made from: the next frame is encoded from its
// indices against these, and most frames of the show repeat the last one, or most of it.
uint8_t encoded_store[SCREEN_BYTES];
uint32_t encoded_colours[256];
// Where the capture hook copies the frame presented. The recorder's picture buffers (the
// snapshot, encoded_store, the slots' pixels) change roles by trading these pointers rather
// than by copying 64000 bytes; each keeps its owner for freeing.
uint8_t* captured = nullptr;
uint8_t* encoded_pixels = encoded_store;
bool encoded_valid = false;  // false until the first frame of a recording is encoded
// True when the capture hook ran since the last encoded frame; else the picture encoded last
// is the one to record again.
bool snapshot_fresh = true;

// Frames handed to workers: each waits in a slot, in frame order round the ring, until the
// program's thread writes it. A frame that repeats the last one needs no compression.
constexpr uint32_t MAX_SLOTS = 32;
// The most state a picture's finish (the word mosaic) may take along; a larger one is run at
// the capture, on the program's thread.
constexpr uint32_t FINISH_STATE_BYTES = 8192;
enum SlotKind { SLOT_FREE, SLOT_REPEAT, SLOT_COMPRESSING };
struct FrameSlot {
  SlotKind kind;
  uint8_t* pixels;  // this frame's indices
  uint8_t* before;  // a copy of the last frame's, when they sat in this very slot, or made
                    // by this job from the last frame's drawn picture
  uint32_t number;  // the frame held
  int reader;       // the slot whose job reads these pixels (or raw and state) as its last
                    // frame's, or -1, and the frame of that job: a slot taken by a later
                    // frame since has had that job waited for
  uint32_t reader_number;
  // With a finish, the job makes pixels from the drawn picture raw through it, and the
  // compression follows; the state it reads travels with raw.
  PictureFinish finish;
  uint8_t* raw;
  uint8_t* state;
  uint32_t state_bytes;
  // Set by the job once pixels are finished, for the next frame's job.
  std::atomic<int> finished;
  // The last frame's slot when its job finishes its pixels: this job reads them if they are
  // done by then, and otherwise makes its own copy of them into before (the same bytes).
  const FrameSlot* finish_before;
  uint8_t* payload;
  uint32_t colours[256];
  uint32_t colours_before[256];
  ZmbvFrame frame;
  DeflateStream stream;
  ZmbvScratch scratch;
  uint8_t audio[RECORD_AUDIO_FRAMES * 2];
};
constexpr size_t SLOT_BYTES = 3 * SCREEN_BYTES + FINISH_STATE_BYTES + ZMBV_PAYLOAD_BOUND;
const RecordWorkers* workers = nullptr;
FrameSlot slots[MAX_SLOTS];
uint8_t* slot_memory = nullptr;  // all slots' buffers, one allocation; null without workers
uint32_t slot_count = 0;
uint32_t frames_taken = 0;   // frames handed to the slots; frame_count counts those written
uint32_t frames_written = 0;
uint32_t samples_taken = 0;  // audio rendered for them
int last_slot = -1;          // the slot of the last compressed frame, -1 before the first
bool writing_ended = false;  // a written frame ended the recording: the rest are dropped

// The finish of the capture's picture, null when it came finished; its state is in
// captured_state. Both change roles with a slot's raw and state as captured does with pixels.
PictureFinish captured_finish = nullptr;
uint8_t* captured_state = nullptr;
uint32_t captured_state_bytes = 0;

// Runs on the host's threads, whose stacks hold megabytes (the PC kernel compresses at once,
// without slots).
void compress_slot(void* arg) {
  FrameSlot* slot = static_cast<FrameSlot*>(arg);
  ZmbvFrame frame = slot->frame;
  // The finish writes its cells into bytes that this thread used for its job before, still in
  // its cache, rather than into the slot's, last touched on another core: one copy into the
  // slot costs less than those scattered writes there, and the compression reads them here.
  uint8_t finished[SCREEN_BYTES];
  if (slot->finish != nullptr) {
    slot->finish(slot->state, slot->raw, finished);
    std::memcpy(slot->pixels, finished, SCREEN_BYTES);
    slot->finished.store(1, std::memory_order_release);
    frame.pixels = finished;
  }
  const FrameSlot* last = slot->finish_before;
  if (last != nullptr) {
    if (last->finished.load(std::memory_order_acquire) != 0) {
      frame.pixels_before = last->pixels;
    } else {
      last->finish(last->state, last->raw, slot->before);
      frame.pixels_before = slot->before;
    }
  }
  zmbv_compress(slot->stream, frame, slot->scratch);
}

// The colour table of the last frame's palette and level, kept: most frames have both.
uint8_t table_palette[PALETTE_BYTES];
uint32_t table_level = 0;
uint32_t table_colours[256];
bool table_valid = false;  // false at every start

void colour_table(const uint8_t* palette, uint32_t level, uint32_t* colours) {
  if (!table_valid || level != table_level || std::memcmp(palette, table_palette, PALETTE_BYTES) != 0) {
    zmbv_colour_table(palette, level, table_colours);
    std::memcpy(table_palette, palette, PALETTE_BYTES);
    table_level = level;
    table_valid = true;
  }
  std::memcpy(colours, table_colours, sizeof table_colours);
}

// The file's writes on a worker: one under way at a time.
struct FileWrite {
  const uint8_t* buffer;
  uint32_t bytes;
  uint32_t done;
};
FileWrite file_write;

void write_file_job(void* arg) {
  FileWrite* w = static_cast<FileWrite*>(arg);
  w->done = static_cast<uint32_t>(std::fwrite(w->buffer, 1, w->bytes, recorder.file));
}

void send_start(const uint8_t* buffer, uint32_t n) {
  file_write = {buffer, n, 0};
  workers->start_first(write_file_job, &file_write);
}

uint32_t send_finish() {
  workers->wait(&file_write);
  return file_write.done;
}

const AviSender file_sender = {send_start, send_finish};

void* allocate_into(uint8_t** slot, size_t bytes) {
  *slot = static_cast<uint8_t*>(recorder_allocate(bytes));
  return *slot;
}

// The arithmetic shift right by 15, written as the flooring division it is.
int32_t floor_div_32768(int32_t v) { return v >= 0 ? v / 32768 : -((-v + 32767) / 32768); }

void end_recording() {
  recorder_stop();  // waits for and drops the frames still in the slots
  stop_requested = 1;  // the main loop ends after this pass
}

RecorderSoundSource sound_source = nullptr;

}  // namespace

void recorder_set_sound_source(RecorderSoundSource source) { sound_source = source; }

void recorder_set_file_origin(uint32_t origin) { next_origin = origin; }

void recorder_set_limits(uint32_t time_frames, uint32_t fade_frames) {
  recorder.time_limit = time_frames;
  recorder.fade_frames = time_frames != 0 && time_frames < fade_frames ? time_frames : fade_frames;
}

RecordStatus recorder_start(const char* file_name, int flags) {
  RecorderState& r = recorder;
  if (r.active) return 0;
  r.status = 0;
  r.flags = static_cast<uint32_t>(flags);
  r.max_video_chunk = 0;
  r.max_chunk = 0;
  r.audio_samples = 0;
  r.frame_count = 0;
  r.index_capacity = 0;
  r.index_count = 0;
  r.palette_captured = 0;
  encoded_valid = false;
  snapshot_fresh = true;
  encoded_pixels = encoded_store;
  r.file_origin = next_origin;
  r.file_pos = next_origin;
  r.file_written = next_origin;
  r.chunk_open_at = 0;
  r.buffered = 0;

  const bool handed_over = workers != nullptr && (flags & RECORD_FAST) != 0;
  r.file_buffer_bytes = handed_over && workers->start_first != nullptr ? RECORD_SENT_BUFFER : RECORD_FILE_BUFFER;
  uint8_t* audio = nullptr;
  const bool allocated = allocate_into(&r.snapshot, SCREEN_BYTES) &&
                         allocate_into(&r.picture_current, RECORD_PICTURE_BYTES) &&
                         allocate_into(&r.picture_previous, RECORD_PICTURE_BYTES) &&
                         allocate_into(&r.xor_rows[0], RECORD_ROW_BYTES) &&
                         allocate_into(&r.xor_rows[1], RECORD_ROW_BYTES) &&
                         allocate_into(&audio, RECORD_AUDIO_FRAMES * 2) &&
                         allocate_into(&r.file_buffer, r.file_buffer_bytes);
  r.audio_block = reinterpret_cast<int16_t*>(audio);
  captured = r.snapshot;
  frames_taken = frames_written = samples_taken = 0;
  last_slot = -1;
  writing_ended = false;
  slot_count = 0;
  if (allocated && handed_over) {
    // Enough slots that the drawing never waits for a compression that could run meanwhile:
    // every second frame of a poem repeats the last and takes a slot too, and a thread woken
    // for the oldest frame costs more than the frame. Each slot holds about 480 KB.
    slot_count = static_cast<uint32_t>(workers->count) * 8 + 2;
    if (slot_count > MAX_SLOTS) slot_count = MAX_SLOTS;
    // One more state for the capture's.
    slot_memory = static_cast<uint8_t*>(recorder_allocate(SLOT_BYTES * slot_count + FINISH_STATE_BYTES));
    if (slot_memory == nullptr) slot_count = 0;
    for (uint32_t i = 0; i < slot_count; i++) {
      FrameSlot& f = slots[i];
      f.kind = SLOT_FREE;
      f.reader = -1;
      f.pixels = slot_memory + SLOT_BYTES * i;
      f.before = f.pixels + SCREEN_BYTES;
      f.raw = f.before + SCREEN_BYTES;
      f.state = f.raw + SCREEN_BYTES;
      f.payload = f.state + FINISH_STATE_BYTES;
      f.finish = nullptr;
      f.finish_before = nullptr;
      deflate_stream_memory(&f.stream, f.payload, ZMBV_PAYLOAD_BOUND);
    }
    captured_state = slot_memory != nullptr ? slot_memory + SLOT_BYTES * slot_count : nullptr;
  }
  // While frames are handed over, the file is written beside the drawing too, from a second
  // buffer.
  uint8_t* spare = nullptr;
  const bool sends = allocated && slot_count != 0 && workers->start_first != nullptr;
  if (sends) spare = static_cast<uint8_t*>(recorder_allocate(r.file_buffer_bytes));
  avi_use_sender(nullptr, spare);  // freed with the file buffer
  captured_finish = nullptr;
  table_valid = false;
  if (!allocated || (handed_over && slot_count == 0) || (sends && spare == nullptr)) {
    recorder_release();
    r.status = 2;
    return 2;
  }
  r.file = std::fopen(file_name, "wb");
  if (r.file == nullptr) {
    recorder_release();
    r.status = 1;
    return 1;
  }
  // The recorder buffers the file itself, so that a chunk's size is patched in the buffer
  // rather than by seeking back in the file.
  std::setvbuf(r.file, nullptr, _IONBF, 0);

  std::memcpy(captured, frame_pixels, SCREEN_BYTES);
  std::memcpy(palette_previous, palette_current(), PALETTE_BYTES);
  // picture_previous needs no content: frame 0 is a key frame.

  avi_write_headers();
  avi_flush();  // a file that cannot take even the header fails the start
  if (r.status != 0) {
    const RecordStatus failed = r.status;
    recorder_release();
    return failed;
  }
  if (sends) avi_use_sender(&file_sender, spare);
  set_present_posthook(recorder_capture);
  // The letters of a frame handed over are made on the workers.
  framebuffer_defer_finish(slot_count != 0 ? 1 : 0);
  clock_set_virtual(1);  // the scenes' clock stops here and moves one tick per frame
  r.start_tick = clock_raw_tick();
  r.active = 1;
  return 0;
}

void recorder_use_workers(const RecordWorkers* w) { workers = w; }

void recorder_release_slots() {
  for (uint32_t i = 0; i < slot_count; i++) {
    if (slots[i].kind == SLOT_COMPRESSING) workers->wait(&slots[i]);
    slots[i].kind = SLOT_FREE;
  }
  slot_count = 0;
  std::free(slot_memory);
  slot_memory = nullptr;
  captured_state = nullptr;
  captured_finish = nullptr;
  framebuffer_defer_finish(0);
}

namespace {

// One frame's sound from the mixer (or the live source in its place) into out as the file's
// little-endian samples, the closing fade applied; first is the number of its first sample.
void take_audio_block(uint32_t first, uint8_t* out) {
  RecorderState& r = recorder;
  audio_render(r.audio_block, static_cast<int>(RECORD_AUDIO_FRAMES));
  if (sound_source != nullptr) sound_source(r.audio_block, static_cast<int>(RECORD_AUDIO_FRAMES));
  if (r.time_limit != 0 && r.fade_frames != 0) {
    for (uint32_t i = 0; i < RECORD_AUDIO_FRAMES; i++) {
      const uint32_t g = recorder_audio_gain(first + i);
      if (g >= 0x10000) continue;
      r.audio_block[i] = recorder_fade_sample(r.audio_block[i], g);
    }
  }
  for (uint32_t i = 0; i < RECORD_AUDIO_FRAMES; i++) {
    const uint16_t v = static_cast<uint16_t>(r.audio_block[i]);
    out[2 * i] = static_cast<uint8_t>(v);
    out[2 * i + 1] = static_cast<uint8_t>(v >> 8);
  }
}

// Writes the oldest frame in the slots, as recorder_frame writes a frame without workers.
// Returns false when the recording ends with it (the frames after it are dropped).
bool write_oldest() {
  RecorderState& r = recorder;
  FrameSlot& f = slots[frames_written % slot_count];
  if (f.kind == SLOT_COMPRESSING) workers->wait(&f);
  const SlotKind kind = f.kind;
  f.kind = SLOT_FREE;
  frames_written += 1;
  if (r.file_pos > SIZE_LIMIT) {
    avi_fail(4);  // this frame is not recorded
    writing_ended = true;
    return false;
  }
  const int key = f.frame.key;
  if (kind == SLOT_REPEAT) {
    zmbv_write_unchanged();
  } else if (f.stream.overflow) {
    avi_fail(3);  // cannot be: the buffer holds every byte as a literal
  } else {
    zmbv_write_payload(key, f.payload, f.stream.count);
  }
  r.frame_count += 1;
  avi_write_chunk(fourcc("01wb"), f.audio, RECORD_AUDIO_FRAMES * 2, AVI_KEYFRAME);
  r.audio_samples += RECORD_AUDIO_FRAMES;
  writing_ended = r.status != 0 || (r.time_limit != 0 && r.frame_count >= r.time_limit);
  return !writing_ended;
}

// The frame of this pass handed to a worker; the oldest written first when its slot is taken.
void hand_over_frame(uint32_t level, const uint8_t* palette) {
  RecorderState& r = recorder;
  if (frames_taken - frames_written == slot_count && !write_oldest()) {
    end_recording();
    return;
  }
  const uint32_t n = frames_taken % slot_count;
  FrameSlot& f = slots[n];
  f.frame.key = frames_taken % ZMBV_KEY_INTERVAL == 0 ? 1 : 0;
  f.number = frames_taken;
  // Made aside: after repeats all round the ring, this slot is the last compressed frame's,
  // whose colours are the ones to compare with and, for its follower, the colours before.
  uint32_t colours[256];
  colour_table(palette, level, colours);
  const bool same_colours = last_slot >= 0 && std::memcmp(colours, slots[last_slot].colours, sizeof colours) == 0;
  if (same_colours && !snapshot_fresh && !f.frame.key) {
    f.kind = SLOT_REPEAT;
  } else {
    // The job that reads this slot's pixels as its last frame's must be done with them.
    if (f.reader >= 0 && slots[f.reader].kind == SLOT_COMPRESSING && slots[f.reader].number == f.reader_number) {
      workers->wait(&slots[f.reader]);
    }
    f.reader = -1;
    const uint8_t* before = nullptr;
    const bool same_slot = last_slot >= 0 && static_cast<uint32_t>(last_slot) == n;
    f.finish_before = nullptr;
    if (last_slot >= 0) {
      FrameSlot& last = slots[last_slot];
      std::memcpy(f.colours_before, last.colours, sizeof f.colours_before);
      before = last.pixels;
      if (same_slot) {
        // Its job is done, its pixels finished.
        std::memcpy(f.before, f.pixels, SCREEN_BYTES);  // about to be overwritten
        before = f.before;
      } else {
        last.reader = static_cast<int>(n);
        last.reader_number = frames_taken;
        if (last.finish != nullptr && !f.frame.key) f.finish_before = &last;
      }
    }
    if (snapshot_fresh) {
      // The captured frame becomes this slot's, and the slot's old buffer, read by no job
      // now, takes the next capture.
      f.finish = captured_finish;
      if (captured_finish != nullptr) {
        std::swap(f.raw, captured);
        std::swap(f.state, captured_state);
        f.state_bytes = captured_state_bytes;
      } else {
        std::swap(f.pixels, captured);
      }
    } else if (!same_slot) {
      // Nothing presented since: the last frame's indices again (a fade, or a key frame),
      // or its drawn picture and finish, which may not have run yet.
      const FrameSlot& last = slots[last_slot];
      f.finish = last.finish;
      if (last.finish != nullptr) {
        std::memcpy(f.raw, last.raw, SCREEN_BYTES);
        std::memcpy(f.state, last.state, last.state_bytes);
        f.state_bytes = last.state_bytes;
      } else {
        std::memcpy(f.pixels, last.pixels, SCREEN_BYTES);
      }
    } else {
      f.finish = nullptr;  // the same slot: its pixels are finished already
    }
    std::memcpy(f.colours, colours, sizeof f.colours);
    f.finished.store(0, std::memory_order_relaxed);  // the pool orders it before the jobs
    f.frame = {f.frame.key, f.pixels, f.colours, before, f.colours_before, same_colours ? 1 : 0};
    f.kind = SLOT_COMPRESSING;
    last_slot = static_cast<int>(n);
    snapshot_fresh = false;
    workers->start(compress_slot, &f);
  }
  frames_taken += 1;

  take_audio_block(samples_taken, f.audio);
  samples_taken += RECORD_AUDIO_FRAMES;

  if (r.time_limit != 0 && frames_taken >= r.time_limit) {
    end_recording();  // writes what the slots hold
    return;
  }
  clock_advance_virtual();
  std::memcpy(palette_previous, palette_current(), PALETTE_BYTES);
  r.palette_captured = 0;
}

}  // namespace

uint32_t recorder_frame_count() {
  // While frames wait in the slots, those taken: the count the recording will have, frame by
  // frame as the program records them, for its progress line.
  return recorder.active && slot_count != 0 ? frames_taken : recorder.frame_count;
}

void recorder_write_slots() {
  while (slot_count != 0 && !writing_ended && frames_written != frames_taken) write_oldest();
}

void recorder_capture() {
  RecorderState& r = recorder;
  // A finish left undone goes along with the drawn picture when there is room for its state;
  // otherwise it is done here.
  const PendingFinish& pending = present_pending_finish();
  captured_finish = nullptr;
  if (pending.finish != nullptr) {
    if (captured_state != nullptr && pending.state_bytes <= FINISH_STATE_BYTES) {
      std::memcpy(captured_state, pending.state, pending.state_bytes);
      captured_state_bytes = pending.state_bytes;
      captured_finish = pending.finish;
    } else {
      pending.finish(pending.state, frame_pixels, frame_pixels);
    }
  }
  std::memcpy(captured, frame_pixels, SCREEN_BYTES);
  std::memcpy(palette_captured_copy, palette_current(), PALETTE_BYTES);
  r.palette_captured = 1;
  snapshot_fresh = true;
}

uint32_t recorder_picture_level(uint32_t frame) {
  const RecorderState& r = recorder;
  if (r.time_limit == 0 || r.fade_frames == 0) return 256;
  // 64-bit, so that a limit of days cannot wrap the test or the product.
  const uint64_t limit = r.time_limit, fade = r.fade_frames;
  if (frame + fade < limit) return 256;
  if (frame >= limit) return 0;
  return static_cast<uint32_t>((limit - 1 - frame) * 256 / fade);
}

int16_t recorder_fade_sample(int16_t v, uint32_t gain) {
  // g >> 1 keeps the product within 32 signed bits.
  const int32_t scaled = static_cast<int32_t>(v) * static_cast<int32_t>(gain >> 1);
  return static_cast<int16_t>(floor_div_32768(scaled));
}

uint32_t recorder_audio_gain(uint32_t s) {
  const RecorderState& r = recorder;
  if (r.time_limit == 0 || r.fade_frames == 0) return 0x10000;
  // The fade's end and length in samples. 64-bit: past 54 hours of limit, 32 bits would wrap
  // and silence the whole recording.
  const uint64_t t = static_cast<uint64_t>(r.time_limit) * RECORD_AUDIO_FRAMES;
  const uint64_t f = static_cast<uint64_t>(r.fade_frames) * RECORD_AUDIO_FRAMES;
  if (s + f <= t) return 0x10000;
  if (s >= t) return 0;
  // Scale both down until the divisor fits 16 bits, so the quotient keeps its 16 fraction
  // bits without overflowing.
  int k = 0;
  while ((f >> k) > 0xFFFF) k++;
  return static_cast<uint32_t>((((t - s) >> k) << 16) / (f >> k));
}

void recorder_pace() {
  const RecorderState& r = recorder;
  if (r.flags & RECORD_FAST) return;
  if (audio_card_live()) {
    // The card's consumption sets the pace; never more than 3 ticks of waiting per frame.
    const uint32_t t0 = clock_raw_tick();
    while (audio_queued_frames() > CARD_QUEUE_TARGET &&
           clock_elapsed(t0, clock_raw_tick()) < CARD_WAIT_TICKS &&
           !stop_requested.load(std::memory_order_relaxed)) {
    }
    return;
  }
  // 70 frames per second of real time.
  for (;;) {
    const uint32_t now = clock_raw_tick();
    if (clock_elapsed(r.start_tick, now) >= r.frame_count) return;
    if (stop_requested.load(std::memory_order_relaxed)) return;
    clock_wait_change(now);
  }
}

void recorder_frame() {
  RecorderState& r = recorder;
  if (!r.active) return;
  const uint8_t* palette = r.palette_captured ? palette_captured_copy : palette_previous;
  if (slot_count != 0) {
    // The file's end and status are known only as frames are written: checked there.
    hand_over_frame(recorder_picture_level(frames_taken), palette);
    return;
  }
  if (r.file_pos > SIZE_LIMIT) {
    avi_fail(4);  // this frame is not recorded
    end_recording();
    return;
  }

  const uint32_t level = recorder_picture_level(r.frame_count);
  const int key = r.frame_count % ZMBV_KEY_INTERVAL == 0 ? 1 : 0;
  uint32_t colours[256];
  colour_table(palette, level, colours);
  const bool same_colours = encoded_valid && std::memcmp(colours, encoded_colours, sizeof colours) == 0;
  if (same_colours && !snapshot_fresh && !key) {
    // Nothing was presented and the colours stand: the last picture again, an empty delta.
    zmbv_write_unchanged();
  } else {
    // Without a capture since, the picture is the one encoded last (a fade, or a key frame).
    const uint8_t* const pixels = snapshot_fresh ? captured : encoded_pixels;
    zmbv_encode_indexed(key, pixels, colours, encoded_pixels,
                        encoded_colours, same_colours ? 1 : 0);
    if (snapshot_fresh) {
      uint8_t* const spare = encoded_pixels;  // the next capture overwrites the old picture
      encoded_pixels = captured;
      captured = spare;
    }
    std::memcpy(encoded_colours, colours, sizeof colours);
    encoded_valid = true;
    snapshot_fresh = false;
  }
  r.frame_count += 1;

  uint8_t bytes[RECORD_AUDIO_FRAMES * 2];
  take_audio_block(r.audio_samples, bytes);
  avi_write_chunk(fourcc("01wb"), bytes, RECORD_AUDIO_FRAMES * 2, AVI_KEYFRAME);
  r.audio_samples += RECORD_AUDIO_FRAMES;

  if (r.status != 0 || (r.time_limit != 0 && r.frame_count >= r.time_limit)) {
    end_recording();
    return;
  }
  recorder_pace();
  clock_advance_virtual();
  std::memcpy(palette_previous, palette_current(), PALETTE_BYTES);
  r.palette_captured = 0;
}
