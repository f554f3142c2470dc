// The live show's keys and its /TIME bound, through the program entry: a clock whose tick
// advances once per wait, keys pressed at given ticks, a sound device that plays 315 frames a
// tick unless paused, and scenes run by the real scene lifecycle, which note what they see.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "audio/mixer.h"
#include "audio/output.h"
#include "audio/samples.h"
#include "core/clock.h"
#include "core/sequencer.h"
#include "platform/headless/headless.h"
#include "platform/headless/headless_audio.h"
#include "program/program.h"
#include "scenes/scene_lifecycle.h"
#include "scenes/scene_table.h"
#include "tests/audio/wav_bytes.h"
#include "video/framebuffer.h"

namespace {

// CTest runs each test as a process of its own, side by side: every file is named after its test.
std::string test_file(const char* suffix) {
  const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
  return std::string(t->test_suite_name()) + "." + t->name() + "." + suffix;
}

// The clock: one tick per wait; the keys of the schedule are pressed as their tick begins.
uint32_t tick = 0;
std::map<uint32_t, int> schedule;
void nothing() {}
uint32_t raw() { return tick; }
void wait(uint32_t t, int) {
  if (tick != t) return;
  tick++;
  const auto k = schedule.find(tick);
  if (k != schedule.end()) show_key_press(k->second);
}
int not_synced() { return 0; }
TickHook hook = nullptr;
void set_hook(TickHook h) { hook = h; }
TickHook get_hook() { return hook; }
const ClockBackend test_clock = {nothing, nothing, raw,     wait,    not_synced, set_hook,
                                 get_hook, nothing, nothing, nothing, nothing};

// The device: it has played 315 frames for every tick it was not paused.
uint8_t ring[16384];
uint64_t played = 0;
uint32_t played_at_tick = 0;
bool device_paused = false;
std::vector<std::pair<uint32_t, int>> pauses;  // (tick, state) as the mixer asked
void advance() {
  if (!device_paused) played += uint64_t(tick - played_at_tick) * 315;
  played_at_tick = tick;
}
const AudioOutput test_device = {
    [] { return 0; },
    [] { return 1; },
    [](unsigned) -> void* { return ring; },
    [](unsigned) {},
    [] {},
    [](void*, unsigned, unsigned, int) {
      played = 0;
      played_at_tick = tick;
      device_paused = false;
    },
    []() -> unsigned {
      advance();
      return static_cast<unsigned>(played % 8192 * 2);
    },
    []() -> unsigned {
      advance();
      return static_cast<unsigned>(played / 2048);
    },
    [] {},
    [] {},
    [] {},
    nullptr,
    [](int on) {
      advance();
      device_paused = on != 0;
      pauses.emplace_back(tick, on);
    },
    nullptr,
};

// What the scenes saw.
struct Seen {
  int scene;
  uint32_t raw;      // the raw tick of the frame
  uint32_t elapsed;  // the scene's time, ticks
  int32_t music_ms;  // its sound's play position less the lead: the music heard
};
std::vector<Seen> frames;
std::vector<int> setups, teardowns;
std::string tone;
int tone_slot = -1;
// Keys the scenes press themselves, by frame (for a recording, which waits for no tick).
std::map<size_t, int> pressed_by_frame;

struct TestScene {
  int number;
};
TestScene scene_state[4] = {{0}, {1}, {2}, {3}};
SceneRun runs[4];
const SceneTiming timing = {140, 0, 0};

void setup(void* s) {
  const int n = static_cast<TestScene*>(s)->number;
  setups.push_back(n);
  stop_music();
  tone_slot = load_sample(tone.c_str());
}
void frame(void* s, uint32_t elapsed, int, uint32_t) {
  if (tone_slot >= 0 && !is_sample_playing(tone_slot)) play_sample(tone_slot, VOICE_KEEP, 256);
  const int32_t music = static_cast<int32_t>(sample_position_ms(tone_slot)) - audio_lead_ms();
  frames.push_back({static_cast<TestScene*>(s)->number, tick, elapsed, music});
  const auto k = pressed_by_frame.find(frames.size());
  if (k != pressed_by_frame.end()) show_key_press(k->second);
  framebuffer_clear(static_cast<int>(elapsed));
  present_frame();
}
void teardown(void* s) {
  teardowns.push_back(static_cast<TestScene*>(s)->number);
  if (tone_slot >= 0) release_sample(tone_slot);
  tone_slot = -1;
}
const SceneRoutines routines = {setup, frame, teardown};
void scene1() { scene_entry(runs[1], timing, routines, &scene_state[1]); }
void scene2() { scene_entry(runs[2], timing, routines, &scene_state[2]); }
void scene3() { scene_entry(runs[3], timing, routines, &scene_state[3]); }
const SceneEntry table[SCENE_COUNT] = {blank_scene, scene1, scene2, scene3};

// Ten seconds of a slow ramp, 22050 Hz mono.
void write_tone(const std::string& path) {
  std::vector<int16_t> ramp(220500);
  for (size_t i = 0; i < ramp.size(); i++) ramp[i] = static_cast<int16_t>(i % 4000 * 4);
  const std::vector<uint8_t> w = wav16(ramp, 22050);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(w.data()),
                                              static_cast<std::streamsize>(w.size()));
}

struct ShowRun {
  int code;
  std::string out;
  uint32_t end_tick;
  uint32_t end_now;
};

ShowRun run(std::vector<const char*> args, const std::string& playlist, const AudioOutput* device) {
  headless_use();
  clock_use_backend(&test_clock);
  audio_use_output(device);
  sequencer_set_table(table);
  tick = 0;
  frames.clear();
  setups.clear();
  teardowns.clear();
  pauses.clear();
  for (SceneRun& r : runs) r = SceneRun{};
  tone = test_file("wav");
  write_tone(tone);
  const std::string list = test_file("txt");
  std::ofstream(list) << playlist;
  args.insert(args.begin(), "demo");
  args.push_back("/PLAY");
  args.push_back(list.c_str());
  stop_requested = 0;
  testing::internal::CaptureStdout();
  const int code = program_main(static_cast<int>(args.size()), args.data());
  ShowRun r{code, testing::internal::GetCapturedStdout(), tick, clock_now()};
  stop_requested = 0;
  std::remove(tone.c_str());
  std::remove(list.c_str());
  schedule.clear();
  pressed_by_frame.clear();
  return r;
}

}  // namespace

// /TIME 3 live: the show stops after 210 ticks of its own time; a pause of 100 ticks holds the
// scene's time, the device and the music heard, and after it all three go on in step.
TEST(LiveControls, TimeBoundsALiveRunAndAPauseHoldsPictureAndSoundTogether) {
  schedule = {{50, SHOW_KEY_PAUSE}, {150, SHOW_KEY_PAUSE}};
  const ShowRun r = run({"/TIME", "3"}, "1\n", &test_device);
  ASSERT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "Trous de son (sous-alimentations) : 0\n");
  // 210 ticks of the show plus the 100 paused, from the first scene's start at tick 0.
  EXPECT_EQ(r.end_tick, 310u);
  EXPECT_EQ(r.end_now, 210u);
  EXPECT_EQ(pauses, (std::vector<std::pair<uint32_t, int>>{{50, 1}, {150, 0}}));
  ASSERT_FALSE(frames.empty());
  // No frame is drawn while paused; the scene's time goes on from where it stood, every second
  // tick as before; and the music heard keeps its distance from the scene's time.
  const int32_t offset = frames[0].music_ms - static_cast<int32_t>(frames[0].elapsed * 1000 / 70);
  for (size_t i = 0; i < frames.size(); i++) {
    SCOPED_TRACE("frame at tick " + std::to_string(frames[i].raw));
    EXPECT_TRUE(frames[i].raw <= 50 || frames[i].raw > 150);
    if (i > 0 && frames[i].scene == frames[i - 1].scene &&
        frames[i].elapsed > frames[i - 1].elapsed) {
      EXPECT_EQ(frames[i].elapsed - frames[i - 1].elapsed, 2u);
    }
    const int32_t scene_ms = static_cast<int32_t>(frames[i].elapsed * 1000 / 70);
    EXPECT_NEAR(frames[i].music_ms - scene_ms, offset, 30);
  }
  // The scene of 140 ticks ran twice: from 0 to 140 of the show's time (tick 240), then again.
  EXPECT_EQ(setups, (std::vector<int>{1, 1}));
  EXPECT_EQ(teardowns, (std::vector<int>{1}));
}

// Right and Left: the next and the previous scene at once, past the pause, round at the ends;
// each scene left is torn down. A move while paused plays the new scene at once.
TEST(LiveControls, RightAndLeftChangeSceneAndPlay) {
  schedule = {{20, SHOW_KEY_NEXT},     {40, SHOW_KEY_NEXT},     {60, SHOW_KEY_PREVIOUS},
              {80, SHOW_KEY_PREVIOUS}, {100, SHOW_KEY_PREVIOUS}, {110, SHOW_KEY_PAUSE},
              {130, SHOW_KEY_NEXT}};
  const ShowRun r = run({"/TIME", "3"}, "1\n0\n2\n3\n", &test_device);
  ASSERT_EQ(r.code, 0);
  // 1, Right: 2 (past the pause); Right: 3; Left: 2; Left: 1; Left: round to 3; paused;
  // Right: round to 1, playing.
  EXPECT_EQ(setups, (std::vector<int>{1, 2, 3, 2, 1, 3, 1}));
  EXPECT_EQ(teardowns, (std::vector<int>{1, 2, 3, 2, 1, 3}));
  EXPECT_EQ(pauses, (std::vector<std::pair<uint32_t, int>>{{110, 1}, {130, 0}}));
  // Each change comes at the pass of its key; the 20 paused ticks do not count.
  std::vector<uint32_t> changes;
  for (size_t i = 1; i < frames.size(); i++) {
    if (frames[i].scene != frames[i - 1].scene) changes.push_back(frames[i].raw);
  }
  ASSERT_EQ(changes.size(), 6u);
  const uint32_t keys[] = {20, 40, 60, 80, 100, 130};
  for (size_t i = 0; i < changes.size(); i++) {
    EXPECT_GE(changes[i], keys[i]);
    EXPECT_LE(changes[i], keys[i] + 3) << "a scene is set up on one pass and drawn after";
  }
  EXPECT_EQ(r.end_tick, 230u);
}

// While recording the keys do nothing: the file is the same bytes with or without them.
TEST(LiveControls, KeysDoNothingWhileRecording) {
  const std::string plain = test_file("plain.avi"), keyed = test_file("keyed.avi");
  const ShowRun a = run({"/REC", plain.c_str(), "/FAST", "/TIME", "3"}, "1\n2\n",
                    headless_audio_output());
  pressed_by_frame = {{3, SHOW_KEY_PAUSE}, {10, SHOW_KEY_NEXT}, {20, SHOW_KEY_PREVIOUS},
                      {30, SHOW_KEY_PAUSE}};
  const ShowRun b = run({"/REC", keyed.c_str(), "/FAST", "/TIME", "3"}, "1\n2\n",
                    headless_audio_output());
  ASSERT_EQ(a.code, 0) << a.out;
  ASSERT_EQ(b.code, 0) << b.out;
  EXPECT_NE(b.out.find("210 images, 3,00 s"), std::string::npos) << b.out;
  EXPECT_EQ(setups, (std::vector<int>{1, 2}));
  const auto bytes = [](const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  };
  const std::string fa = bytes(plain), fb = bytes(keyed);
  EXPECT_GT(fa.size(), 10000u);
  EXPECT_TRUE(fa == fb) << "the keys changed the recording";
  EXPECT_EQ(clock_paused(), 0);
  std::remove(plain.c_str());
  std::remove(keyed.c_str());
}
