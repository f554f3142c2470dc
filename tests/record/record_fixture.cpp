/*
 * Gives the recorder's tests a known picture to record and independent ways to read the result
 * back. A test calls recording_environment before draw_test_picture, since the drawing writes
 * through frame_pixels. A finished file is then either walked here, chunk by chunk, and inflated
 * through zlib, or handed to ffprobe and ffmpeg through the shell. Pictures are compared as hashes
 * and sound as 16-bit samples. The worker tables at the end share one global queue, deferred,
 * whose jobs run on the waiting thread.
 */
#include "tests/record/record_fixture.h"

#include <cstdio>
#include <cstring>

#include <gtest/gtest.h>
#include <zlib.h>

#include "platform/headless/headless.h"
#include "record/avi.h"
#include "video/framebuffer.h"
#include "video/palette.h"

// A file that cannot be opened gives the same empty result as an empty file.
Bytes read_file(const std::string& path) {
  Bytes b;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return b;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
  std::fclose(f);
  return b;
}

// Each byte is widened before its shift, so a top byte of 0x80 or more does not run into an int's
// sign bit. The caller must make sure that four bytes exist at this offset.
uint32_t le32(const Bytes& b, size_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
         static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

uint32_t le16(const Bytes& b, size_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8;
}

Bytes capture_writes(const std::function<void()>& body) {
  // The state is set aside whole and body starts from a zeroed one. Whatever body leaves in
  // recorder is overwritten at the end.
  RecorderState saved = recorder;
  recorder = RecorderState{};
  recorder.file = std::tmpfile();
  body();
  // A stream that was written must be flushed or repositioned before it is read.
  std::fflush(recorder.file);
  std::rewind(recorder.file);
  Bytes b;
  uint8_t buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, recorder.file)) > 0) b.insert(b.end(), buf, buf + n);
  std::fclose(recorder.file);
  recorder = saved;
  return b;
}

std::vector<Chunk> movi_chunks(const Bytes& file) {
  std::vector<Chunk> chunks;
  size_t at = 326;
  while (at + 8 <= file.size()) {
    Chunk c;
    c.code.assign(reinterpret_cast<const char*>(&file[at]), 4);
    if (c.code == "idx1") break;
    const uint32_t size = le32(file, at + 4);
    // A chunk whose payload runs past the end of the file is dropped and ends the walk.
    if (at + 8 + size > file.size()) break;
    c.offset = at;
    c.payload.assign(file.begin() + static_cast<long>(at + 8),
                     file.begin() + static_cast<long>(at + 8 + size));
    chunks.push_back(c);
    // Chunks start at even offsets: a payload of 630 bytes advances by 638, one of 631 by 640.
    at += 8 + size + (size & 1);
  }
  return chunks;
}

Inflater::Inflater() {
  z_stream* z = new z_stream;
  // Zeroed allocator fields make zlib use its own malloc and free.
  std::memset(z, 0, sizeof *z);
  inflateInit(z);
  stream_ = z;
}

Inflater::~Inflater() {
  z_stream* z = static_cast<z_stream*>(stream_);
  inflateEnd(z);
  delete z;
}

// Output is appended to out. The window survives between calls, so the chunks of one key-frame
// group must be fed in order to the same object.
bool Inflater::feed(const uint8_t* data, size_t n, Bytes* out) {
  z_stream* z = static_cast<z_stream*>(stream_);
  z->next_in = const_cast<Bytef*>(data);
  z->avail_in = static_cast<uInt>(n);
  uint8_t buf[65536];
  for (;;) {
    z->next_out = buf;
    z->avail_out = sizeof buf;
    const int rc = inflate(z, Z_SYNC_FLUSH);
    out->insert(out->end(), buf, buf + (sizeof buf - z->avail_out));
    // Reached when the output so far exactly filled buf: the extra round finds nothing left to do,
    // which is no failure.
    if (rc == Z_BUF_ERROR && z->avail_in == 0) return true;  // all input used
    // Z_STREAM_END lands here as well, so a stream that ends also gives false.
    if (rc != Z_OK) return false;
    // A full buffer may mean that zlib still holds output, so only a partly filled one ends the
    // loop here.
    if (z->avail_in == 0 && z->avail_out != 0) return true;
  }
}

void recording_environment() {
  headless_use();
  if (frame_pixels == nullptr) framebuffer_create();
  framebuffer_clear(0);
  uint8_t black[PALETTE_BYTES] = {};
  palette_set(black);
}

std::string test_path(const std::string& name) {
  std::remove(name.c_str());
  return name;
}

// Needs a running test: outside one, gtest has no current test info.
std::string own_test_path(const std::string& suffix) {
  const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
  return test_path(std::string(t->test_suite_name()) + "." + t->name() + suffix);
}

std::string run_command(const std::string& command, int* status) {
  std::string out;
  std::FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) {
    *status = -1;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  *status = pclose(p);
  return out;
}

void draw_test_picture(uint32_t t) {
  for (int y = 0; y < 200; y++) std::memset(frame_pixels + 320 * y, y & 0x7F, 320);
  // The 40 x 30 rectangle stays inside the picture: rx is at most 279 and ry at most 169. At t =
  // 100 they are 20 and 30.
  const int rx = static_cast<int>(t * 3 % 280), ry = static_cast<int>(t * 2 % 170);
  for (int y = ry; y < ry + 30; y++) std::memset(frame_pixels + 320 * y + rx, 200, 40);
  uint32_t seed = t * 2654435761u + 1;
  for (int y = 150; y < 200; y++) {
    for (int x = 290; x < 320; x++) {
      seed = seed * 1103515245u + 12345u;
      // The top five bits give indices 128 to 159, apart from the gradient's 0 to 127 and the
      // rectangle's 200.
      frame_pixels[320 * y + x] = static_cast<uint8_t>(128 + (seed >> 27));
    }
  }
  uint8_t palette[768];
  for (int i = 0; i < 256; i++) {
    const uint32_t shift = t / 50;  // the whole palette moves every 50 frames
    palette[3 * i] = static_cast<uint8_t>((static_cast<uint32_t>(i) + shift) & 63);
    palette[3 * i + 1] = static_cast<uint8_t>((static_cast<uint32_t>(i) * 3) & 63);
    palette[3 * i + 2] = static_cast<uint8_t>(63 - (i & 63));
  }
  // Entry 200 is the rectangle's colour, so its red and green change even while the other entries
  // stand still.
  palette[600] = static_cast<uint8_t>(t & 63);  // entry 200 cycles every frame
  palette[601] = static_cast<uint8_t>((t * 5) & 63);
  palette_set(palette);
}

uint64_t fnv1a(const uint8_t* data, size_t n) {
  uint64_t h = 14695981039346656037ull;
  for (size_t i = 0; i < n; i++) h = (h ^ data[i]) * 1099511628211ull;
  return h;
}

Probe ffprobe(const std::string& path) {
  Probe p;
  int status = 0;
  p.video = run_command("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                        "stream=codec_name,width,height,r_frame_rate,nb_read_frames -of "
                        "default=nw=1 '" + path + "'",
                        &status);
  p.audio = run_command("ffprobe -v error -count_packets -select_streams a:0 -show_entries "
                        "stream=codec_name,sample_rate,channels,bits_per_sample,nb_frames,nb_read_packets -of "
                        "default=nw=1 '" + path + "'",
                        &status);
  return p;
}

// A plain PCM format block carries no channel mask, and the ffmpeg command line says so at
// warning level ("Guessed Channel Layout") for every such file; -guess_layout_max 0 leaves the
// layout unguessed, so that what remains on stderr is about our data.
const char* const FFMPEG_INPUT = "ffmpeg -nostdin -v warning -guess_layout_max 0 -i '";

std::vector<uint64_t> ffmpeg_frame_hashes(const std::string& path, std::string* warnings) {
  std::vector<uint64_t> hashes;
  const std::string err = path + ".video.err";
  std::FILE* p = popen((FFMPEG_INPUT + path +
                        "' -map 0:v -fps_mode passthrough -f rawvideo -pix_fmt bgr0 pipe:1 2>'" +
                        err + "'")
                           .c_str(),
                       "r");
  if (p == nullptr) return hashes;
  std::vector<uint8_t> frame(256000);
  // A partial picture at the end is not hashed, so a truncated stream shows as a missing frame.
  while (std::fread(frame.data(), 1, frame.size(), p) == frame.size()) {
    hashes.push_back(fnv1a(frame.data(), frame.size()));
  }
  // Waits for ffmpeg to exit, so that the error file is complete when it is read.
  pclose(p);
  const Bytes e = read_file(err);
  warnings->assign(e.begin(), e.end());
  return hashes;
}

std::vector<int16_t> ffmpeg_samples(const std::string& path, std::string* warnings) {
  // The samples go through a file, and -y lets ffmpeg replace one left by an earlier run.
  const std::string raw = path + ".s16";
  const std::string err = path + ".audio.err";
  int status = 0;
  run_command(FFMPEG_INPUT + path + "' -y -map 0:a -f s16le '" + raw + "' 2>'" + err + "'",
              &status);
  const Bytes e = read_file(err);
  warnings->assign(e.begin(), e.end());
  const Bytes b = read_file(raw);
  std::vector<int16_t> s(b.size() / 2);
  for (size_t i = 0; i < s.size(); i++) s[i] = static_cast<int16_t>(le16(b, 2 * i));
  return s;
}

std::vector<int16_t> file_samples(const Bytes& file) {
  std::vector<int16_t> s;
  for (const Chunk& c : movi_chunks(file)) {
    if (c.code != "01wb") continue;
    for (size_t i = 0; i + 1 < c.payload.size(); i += 2) {
      s.push_back(static_cast<int16_t>(le16(c.payload, i)));
    }
  }
  return s;
}

std::vector<std::pair<void (*)(void*), void*>> deferred;

namespace {

void defer_start(void (*job)(void*), void* arg) { deferred.push_back({job, arg}); }
void defer_start_first(void (*job)(void*), void* arg) { deferred.insert(deferred.begin(), {job, arg}); }

// Runs the waiting jobs, oldest or newest first, until the one started with arg has run.
template <bool newest>
void defer_wait(void* arg) {
  while (!deferred.empty()) {
    // The job is copied out and removed before it runs, so it may queue further jobs without
    // disturbing this one.
    const auto job = newest ? deferred.back() : deferred.front();
    if (newest) {
      deferred.pop_back();
    } else {
      deferred.erase(deferred.begin());
    }
    job.first(job.second);
    // With A, B and C waiting, a wait for B runs A and B when oldest goes first and leaves C;
    // newest first runs C and B and leaves A.
    if (job.second == arg) return;
  }
}

}  // namespace

const RecordWorkers deferring = {2, defer_start, defer_wait<false>, nullptr};
const RecordWorkers deferring_sends = {2, defer_start, defer_wait<false>, defer_start_first};
const RecordWorkers newest_first = {2, defer_start, defer_wait<true>, nullptr};
