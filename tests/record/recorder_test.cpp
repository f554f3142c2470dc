// The recording loop: limits, fade levels and gains, key frames, what each frame shows, the
// virtual clock and the pace.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

#include "audio/mixer.h"
#include "audio/output.h"
#include "core/clock.h"
#include "record/avi.h"
#include "record/workers.h"
#include "record/zmbv.h"
#include "tests/record/record_fixture.h"
#include "video/framebuffer.h"
#include "video/palette.h"

namespace {

// The colour of pixel 0 in the picture the last recorder_frame encoded.
uint32_t encoded_pixel0() {
  const uint8_t* p = recorder.picture_previous;
  return static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
}

void set_entry(uint8_t* palette, int entry, uint8_t r, uint8_t g, uint8_t b) {
  palette[3 * entry] = r;
  palette[3 * entry + 1] = g;
  palette[3 * entry + 2] = b;
}

// What one frame of a recording was made from.
struct FrameInput {
  Bytes pixels, palette;
};

// The chunks of a recording of these inputs with each frame converted and encoded whole (a key
// frame every 300), as the recorder's shortcuts must reproduce them.
std::vector<Chunk> chunks_encoded_whole(const std::vector<FrameInput>& inputs, uint32_t fade) {
  const uint32_t n = static_cast<uint32_t>(inputs.size());
  recorder_set_limits(n, fade);
  const std::string whole = own_test_path("_whole.avi");
  if (recorder_start(whole.c_str(), RECORD_FAST) != 0) return {};
  for (uint32_t t = 0; t < n; t++) {
    zmbv_convert_frame(inputs[t].pixels.data(), inputs[t].palette.data(), recorder_picture_level(t));
    zmbv_encode_frame(t % 300 == 0 ? 1 : 0);
    std::swap(recorder.picture_current, recorder.picture_previous);
  }
  recorder_stop();
  return movi_chunks(read_file(whole));
}

class Recording : public ::testing::Test {
 protected:
  void SetUp() override {
    recording_environment();
    recorder_set_limits(0, 0);
    stop_requested = 0;
  }
  void TearDown() override {
    recorder_stop();
    recorder_set_limits(0, 0);
    stop_requested = 0;
  }
};

// A sound device that never plays: what the recording copies to it stays queued.
uint8_t card_ring[32768];
const AudioOutput stalled_card = {
    [] { return 0; },
    [] { return 1; },
    [](unsigned) -> void* { return card_ring; },
    [](unsigned) {},
    [] {},
    [](void*, unsigned, unsigned, int) {},
    []() -> unsigned { return 0; },
    []() -> unsigned { return 0; },
    [] {},
    [] {},
    [] {},
    nullptr,
    nullptr,
    nullptr,
};

// A sound device whose play position the test sets, counting how often it is read.
unsigned card_position = 0;
unsigned position_reads = 0;
const AudioOutput positioned_card = {
    [] { return 0; },
    [] { return 1; },
    [](unsigned) -> void* { return card_ring; },
    [](unsigned) {},
    [] {},
    [](void*, unsigned, unsigned, int) {},
    []() -> unsigned {
      position_reads++;
      return card_position;
    },
    []() -> unsigned { return 0; },
    [] {},
    [] {},
    [] {},
    nullptr,
    nullptr,
    nullptr,
};

// Runs body; true when it returned by itself. A body still waiting after 20 seconds is let go
// by stop_requested, which every wait of the recorder obeys.
bool returns_by_itself(const std::function<void()>& body) {
  std::mutex mu;
  std::condition_variable cv;
  bool done = false, released = false;
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> lock(mu);
    if (!cv.wait_for(lock, std::chrono::seconds(20), [&] { return done; })) {
      released = true;
      stop_requested = 1;
    }
  });
  body();
  {
    std::lock_guard<std::mutex> lock(mu);
    done = true;
  }
  cv.notify_one();
  watchdog.join();
  return !released;
}

}  // namespace

TEST(RecorderLimits, AFadeLongerThanTheLimitBecomesTheWholeLimit) {
  struct Case {
    uint32_t time, fade, want_time, want_fade;
  };
  const Case cases[] = {
      {700, 210, 700, 210}, {140, 350, 140, 140}, {700, 0, 700, 0}, {140, 140, 140, 140}};
  for (const Case& c : cases) {
    recorder_set_limits(c.time, c.fade);
    EXPECT_EQ(recorder.time_limit, c.want_time);
    EXPECT_EQ(recorder.fade_frames, c.want_fade);
  }
  recorder_set_limits(0, 0);
}

TEST(RecorderLimits, PictureLevelsAndAudioGainsOfTheFade) {
  struct Level {
    uint32_t time, fade, frame, level;
  };
  const Level levels[] = {
      {700, 210, 0, 256},   {700, 210, 489, 256}, {700, 210, 490, 254}, {700, 210, 699, 0},
      {140, 350, 0, 254},   {140, 350, 139, 0},   {700, 0, 699, 256},   {0, 0, 699, 256},
  };
  for (const Level& c : levels) {
    SCOPED_TRACE(c.frame);
    recorder_set_limits(c.time, c.fade);
    EXPECT_EQ(recorder_picture_level(c.frame), c.level);
  }
  struct Gain {
    uint32_t time, fade, sample, gain;
  };
  const Gain gains[] = {
      {700, 210, 0, 0x10000},      {700, 210, 154350, 0x10000}, {700, 210, 154351, 65534},
      {700, 210, 187425, 32767},  {700, 210, 220499, 0},       {700, 210, 220500, 0},
      {700, 0, 220499, 0x10000},   {140, 350, 0, 0x10000},     {140, 350, 1, 65534},
      // A limit of 60 hours, whose end in samples does not fit 32 bits: wrapped, it would
      // silence everything from sample 467832704 (5.9 hours) on.
      {15120000, 210, 0, 0x10000}, {15120000, 210, 467832703, 0x10000},
      {15120000, 210, 467832705, 0x10000},
  };
  for (const Gain& c : gains) {
    SCOPED_TRACE(c.sample);
    recorder_set_limits(c.time, c.fade);
    EXPECT_EQ(recorder_audio_gain(c.sample), c.gain);
  }
  recorder_set_limits(0, 0);
}

// The fade scales a sample by half its gain and shifts it down 15 bits: negative products
// round toward minus infinity, and an exact multiple of 32768 stays exact.
TEST(RecorderLimits, FadedSamplesRoundDownAsTheShiftDoes) {
  struct Case {
    int16_t sample;
    uint32_t gain;
    int16_t faded;
  };
  const Case cases[] = {
      {-32768, 0x8000, -16384}, {-2, 0x8000, -1},      {-1, 0x8000, -1},     {-3, 0x8000, -2},
      {32767, 0x8000, 16383},   {1, 0x8000, 0},        {-32768, 0, 0},       {-1, 0, 0},
      {-32768, 0xFFFF, -32767}, {32767, 0xFFFF, 32766}, {-100, 0x4000, -25}, {-101, 0x4000, -26},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sample << " at " << c.gain);
    EXPECT_EQ(recorder_fade_sample(c.sample, c.gain), c.faded);
  }
}

TEST_F(Recording, KeyFramesEveryThreeHundredFrames) {
  ASSERT_EQ(recorder_start(test_path("key_frames.avi").c_str(), RECORD_FAST), 0);
  for (int i = 0; i < 601; i++) recorder_frame();
  ASSERT_EQ(recorder.index_count, 1202u);
  for (uint32_t frame = 0; frame < 601; frame++) {
    const uint32_t want = frame % 300 == 0 ? 0x10 : 0;
    EXPECT_EQ(recorder.index[2 * frame].flags, want) << frame;
    EXPECT_EQ(recorder.index[2 * frame + 1].flags, 0x10u) << frame;
  }
}

TEST_F(Recording, TheTimeLimitEndsTheRecordingAndFadesThePicture) {
  recorder_set_limits(140, 350);
  uint8_t white[768];
  std::memset(white, 63, sizeof white);
  palette_set(white);
  present_frame();  // before the start: the first snapshot is taken by recorder_start
  ASSERT_EQ(recorder_start(test_path("limit.avi").c_str(), RECORD_FAST), 0);
  std::vector<uint32_t> pixel;
  int passes = 0;
  while (!stop_requested && passes < 1000) {
    recorder_frame();
    passes++;
    if (recorder.active) pixel.push_back(encoded_pixel0() & 0xFF);  // freed after the last
  }
  EXPECT_EQ(passes, 140);
  EXPECT_EQ(recorder_frame_count(), 140u);
  EXPECT_EQ(recorder.active, 0u);
  EXPECT_EQ(recorder_status(), 0);
  ASSERT_EQ(pixel.size(), 139u);
  EXPECT_EQ(pixel[0], 255u * 254 >> 8);
  EXPECT_EQ(pixel[137], 2u);  // level 2 * 256 / 140 = 3
  const Bytes f = read_file("limit.avi");
  EXPECT_EQ(le32(f, 48), 140u);
  EXPECT_EQ(le32(f, 264), 140u * 315);
}

TEST_F(Recording, EachFrameShowsTheLastPresentationWithItsPalette) {
  uint8_t palette[768] = {};
  set_entry(palette, 1, 63, 0, 0);
  set_entry(palette, 2, 0, 0, 63);
  palette_set(palette);
  ASSERT_EQ(recorder_start(test_path("presentations.avi").c_str(), RECORD_FAST), 0);
  const uint32_t red = 0xFF0000, blue = 0x0000FF, green = 0x00FF00;

  // A pass that presents twice records the second picture.
  frame_pixels[0] = 2;
  present_frame();
  frame_pixels[0] = 1;
  present_frame();
  recorder_frame();
  EXPECT_EQ(encoded_pixel0(), red);

  // A palette change without a presentation shows from the following frame on.
  set_entry(palette, 1, 0, 63, 0);
  palette_set(palette);
  recorder_frame();
  EXPECT_EQ(encoded_pixel0(), red);
  recorder_frame();
  EXPECT_EQ(encoded_pixel0(), green);

  // A drawing that is not presented is not recorded; the previous snapshot is kept.
  frame_pixels[0] = 2;
  recorder_frame();
  EXPECT_EQ(encoded_pixel0(), green);
  present_frame();
  recorder_frame();
  EXPECT_EQ(encoded_pixel0(), blue);
}

TEST_F(Recording, TheVirtualClockMovesOneTickPerFrame) {
  ASSERT_EQ(recorder_start(test_path("virtual.avi").c_str(), RECORD_FAST), 0);
  const uint32_t start = clock_now();
  for (uint32_t n = 1; n <= 20; n++) {
    recorder_frame();
    EXPECT_EQ(clock_elapsed(start, clock_now()), n);
  }
  recorder_stop();
  // Off again: the scenes see the raw tick.
  EXPECT_EQ(clock_now(), clock_raw_tick());
}

TEST_F(Recording, WithoutFastFrameNWaitsForRawTickStartPlusN) {
  ASSERT_EQ(recorder_start(test_path("paced.avi").c_str(), 0), 0);
  const uint32_t start = recorder.start_tick;
  for (uint32_t n = 1; n <= 4; n++) {
    recorder_frame();
    EXPECT_GE(clock_elapsed(start, clock_raw_tick()), n);
  }
}

TEST_F(Recording, ThePaceWaitsOnlyWhenItMust) {
  // Each case sets the recording a million frames ahead of the real clock: only a pace that
  // should not wait for the raw tick returns.
  struct Case {
    const char* name;
    int flags;
    bool card;  // a device that plays the recording, its queue still short
    int stop;
  };
  const Case cases[] = {
      {"fast", RECORD_FAST, false, 0},
      {"fast with a card", RECORD_FAST, true, 0},
      {"escape", 0, false, 1},
      {"a card below 150 ms of queue", 0, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.card) {
      audio_use_output(&stalled_card);
      ASSERT_EQ(audio_start_recording(), 0);
      ASSERT_EQ(audio_card_live(), 1);
    }
    ASSERT_EQ(recorder_start(test_path("pace.avi").c_str(), c.flags), 0);
    recorder.frame_count += 1000000;
    stop_requested = c.stop;
    EXPECT_TRUE(returns_by_itself(recorder_pace));
    recorder.frame_count -= 1000000;
    stop_requested = 0;
    recorder_stop();
    if (c.card) {
      audio_stop();
      audio_use_output(nullptr);
    }
  }
}

TEST_F(Recording, ACardHoldingMoreThan150MsHoldsEachFrameThreeTicks) {
  audio_use_output(&stalled_card);
  ASSERT_EQ(audio_start_recording(), 0);
  ASSERT_EQ(recorder_start(test_path("card_pace.avi").c_str(), 0), 0);
  // Ten frames of 315 samples leave 3150 queued; from the eleventh on the queue is above 3307
  // and stays there, as this card plays nothing.
  for (int n = 1; n <= 14; n++) {
    const uint32_t before = clock_raw_tick();
    ASSERT_TRUE(returns_by_itself(recorder_frame));
    if (n >= 11) {
      EXPECT_GT(audio_queued_frames(), 3307u) << n;
      EXPECT_GE(clock_elapsed(before, clock_raw_tick()), 3u) << n;
    }
  }
  recorder_stop();
  audio_stop();
  audio_use_output(nullptr);
}

TEST_F(Recording, TheCardHoldsTheRecordingOnlyAbove3307QueuedFrames) {
  struct Case {
    uint32_t queued;
    bool waits;
  };
  const Case cases[] = {{3307, false}, {3308, true}, {0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.queued);
    card_position = 0;
    audio_use_output(&positioned_card);
    ASSERT_EQ(audio_start_recording(), 0);
    ASSERT_EQ(recorder_start(test_path("card_queue.avi").c_str(), 0), 0);
    // Eleven frames while the card stands still: 3465 frames written.
    for (int n = 0; n < 11; n++) ASSERT_TRUE(returns_by_itself(recorder_frame));
    card_position = 2 * (3465 - c.queued);
    ASSERT_EQ(audio_queued_frames(), c.queued);
    // A pace that does not wait reads the position once; one that waits polls it.
    position_reads = 0;
    ASSERT_TRUE(returns_by_itself(recorder_pace));
    EXPECT_EQ(position_reads > 1, c.waits) << position_reads << " readings";
    recorder_stop();
    audio_stop();
    audio_use_output(nullptr);
  }
}

TEST_F(Recording, ReusedRowsAndRepeatedFramesGiveTheChunksOfAFullEncode) {
  // The loop reuses the last picture where indices, palette and level are unchanged. A scene
  // that moves a few rows, stands still (around the key frame 300 too), swaps an index for one
  // of the same colour, changes the palette and fades must come out exactly as converting and
  // encoding every frame whole would have it.
  recorder_set_limits(330, 20);
  uint8_t palette[768] = {};
  for (int i = 0; i < 256; i++) set_entry(palette, i, static_cast<uint8_t>(i & 63), static_cast<uint8_t>(i / 4), 9);
  set_entry(palette, 6, 5, 1, 9);  // the colour of entry 5
  for (int y = 0; y < 200; y++) std::memset(frame_pixels + 320 * y, y, 320);
  palette_set(palette);
  present_frame();
  const std::string path = own_test_path(".avi");
  ASSERT_EQ(recorder_start(path.c_str(), RECORD_FAST), 0);
  std::vector<FrameInput> inputs;  // what each frame was made from
  FrameInput shown{Bytes(frame_pixels, frame_pixels + 64000), Bytes(palette, palette + 768)};
  for (uint32_t t = 0; t < 330 && !stop_requested; t++) {
    if (t % 5 != 4) {  // every fifth pass presents nothing
      if (t < 40) {
        std::memset(frame_pixels + 320 * (t + 20) + 100, 250, 16);  // a bar moving down
      } else if (t >= 60 && t < 100) {
        frame_pixels[320 * (t * 7 % 200) + t] = t % 2 == 0 ? 5 : 6;
      } else if (t >= 100 && t < 290 && t % 2 == 0) {
        for (uint32_t y = 50; y < 70; y++) frame_pixels[320 * y + t] = 251;  // moving right
      }
      if (t == 60 || t == 120) {
        set_entry(palette, 250, static_cast<uint8_t>(t / 2), 0, 63);
        palette_set(palette);
      }
      present_frame();
      shown = {Bytes(frame_pixels, frame_pixels + 64000), Bytes(palette, palette + 768)};
    }
    inputs.push_back(shown);
    recorder_frame();
  }
  ASSERT_EQ(inputs.size(), 330u);
  ASSERT_EQ(recorder_status(), 0);

  // The same inputs, each frame converted and encoded whole.
  const std::vector<Chunk> recorded = movi_chunks(read_file(path)),
                           expected = chunks_encoded_whole(inputs, 20);
  ASSERT_EQ(recorded.size(), 660u);
  ASSERT_EQ(expected.size(), 330u);
  for (uint32_t t = 0; t < 330; t++) {
    ASSERT_EQ(recorded[2 * t].code, "00dc");
    EXPECT_EQ(recorded[2 * t].payload, expected[t].payload) << "frame " << t;
  }
}

TEST_F(Recording, PaletteChangesInPassesThatPresentNothingGiveTheChunksOfAFullEncode) {
  // A pass that presents nothing records the picture encoded last; a palette change made after
  // such a frame (an entry on the screen, an entry not on it) and the closing fade must still
  // come out exactly as converting and encoding every frame whole would have it.
  recorder_set_limits(40, 6);
  uint8_t palette[768] = {};
  for (int i = 0; i < 256; i++) set_entry(palette, i, static_cast<uint8_t>(i & 63), 20, static_cast<uint8_t>(i / 4));
  for (int y = 0; y < 200; y++) std::memset(frame_pixels + 320 * y, y % 40, 320);
  palette_set(palette);
  present_frame();
  const std::string path = own_test_path(".avi");
  ASSERT_EQ(recorder_start(path.c_str(), RECORD_FAST), 0);
  std::vector<FrameInput> inputs;
  Bytes shown(frame_pixels, frame_pixels + 64000);
  Bytes at_end(palette, palette + 768);  // current when the last frame ended
  for (uint32_t t = 0; t < 40 && !stop_requested; t++) {
    Bytes used = at_end;
    if (t % 3 == 0) {
      frame_pixels[320 * t + t] = static_cast<uint8_t>(t);
      present_frame();
      shown.assign(frame_pixels, frame_pixels + 64000);
      used.assign(palette, palette + 768);
    }
    inputs.push_back({shown, used});
    recorder_frame();
    at_end.assign(palette, palette + 768);
    // Entry 7 is on the screen, entry 200 is not. Made in a pass that presents nothing, the
    // change is seen from the frame after that pass's.
    set_entry(palette, t % 2 ? 7 : 200, static_cast<uint8_t>(t), 0, 0);
    palette_set(palette);
  }
  ASSERT_EQ(inputs.size(), 40u);
  ASSERT_EQ(recorder_status(), 0);

  const std::vector<Chunk> recorded = movi_chunks(read_file(path)),
                           expected = chunks_encoded_whole(inputs, 6);
  ASSERT_EQ(recorded.size(), 80u);
  ASSERT_EQ(expected.size(), 40u);
  for (uint32_t t = 0; t < 40; t++) {
    EXPECT_EQ(recorded[2 * t].payload, expected[t].payload) << "frame " << t;
  }
}

namespace {

// A picture's finish as the word mosaic gives it to present_frame: every index moved on by the
// state's first byte. The large state does not fit what a frame takes along.
struct SmallFinish {
  uint8_t add;
};
struct LargeFinish {
  uint8_t add;
  uint8_t rest[9000];
};
SmallFinish small_finish;
LargeFinish large_finish;
void add_finish(const void* state, const uint8_t* in, uint8_t* out) {
  const uint8_t add = *static_cast<const uint8_t*>(state);
  for (uint32_t i = 0; i < 64000; i++) out[i] = static_cast<uint8_t>(in[i] + add);
}
enum FinishKind { NO_FINISH, SMALL_FINISH, LARGE_FINISH };

struct Recorded {
  Bytes file;
  RecordStatus status;
  uint32_t frames;
  int passes;
};

// 700 passes of the moving test picture (two key frames, passes that present nothing, a palette
// change in one of them), ended by the time limit, the size limit or the passes running out.
// still_from, when not 0, starts 50 passes that present nothing, with the colours changed in the
// 28th and the 46th (the next frame shows them): frames recorded again from the last one's
// indices, also where the slots came round to the last frame's own.
Recorded record_passes(const RecordWorkers* workers, uint32_t time_limit, uint32_t origin,
                       uint32_t still_from = 0, FinishKind finish = NO_FINISH) {
  recording_environment();
  // As on a host without a screen: a recording that hands frames over finishes them there.
  framebuffer_allow_deferred_finish(finish != NO_FINISH ? 1 : 0);
  recorder_use_workers(workers);
  recorder_set_limits(time_limit, time_limit != 0 ? 70 : 0);
  recorder_set_file_origin(origin);
  stop_requested = 0;
  const std::string path = own_test_path(workers != nullptr ? "_handed.avi" : "_direct.avi");
  Recorded r{};
  if (recorder_start(path.c_str(), RECORD_FAST) == 0) {
    for (uint32_t t = 0; t < 700 && !stop_requested; t++) {
      const bool still = still_from != 0 && t >= still_from && t < still_from + 50;
      if (still) {
        if (t == still_from + 27 || t == still_from + 45) {
          uint8_t palette[768];
          std::memcpy(palette, palette_current(), sizeof palette);
          palette[3 * 200] = static_cast<uint8_t>((t * 5) & 63);
          palette_set(palette);
        }
      } else if (t % 4 != 3) {
        draw_test_picture(t / 2);
        // Left for present_frame, which runs it unless the recorder takes it along.
        const uint8_t add = static_cast<uint8_t>(1 + t % 7);
        small_finish.add = large_finish.add = add;
        if (finish == SMALL_FINISH) present_set_finish(add_finish, &small_finish, sizeof small_finish);
        if (finish == LARGE_FINISH) present_set_finish(add_finish, &large_finish, sizeof large_finish);
        present_frame();
      } else if (t % 8 == 7) {
        uint8_t palette[768];
        std::memcpy(palette, palette_current(), sizeof palette);
        palette[3 * 200] = static_cast<uint8_t>(t & 63);
        palette_set(palette);
      }
      recorder_frame();
      r.passes++;
    }
    recorder_stop();
  }
  stop_requested = 0;
  framebuffer_allow_deferred_finish(0);
  recorder_use_workers(nullptr);
  recorder_set_file_origin(0);
  recorder_set_limits(0, 0);
  r.status = recorder_status();
  r.frames = recorder_frame_count();
  r.file = read_file(path);
  return r;
}

}  // namespace

TEST(RecorderHandOver, FramesHandedToWorkersGiveTheFileOfFramesCompressedAtOnce) {
  struct Case {
    const char* what;
    uint32_t time_limit;
    uint32_t origin;
    uint32_t still_from;
  };
  // The still stretch holds the key frame at 300; with two workers' 18 slots, the frames that
  // show its colour changes (318, 336) fall in the slot of the last frame compressed (300, 318).
  const Case cases[] = {
      {"the passes run out", 0, 0, 0},
      {"the time limit with its fade", 610, 0, 0},
      {"the size limit", 0, 1900000000u - 400000u, 0},
      {"a still stretch over a key frame, its colours changed twice", 0, 0, 290},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Recorded direct = record_passes(nullptr, c.time_limit, c.origin, c.still_from);
    const Recorded handed = record_passes(&deferring, c.time_limit, c.origin, c.still_from);
    EXPECT_TRUE(deferred.empty());
    ASSERT_GT(direct.file.size(), 326u);
    EXPECT_EQ(handed.status, direct.status);
    EXPECT_EQ(handed.frames, direct.frames);
    EXPECT_TRUE(handed.file == direct.file) << direct.frames << " frames";
    const Recorded sent = record_passes(&deferring_sends, c.time_limit, c.origin, c.still_from);
    EXPECT_TRUE(deferred.empty());
    EXPECT_EQ(sent.status, direct.status);
    EXPECT_EQ(sent.frames, direct.frames);
    EXPECT_TRUE(sent.file == direct.file) << "with the file's writes handed over";
    if (c.origin != 0) {
      EXPECT_EQ(direct.status, 4);
    }
    if (c.time_limit != 0) {
      EXPECT_EQ(direct.frames, c.time_limit);
    }
  }
}

// A picture's finish left to the hand-over runs in the frame's job; the next job takes the
// finished picture when it is ready and else makes its own. The file is the one of frames
// finished at present and compressed at once, whichever job runs first.
TEST(RecorderHandOver, FinishesMadeInTheJobsGiveTheFileOfFramesFinishedAtPresent) {
  struct Case {
    const char* what;
    const RecordWorkers* workers;
    FinishKind finish;
    uint32_t time_limit;
    uint32_t still_from;
  };
  const Case cases[] = {
      {"jobs in order", &deferring, SMALL_FINISH, 0, 0},
      {"newest job first", &newest_first, SMALL_FINISH, 0, 0},
      {"newest first, the time limit with its fade", &newest_first, SMALL_FINISH, 610, 0},
      {"a still stretch over a key frame", &deferring, SMALL_FINISH, 0, 290},
      {"newest first, a still stretch over a key frame", &newest_first, SMALL_FINISH, 0, 290},
      {"a state too large to take along, finished at the capture", &newest_first, LARGE_FINISH, 0, 290},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Recorded direct = record_passes(nullptr, c.time_limit, 0, c.still_from, c.finish);
    const Recorded plain = record_passes(nullptr, c.time_limit, 0, c.still_from, NO_FINISH);
    const Recorded handed = record_passes(c.workers, c.time_limit, 0, c.still_from, c.finish);
    EXPECT_TRUE(deferred.empty());
    ASSERT_GT(direct.file.size(), 326u);
    EXPECT_FALSE(direct.file == plain.file) << "the finish changed nothing";
    EXPECT_EQ(handed.status, direct.status);
    EXPECT_EQ(handed.frames, direct.frames);
    EXPECT_TRUE(handed.file == direct.file) << direct.frames << " frames";
  }
}
