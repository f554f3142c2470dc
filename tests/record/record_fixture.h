// Helpers shared by the recorder's tests: files read back, AVI chunks walked, zlib inflate.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "record/workers.h"

using Bytes = std::vector<uint8_t>;

Bytes read_file(const std::string& path);
uint32_t le32(const Bytes& b, size_t at);
uint32_t le16(const Bytes& b, size_t at);

// Runs body with the recorder's file set to a fresh temporary file and returns what reached
// it (deflate and AVI writer tests that need no header).
Bytes capture_writes(const std::function<void()>& body);

// One chunk of the "movi" list: code, file offset of the chunk, payload.
struct Chunk {
  std::string code;
  size_t offset;
  Bytes payload;
};
// Walks the chunks after the 326-byte header up to "idx1" (or the end), honouring pad bytes.
std::vector<Chunk> movi_chunks(const Bytes& file);

// A streaming inflater: feeds bytes with Z_SYNC_FLUSH and returns what came out.
class Inflater {
 public:
  Inflater();
  ~Inflater();
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  // Returns false on any zlib error.
  bool feed(const uint8_t* data, size_t n, Bytes* out);

 private:
  void* stream_;
};

// Brings up what a recording needs outside the recorder: headless clock and display, the
// frame buffer (zeroed) and a black palette shadow. Safe to call more than once.
void recording_environment();

// A path below the test's working directory; any existing file is removed.
std::string test_path(const std::string& name);
// The same, named after the running test, so that tests run in parallel never share a file.
std::string own_test_path(const std::string& suffix);

// Runs a command, returns its standard output and its exit status.
std::string run_command(const std::string& command, int* status);

// A picture that moves: a gradient, a travelling rectangle, a strip of noise and a palette
// that cycles, all a function of t. Draws into frame_pixels and makes its palette current;
// does not present.
void draw_test_picture(uint32_t t);

// 64-bit FNV-1a, to compare pictures without keeping them.
uint64_t fnv1a(const uint8_t* data, size_t n);

// The ffmpeg tools, run as black boxes.
struct Probe {
  std::string video;  // "codec_name=zmbv\nwidth=320\n..." as ffprobe prints it
  std::string audio;
};
Probe ffprobe(const std::string& path);
// Decodes every video frame to 320 x 200 bgr0 and returns one hash per frame; warnings (the
// decoder's stderr at -v warning) go to *warnings.
std::vector<uint64_t> ffmpeg_frame_hashes(const std::string& path, std::string* warnings);
// Decodes the audio to signed 16-bit samples.
std::vector<int16_t> ffmpeg_samples(const std::string& path, std::string* warnings);
// The samples of every "01wb" chunk, in order.
std::vector<int16_t> file_samples(const Bytes& file);

// Workers that run nothing until the recorder waits for a job, and then the jobs in the order
// they came: the recorder's hand-over and in-order writing, deterministically, without threads.
// deferring_sends hands over the file's writes too, each ahead of the jobs waiting, so that a
// write is done only when the recorder needs its result; newest_first runs the newest job
// first, so that no job finds the frame before its own done.
extern std::vector<std::pair<void (*)(void*), void*>> deferred;
extern const RecordWorkers deferring;
extern const RecordWorkers deferring_sends;
extern const RecordWorkers newest_first;
