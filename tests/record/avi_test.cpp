// The AVI writer: the header and its patches, the index, and every failure path, each
// leaving nothing allocated (the sanitizer build's leak checker watches that).
#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <sys/resource.h>

#include "core/clock.h"
#include "record/avi.h"
#include "record/workers.h"
#include "tests/record/record_fixture.h"
#include "video/framebuffer.h"

namespace {

struct Field {
  uint32_t offset;
  int size;  // 2 or 4; 0 for a four-character code
  uint32_t value;
  const char* code;
};

// Records n frames of the current frame buffer (black unless the test draws).
void record_frames(const std::string& path, int n) {
  recording_environment();
  ASSERT_EQ(recorder_start(path.c_str(), RECORD_FAST), 0);
  for (int i = 0; i < n; i++) recorder_frame();
  recorder_stop();
}

bool recorder_holds_nothing() {
  const RecorderState& r = recorder;
  return r.active == 0 && r.file == nullptr && r.file_buffer == nullptr && r.snapshot == nullptr &&
         r.picture_current == nullptr && r.picture_previous == nullptr && r.xor_rows[0] == nullptr &&
         r.xor_rows[1] == nullptr && r.audio_block == nullptr && r.index == nullptr &&
         r.index_count == 0 && r.index_capacity == 0;
}

bool file_exists(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f != nullptr) std::fclose(f);
  return f != nullptr;
}

// The failing allocator: call number fail_at (0-based) fails, whether allocate or resize.
int allocation_calls = 0;
int fail_at = -1;
void* counting_allocate(size_t n) { return allocation_calls++ == fail_at ? nullptr : std::malloc(n); }
void* counting_resize(void* p, size_t n) {
  return allocation_calls++ == fail_at ? nullptr : std::realloc(p, n);
}
const RecorderAllocator counting = {counting_allocate, counting_resize};

class AviFailure : public ::testing::Test {
 protected:
  void SetUp() override {
    recording_environment();
    allocation_calls = 0;
    fail_at = -1;
  }
  void TearDown() override {
    recorder_stop();
    recorder_set_allocator(nullptr);
    recorder_set_file_origin(0);
    EXPECT_TRUE(recorder_holds_nothing());
  }
};

}  // namespace

TEST(AviFile, HeaderIndexAndLengthOfAThreeFrameRecording) {
  const std::string path = test_path("three_frames.avi");
  record_frames(path, 3);
  EXPECT_EQ(recorder_status(), 0);
  EXPECT_TRUE(recorder_holds_nothing());
  const Bytes f = read_file(path);
  ASSERT_GT(f.size(), 326u);

  // A black key frame is 1993 bytes (odd, so padded); two empty deltas of 14 bytes.
  const uint32_t s = 1993, p = 1;
  const uint32_t chunks = (8 + s + p + 8 + 630) + 2 * (8 + 14 + 8 + 630);
  const uint32_t index_at = 326 + chunks;
  ASSERT_EQ(f.size(), index_at + 8 + 16 * 6);

  const Field fields[] = {
      {0, 0, 0, "RIFF"},     {4, 4, static_cast<uint32_t>(f.size() - 8), nullptr},
      {8, 0, 0, "AVI "},     {12, 0, 0, "LIST"},
      {16, 4, 294, nullptr}, {20, 0, 0, "hdrl"},
      {24, 0, 0, "avih"},    {28, 4, 56, nullptr},
      {32, 4, 14285, nullptr}, {36, 4, (s + 630) * 70, nullptr},
      {40, 4, 0, nullptr},   {44, 4, 0x110, nullptr},
      {48, 4, 3, nullptr},   {52, 4, 0, nullptr},
      {56, 4, 2, nullptr},   {60, 4, s + 8, nullptr},
      {64, 4, 320, nullptr}, {68, 4, 200, nullptr},
      {88, 0, 0, "LIST"},    {92, 4, 116, nullptr},
      {96, 0, 0, "strl"},    {100, 0, 0, "strh"},
      {104, 4, 56, nullptr}, {108, 0, 0, "vids"},
      {112, 0, 0, "ZMBV"},   {128, 4, 1, nullptr},
      {132, 4, 70, nullptr}, {140, 4, 3, nullptr},
      {144, 4, s + 8, nullptr}, {148, 4, 0xFFFFFFFF, nullptr},
      {152, 4, 0, nullptr},  {160, 2, 320, nullptr},
      {162, 2, 200, nullptr}, {164, 0, 0, "strf"},
      {168, 4, 40, nullptr}, {172, 4, 40, nullptr},
      {176, 4, 320, nullptr}, {180, 4, 200, nullptr},
      {184, 2, 1, nullptr},  {186, 2, 32, nullptr},
      {188, 0, 0, "ZMBV"},   {192, 4, 256000, nullptr},
      {212, 0, 0, "LIST"},   {216, 4, 94, nullptr},
      {220, 0, 0, "strl"},   {224, 0, 0, "strh"},
      {232, 0, 0, "auds"},   {236, 4, 0, nullptr},
      {252, 4, 1, nullptr},  {256, 4, 22050, nullptr},
      {264, 4, 945, nullptr}, {268, 4, 638, nullptr},
      {272, 4, 0xFFFFFFFF, nullptr}, {276, 4, 2, nullptr},
      {288, 0, 0, "strf"},   {292, 4, 18, nullptr},
      {296, 2, 1, nullptr},  {298, 2, 1, nullptr},
      {300, 4, 22050, nullptr}, {304, 4, 44100, nullptr},
      {308, 2, 2, nullptr},  {310, 2, 16, nullptr},
      {312, 2, 0, nullptr},  {314, 0, 0, "LIST"},
      {318, 4, index_at - 322, nullptr}, {322, 0, 0, "movi"},
      {index_at, 0, 0, "idx1"}, {index_at + 4, 4, 96, nullptr},
  };
  for (const Field& fd : fields) {
    SCOPED_TRACE(fd.offset);
    if (fd.code != nullptr) {
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[fd.offset]), 4), fd.code);
    } else if (fd.size == 2) {
      EXPECT_EQ(le16(f, fd.offset), fd.value);
    } else {
      EXPECT_EQ(le32(f, fd.offset), fd.value);
    }
  }
  for (uint32_t z : {72u, 76u, 80u, 84u, 196u, 200u, 204u, 208u}) EXPECT_EQ(le32(f, z), 0u);

  // The index: "00dc" and "01wb" alternate, offsets from the "movi" code, unpadded sizes.
  struct Entry {
    const char* code;
    uint32_t flags, offset, size;
  };
  const uint32_t second = 4 + 8 + s + p + 8 + 630;
  const Entry expected[6] = {
      {"00dc", 0x10, 4, s},          {"01wb", 0x10, 12 + s + p, 630},
      {"00dc", 0, second, 14},       {"01wb", 0x10, second + 8 + 14, 630},
      {"00dc", 0, second + 660, 14}, {"01wb", 0x10, second + 660 + 22, 630},
  };
  const std::vector<Chunk> movi = movi_chunks(f);
  ASSERT_EQ(movi.size(), 6u);
  for (int i = 0; i < 6; i++) {
    SCOPED_TRACE(i);
    const size_t e = index_at + 8 + 16 * static_cast<size_t>(i);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[e]), 4), expected[i].code);
    EXPECT_EQ(le32(f, e + 4), expected[i].flags);
    EXPECT_EQ(le32(f, e + 8), expected[i].offset);
    EXPECT_EQ(le32(f, e + 12), expected[i].size);
    EXPECT_EQ(movi[i].code, expected[i].code);
    EXPECT_EQ(movi[i].offset, 322 + expected[i].offset);
    EXPECT_EQ(movi[i].payload.size(), expected[i].size);
  }
  EXPECT_EQ(f[326 + 8 + s], 0);  // the pad byte
}

TEST(AviFile, AnExistingFileIsTruncatedAndARecordingWithoutFramesIsComplete) {
  const std::string path = test_path("truncated.avi");
  std::FILE* old = std::fopen(path.c_str(), "wb");
  ASSERT_NE(old, nullptr);
  const Bytes junk(100000, 0xAB);
  std::fwrite(junk.data(), 1, junk.size(), old);
  std::fclose(old);
  record_frames(path, 0);
  const Bytes f = read_file(path);
  ASSERT_EQ(f.size(), 326u + 8u);  // the header and an empty index
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[326]), 4), "idx1");
  EXPECT_EQ(le32(f, 330), 0u);
  EXPECT_EQ(le32(f, 4), 326u);
  EXPECT_EQ(le32(f, 318), 4u);
}

TEST_F(AviFailure, AFileThatCannotBeCreatedIsStatusOne) {
  const std::string path = "no-such-directory/x.avi";
  EXPECT_EQ(recorder_start(path.c_str(), RECORD_FAST), 1);
  EXPECT_EQ(recorder_status(), 1);
  EXPECT_EQ(recorder_frame_count(), 0u);
}

TEST_F(AviFailure, EveryAllocationAtStartIsStatusTwo) {
  recorder_set_allocator(&counting);
  const std::string path = test_path("no_memory.avi");
  for (int k = 0; k < 7; k++) {
    SCOPED_TRACE(k);
    allocation_calls = 0;
    fail_at = k;
    EXPECT_EQ(recorder_start(path.c_str(), RECORD_FAST), 2);
    EXPECT_EQ(recorder_status(), 2);
    EXPECT_TRUE(recorder_holds_nothing());
    EXPECT_FALSE(file_exists(path));  // memory comes before the file
  }
  // Seven buffers and nothing else before the first frame.
  allocation_calls = 0;
  fail_at = -1;
  ASSERT_EQ(recorder_start(path.c_str(), RECORD_FAST), 0);
  EXPECT_EQ(allocation_calls, 7);
}

TEST_F(AviFailure, TheFirstIndexGrowthFailingIsStatusTwoAndTheFileIsFinished) {
  recorder_set_allocator(&counting);
  fail_at = 7;  // the first resize of the index
  const std::string path = test_path("no_index.avi");
  ASSERT_EQ(recorder_start(path.c_str(), RECORD_FAST), 0);
  stop_requested = 0;
  recorder_frame();
  EXPECT_EQ(stop_requested.load(), 1);
  stop_requested = 0;
  EXPECT_EQ(recorder_status(), 2);
  EXPECT_EQ(recorder_frame_count(), 1u);
  const Bytes f = read_file(path);
  // The video chunk stays, unindexed; the audio chunk is not written; the index is empty.
  const std::vector<Chunk> movi = movi_chunks(f);
  ASSERT_EQ(movi.size(), 1u);
  EXPECT_EQ(movi[0].code, "00dc");
  const size_t index_at = 326 + 8 + 1993 + 1;
  ASSERT_EQ(f.size(), index_at + 8);
  EXPECT_EQ(le32(f, index_at + 4), 0u);
  EXPECT_EQ(le32(f, 48), 1u);  // patched all the same
  EXPECT_EQ(le32(f, 4), f.size() - 8);
  // The buffer sizes count the indexed chunks only: none here.
  EXPECT_EQ(le32(f, 36), 630u * 70u);
  EXPECT_EQ(le32(f, 60), 8u);
  EXPECT_EQ(le32(f, 144), 8u);
}

TEST_F(AviFailure, TheSecondIndexGrowthFailingKeepsTheFirstTable) {
  recorder_set_allocator(&counting);
  fail_at = 8;  // 4096 entries fit, the 4097th needs more
  const std::string path = test_path("index_full.avi");
  ASSERT_EQ(recorder_start(path.c_str(), RECORD_FAST), 0);
  stop_requested = 0;
  int frames = 0;
  while (!stop_requested && frames < 3000) {
    recorder_frame();
    frames++;
  }
  stop_requested = 0;
  EXPECT_EQ(recorder_status(), 2);
  EXPECT_EQ(frames, 2049);  // 2048 indexed pairs, then the video chunk of frame 2049
  const Bytes f = read_file(path);
  const size_t index_at = 322 + le32(f, 318);
  ASSERT_EQ(std::string(reinterpret_cast<const char*>(&f[index_at]), 4), "idx1");
  EXPECT_EQ(le32(f, index_at + 4), 16u * 4096u);
  EXPECT_EQ(f.size(), index_at + 8 + 16 * 4096);
  // After the indexed pairs, only the unindexed video chunk of the frame that ended it.
  const std::vector<Chunk> movi = movi_chunks(f);
  ASSERT_EQ(movi.size(), 4097u);
  EXPECT_EQ(movi.back().code, "00dc");
  EXPECT_EQ(movi.back().offset, 322 + le32(f, index_at + 8 + 16 * 4095 + 8) + 8 + 630);
}

TEST_F(AviFailure, AChunkThatCannotBeIndexedIsNeitherWrittenNorCounted) {
  recorder_set_allocator(&counting);
  fail_at = 0;  // the index's first growth
  const uint8_t payload[1001] = {};
  const Bytes out = capture_writes([&] {
    avi_write_chunk(fourcc("01wb"), payload, sizeof payload, AVI_KEYFRAME);
    EXPECT_EQ(recorder.status, 2);
    EXPECT_EQ(recorder.index_count, 0u);
    EXPECT_EQ(recorder.max_chunk, 0u) << "the header's buffer sizes would count it";
  });
  EXPECT_TRUE(out.empty());
}

TEST_F(AviFailure, AHeaderThatCannotBeWrittenIsStatusThree) {
  EXPECT_EQ(recorder_start("/dev/full", RECORD_FAST), 3);
  EXPECT_EQ(recorder_status(), 3);
}

namespace {

// Records up to frames changing pictures while the file may not grow past limit bytes (0: no
// limit): write() then fails with EFBIG, as on a full disk, instead of raising SIGXFSZ.
// Returns the passes made.
uint32_t record_with_file_limit(const std::string& path, uint32_t frames, rlim_t limit,
                                const RecordWorkers* workers = nullptr) {
  recorder_use_workers(workers);
  struct sigaction ignore = {}, saved = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &saved);
  rlimit old_limit;
  getrlimit(RLIMIT_FSIZE, &old_limit);
  rlimit l = old_limit;
  if (limit != 0) l.rlim_cur = limit;
  EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &l), 0);
  uint32_t passes = 0;
  if (recorder_start(path.c_str(), RECORD_FAST) == 0) {
    stop_requested = 0;
    while (!stop_requested && passes < frames) {
      for (int i = 0; i < 64000; i += 97) frame_pixels[i] = static_cast<uint8_t>(passes + i);
      recorder_capture();
      recorder_frame();
      passes++;
    }
    stop_requested = 0;
    recorder_stop();
  }
  setrlimit(RLIMIT_FSIZE, &old_limit);
  sigaction(SIGXFSZ, &saved, nullptr);
  recorder_use_workers(nullptr);
  return passes;
}

}  // namespace

TEST_F(AviFailure, AWriteErrorLeavesTheWholeFramesDecodableAndCountsOnlyThem) {
  // Where the index of a whole recording of 400 frames begins and ends.
  const std::string whole = test_path("write_error_whole.avi");
  ASSERT_EQ(record_with_file_limit(whole, 400, 0), 400u);
  const Bytes w = read_file(whole);
  const uint32_t index_at = 322 + le32(w, 318);
  ASSERT_EQ(w.size(), index_at + 8 + 16 * 800);

  // The end of frame 100: its audio chunk, the index's entry 201, ends there.
  const uint32_t frame_end = 322 + le32(w, index_at + 8 + 16 * 201 + 8) + 8 + 630;
  const struct {
    const char* name;
    uint32_t limit;
    bool all_frames;  // the error comes after the last frame
    uint32_t frames;  // the whole frames left, when the case knows them (else 0)
  } cases[] = {
      {"in the frames", 200000, false, 0},
      {"in a chunk header", 200003, false, 0},
      {"exactly at a frame's end", frame_end, false, 101},
      {"one byte short of a frame's end", frame_end - 1, false, 100},
      {"at the index code", index_at + 2, true, 400},
      {"in the index", index_at + 8 + 16 * 300 + 5, true, 400},
      {"at the last index entry", index_at + 8 + 16 * 800 - 1, true, 400},
  };
  for (const RecordWorkers* workers : {static_cast<const RecordWorkers*>(nullptr), &deferring_sends}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(workers != nullptr ? "the file written by workers" : "the file written at once");
      const std::string path = test_path("write_error.avi");
      const uint32_t passes = record_with_file_limit(path, 400, c.limit, workers);
      EXPECT_TRUE(deferred.empty());
      EXPECT_EQ(recorder_status(), 3);
      const Bytes f = read_file(path);
      EXPECT_EQ(f.size(), c.limit);
      // The frames whole in the file, each a video and an audio chunk, counted as the report does.
      uint32_t whole_frames = 0;
      for (const Chunk& k : movi_chunks(f)) {
        if (k.code == "01wb") whole_frames++;
      }
      if (c.all_frames) {
        EXPECT_EQ(passes, 400u);
      } else if (workers == nullptr) {
        // Written at once, the failing write ends the recording; written by workers, it is found
        // out a buffer later, and the frames meanwhile are lost with it.
        EXPECT_LT(passes, 400u);
      }
      if (c.frames != 0) {
        EXPECT_EQ(whole_frames, c.frames);
      }
      EXPECT_EQ(recorder_frame_count(), whole_frames);
      const uint32_t movi_end = 322 + le32(f, 318);
      EXPECT_LE(movi_end, f.size());
      EXPECT_LE(le32(f, 4) + 8, f.size());
      EXPECT_EQ(le32(f, 44), 0x100u) << "no index flag without a whole index";
      EXPECT_EQ(le32(f, 48), whole_frames);
      EXPECT_EQ(le32(f, 140), whole_frames);
      EXPECT_EQ(le32(f, 264), whole_frames * 315);
      if (f.size() - movi_end >= 8) {
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[movi_end]), 4), "JUNK");
        EXPECT_EQ(le32(f, 4) + 8, movi_end + 8 + ((f.size() - movi_end - 8) & ~size_t(1)));
      }
      std::string warnings;
      const std::vector<uint64_t> frames = ffmpeg_frame_hashes(path, &warnings);
      EXPECT_EQ(warnings, "");
      EXPECT_EQ(frames.size(), whole_frames);
      // The same pictures as the whole recording's.
      std::string whole_warnings;
      const std::vector<uint64_t> expected = ffmpeg_frame_hashes(whole, &whole_warnings);
      ASSERT_GE(expected.size(), frames.size());
      EXPECT_TRUE(std::equal(frames.begin(), frames.end(), expected.begin()));
    }
  }
}

TEST_F(AviFailure, TheSizeLimitIsStatusFourAndTheFileIsFinished) {
  // Count the file from 1 kB below the limit: a few frames cross it.
  recorder_set_file_origin(1900000000u - 1000u);
  const std::string path = test_path("size_limit.avi");
  ASSERT_EQ(recorder_start(path.c_str(), RECORD_FAST), 0);
  stop_requested = 0;
  int passes = 0;
  while (!stop_requested && passes < 100) {
    recorder_frame();
    passes++;
  }
  stop_requested = 0;
  EXPECT_EQ(recorder_status(), 4);
  // 326 + 2640 bytes after frame 0 are past the limit: frame 1 finds it and is not recorded.
  EXPECT_EQ(passes, 2);
  EXPECT_EQ(recorder_frame_count(), 1u);
  const Bytes f = read_file(path);
  const size_t index_at = 326 + 8 + 1993 + 1 + 8 + 630;
  ASSERT_EQ(f.size(), index_at + 8 + 32);
  EXPECT_EQ(le32(f, 4), f.size() - 8);
  EXPECT_EQ(le32(f, 48), 1u);
  EXPECT_EQ(le32(f, 318), index_at - 322);
  EXPECT_EQ(le32(f, index_at + 4), 32u);
  EXPECT_EQ(le32(f, index_at + 8 + 8), 4u);  // offsets are still from the "movi" code
}

TEST_F(AviFailure, AWriteErrorWhileFinishingIsReportedInsteadOfTheSizeLimit) {
  // The size limit ends the recording; the disk is full by then, so the index and the patches
  // cannot be written.
  recorder_set_file_origin(1900000000u - 1000u);
  const std::string path = test_path("size_limit_then_full.avi");
  ASSERT_EQ(recorder_start(path.c_str(), RECORD_FAST), 0);
  stop_requested = 0;
  recorder_frame();  // still in the file buffer
  struct sigaction ignore = {}, saved = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &saved);
  rlimit old_limit;
  getrlimit(RLIMIT_FSIZE, &old_limit);
  rlimit limit = old_limit;
  limit.rlim_cur = 1000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  recorder_frame();  // finds the limit and finishes the file
  setrlimit(RLIMIT_FSIZE, &old_limit);
  sigaction(SIGXFSZ, &saved, nullptr);
  EXPECT_EQ(stop_requested.load(), 1);
  stop_requested = 0;
  EXPECT_EQ(recorder_status(), 3);
  // Frame 0 never reached the file whole: the file keeps its header and a "JUNK" chunk.
  EXPECT_EQ(recorder_frame_count(), 0u);
  const Bytes f = read_file(path);
  ASSERT_EQ(f.size(), 1000u);
  EXPECT_EQ(le32(f, 318), 4u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[326]), 4), "JUNK");
  EXPECT_EQ(le32(f, 330), 1000u - 334u);
  EXPECT_EQ(le32(f, 4), 992u);
}

TEST_F(AviFailure, AWriteErrorInsideTheFinalIndexIsStatusThree) {
  // 2100 frames give an index of 4200 entries, 67200 bytes: more than the file buffer holds,
  // so the disk's refusal surfaces inside the index's own writes, not at a patch or the flush.
  const std::string path = test_path("index_write_error.avi");
  ASSERT_EQ(recorder_start(path.c_str(), RECORD_FAST), 0);
  stop_requested = 0;
  for (int n = 0; n < 2100 && !stop_requested; n++) recorder_frame();
  ASSERT_EQ(recorder_status(), 0);
  struct sigaction ignore = {}, saved = {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &saved);
  rlimit old_limit;
  getrlimit(RLIMIT_FSIZE, &old_limit);
  rlimit limit = old_limit;
  limit.rlim_cur = recorder.file_pos;  // nothing beyond the frames fits
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  recorder_stop();
  setrlimit(RLIMIT_FSIZE, &old_limit);
  sigaction(SIGXFSZ, &saved, nullptr);
  stop_requested = 0;
  EXPECT_EQ(recorder_status(), 3);
  EXPECT_EQ(recorder_frame_count(), 2100u);
}

namespace {

// The recorder's file behind a stream that fails on demand: the next seek once armed, or the
// close (after the real file is closed whole). Everything else reaches the real file.
struct FaultyFile {
  std::FILE* real = nullptr;
  bool fail_next_seek = false;
  bool fail_close = false;
};

ssize_t faulty_write(void* cookie, const char* bytes, size_t n) {
  return static_cast<ssize_t>(std::fwrite(bytes, 1, n, static_cast<FaultyFile*>(cookie)->real));
}

int faulty_seek(void* cookie, off64_t* pos, int whence) {
  FaultyFile& f = *static_cast<FaultyFile*>(cookie);
  if (f.fail_next_seek) {
    f.fail_next_seek = false;
    errno = EIO;
    return -1;
  }
  if (fseeko(f.real, *pos, whence) != 0) return -1;
  *pos = ftello(f.real);
  return 0;
}

int faulty_close(void* cookie) {
  FaultyFile& f = *static_cast<FaultyFile*>(cookie);
  const int closed = std::fclose(f.real);
  if (f.fail_close) {
    errno = EIO;
    return -1;
  }
  return closed;
}

// Starts a recording whose file goes through faults and records n frames of a changing picture.
void start_faulty_recording(const std::string& path, FaultyFile* faults, int n) {
  ASSERT_EQ(recorder_start(path.c_str(), RECORD_FAST), 0);
  faults->real = recorder.file;
  recorder.file = fopencookie(faults, "w", {nullptr, faulty_write, faulty_seek, faulty_close});
  ASSERT_NE(recorder.file, nullptr);
  std::setvbuf(recorder.file, nullptr, _IONBF, 0);
  stop_requested = 0;
  for (int k = 0; k < n; k++) {
    draw_test_picture(static_cast<uint32_t>(k));
    recorder_capture();
    recorder_frame();
  }
  ASSERT_EQ(stop_requested.load(), 0);
  ASSERT_EQ(recorder_status(), 0);
}

}  // namespace

TEST_F(AviFailure, OnlyAHeaderPatchFailingKeepsTheWholeIndex) {
  // The header is in the file since the start; the index is still in the buffer when the first
  // patch, the "movi" size, seeks back and fails. The index then reaches the file whole, and
  // the patches are tried once more.
  const std::string path = test_path("patch_error.avi");
  FaultyFile faults;
  start_faulty_recording(path, &faults, 30);
  faults.fail_next_seek = true;
  recorder_stop();
  EXPECT_FALSE(faults.fail_next_seek) << "no seek was tried";
  EXPECT_EQ(recorder_status(), 3);
  EXPECT_EQ(recorder_frame_count(), 30u);
  const Bytes f = read_file(path);
  ASSERT_GT(f.size(), 326u + 8u + 16u * 60u);
  const size_t index_at = f.size() - 8 - 16 * 60;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&f[index_at]), 4), "idx1");
  EXPECT_EQ(le32(f, index_at + 4), 16u * 60u);
  EXPECT_EQ(le32(f, 318), index_at - 322);
  EXPECT_EQ(le32(f, 4), f.size() - 8);
  EXPECT_EQ(le32(f, 44), 0x110u) << "the index flag stays with a whole index";
  EXPECT_EQ(le32(f, 48), 30u);
  EXPECT_EQ(le32(f, 140), 30u);
  EXPECT_EQ(le32(f, 264), 30u * 315u);
  EXPECT_EQ(movi_chunks(f).size(), 60u);
  std::string warnings;
  EXPECT_EQ(ffmpeg_frame_hashes(path, &warnings).size(), 30u);
  EXPECT_EQ(warnings, "");
}

TEST_F(AviFailure, AFailedCloseIsStatusThree) {
  // Where the system reports a write error only at the close (a network or a full file system
  // with delayed allocation), the recording is not reported done.
  const std::string path = test_path("close_error.avi");
  FaultyFile faults;
  start_faulty_recording(path, &faults, 3);
  faults.fail_close = true;
  recorder_stop();
  EXPECT_EQ(recorder_status(), 3);
  EXPECT_EQ(recorder.file, nullptr);
  // Everything was written before the close: the file itself is whole.
  const Bytes f = read_file(path);
  ASSERT_GT(f.size(), 326u + 8u + 16u * 6u);
  EXPECT_EQ(le32(f, 4), f.size() - 8);
  EXPECT_EQ(le32(f, 48), 3u);
}
