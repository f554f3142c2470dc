#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/sequencer.h"
#include "platform/headless/headless.h"
#include "scenes/scene_lifecycle.h"
#include "scenes/scene_table.h"

namespace {

TEST(ScenePhase, ThousandthsWithinEachPhase) {
  const struct {
    int scene;
    uint32_t elapsed;
    int phase;
    uint32_t progress;
  } cases[] = {
      {1, 0, PHASE_FADE_IN, 0},       {1, 34, PHASE_FADE_IN, 971},  {1, 35, PHASE_BODY, 0},
      {1, 1798, PHASE_BODY, 999},     {1, 1799, PHASE_FADE_OUT, 0}, {1, 1854, PHASE_FADE_OUT, 982},
      {3, 0, PHASE_BODY, 0},          // no fade-in: the body starts at once
      {3, 1658, PHASE_BODY, 999},     {3, 1659, PHASE_FADE_OUT, 0},
      {18, 0, PHASE_BODY, 0},         // the cards never fade
      {19, 321, PHASE_BODY, 996},     // 321 x 1000 / 322
  };
  for (const auto& c : cases) {
    int phase = -1;
    uint32_t progress = 12345;
    scene_phase_at(scene_timing(c.scene), c.elapsed, &phase, &progress);
    EXPECT_EQ(phase, c.phase) << "scene " << c.scene << " elapsed " << c.elapsed;
    EXPECT_EQ(progress, c.progress) << "scene " << c.scene << " elapsed " << c.elapsed;
  }
}

TEST(ScenePhase, FadeFactor) {
  EXPECT_FLOAT_EQ(fade_factor(PHASE_FADE_IN, 0), 0.0f);
  EXPECT_FLOAT_EQ(fade_factor(PHASE_FADE_IN, 971), 971 / 1000.0f);
  EXPECT_FLOAT_EQ(fade_factor(PHASE_BODY, 500), 1.0f);
  EXPECT_FLOAT_EQ(fade_factor(PHASE_FADE_OUT, 0), 1.0f);
  EXPECT_FLOAT_EQ(fade_factor(PHASE_FADE_OUT, 982), 1.0f - 982 / 1000.0f);
  EXPECT_FLOAT_EQ(fade_factor(7, 300), 1.0f);
}

// The fraction is worked out in double and rounded to float once: 1.0f - 0.6f would land one
// step below 0.4f, and a component of 5 would then fade to 1 instead of 2.
TEST(ScenePhase, FadeFactorRoundedOnceToFloat) {
  const struct {
    int phase;
    uint32_t progress;
    float factor;
    int component, faded;
  } cases[] = {
      {PHASE_FADE_OUT, 600, 0.4f, 5, 2},   {PHASE_FADE_OUT, 340, 0.66f, 50, 33},
      {PHASE_FADE_OUT, 540, 0.46f, 50, 23}, {PHASE_FADE_IN, 400, 0.4f, 5, 2},
      {PHASE_FADE_IN, 971, 0.971f, 63, 61},
  };
  for (const auto& c : cases) {
    const float f = fade_factor(c.phase, c.progress);
    EXPECT_EQ(f, c.factor) << c.phase << " " << c.progress;
    EXPECT_EQ(static_cast<int>(double{f} * c.component), c.faded) << c.phase << " " << c.progress;
  }
}

// A scene that only writes down what the entry asks of it.
struct Probe {
  std::vector<std::string> events;
  std::vector<uint32_t> frames;  // elapsed of each drawn frame
  int finished = 0;
};
Probe probe;
SceneRun probe_run;
SceneTiming probe_timing = {20, 4, 4};

void probe_setup(void*) { probe.events.push_back("setup"); }
void probe_frame(void*, uint32_t elapsed, int, uint32_t) {
  probe.events.push_back("frame");
  probe.frames.push_back(elapsed);
}
void probe_teardown(void*) { probe.events.push_back("teardown"); }
constexpr SceneRoutines probe_routines = {probe_setup, probe_frame, probe_teardown};

void probe_entry() { scene_entry(probe_run, probe_timing, probe_routines, nullptr); }

// Played twice in a row: the completion routine makes the same scene current again.
void replay_same(int scene) {
  probe.finished++;
  probe.events.push_back("finished");
  scene_begin(scene);
}

class EntryRoutine : public ::testing::Test {
 protected:
  void SetUp() override {
    headless_use();
    clock_set_virtual(1);
    table[1] = probe_entry;
    sequencer_set_table(table);
    sequencer_set_completion(replay_same);
    probe = Probe();
    probe_run = SceneRun();
    probe_timing = {20, 4, 4};
    scene_begin(1);
  }
  void TearDown() override { clock_set_virtual(0); }
  // One main-loop pass after the clock has moved on by ticks.
  void step_after(int ticks) {
    for (int i = 0; i < ticks; i++) clock_advance_virtual();
    scene_step();
  }
  SceneEntry table[SCENE_COUNT] = {};
};

}  // namespace

TEST_F(EntryRoutine, FirstCallSetsUpAndDrawsNothing) {
  step_after(3);
  const uint32_t start = clock_now();
  EXPECT_EQ(probe.events, std::vector<std::string>{"setup"});
  EXPECT_EQ(scene_start_tick, start);  // the scene takes its own start
  step_after(0);
  step_after(1);
  EXPECT_TRUE(probe.frames.empty());  // less than two ticks since the setup
  step_after(1);
  EXPECT_EQ(probe.frames, std::vector<uint32_t>{2});
}

TEST_F(EntryRoutine, EverySecondTickAtMost) {
  step_after(0);
  for (int i = 0; i < 12; i++) step_after(1);
  EXPECT_EQ(probe.frames, (std::vector<uint32_t>{2, 4, 6, 8, 10, 12}));
}

TEST_F(EntryRoutine, LateLoopDrawsOneFrameAndRestartsThePacing) {
  step_after(0);
  step_after(2);  // frame at 2
  step_after(5);  // 5 ticks late: one frame at 7, not a burst
  step_after(0);
  step_after(1);  // 8: the slot now starts from 7
  step_after(1);  // 9
  EXPECT_EQ(probe.frames, (std::vector<uint32_t>{2, 7, 9}));
}

TEST_F(EntryRoutine, CallReachingTheLengthTearsDownAndDrawsNothing) {
  step_after(0);
  for (int i = 0; i < 19; i++) step_after(1);
  ASSERT_EQ(probe.frames.back(), 18u);
  const size_t drawn = probe.frames.size();
  step_after(1);  // elapsed 20 = T
  EXPECT_EQ(probe.frames.size(), drawn);
  ASSERT_GE(probe.events.size(), 2u);
  EXPECT_EQ(probe.events[probe.events.size() - 2], "teardown");
  EXPECT_EQ(probe.events.back(), "finished");
}

TEST_F(EntryRoutine, PlayedTwiceInARowSetsUpAfresh) {
  step_after(0);
  step_after(25);  // late past T: teardown and finish, no frame
  EXPECT_EQ(probe.events, (std::vector<std::string>{"setup", "teardown", "finished"}));
  step_after(1);  // the same scene again, from its first call
  step_after(1);
  step_after(1);
  EXPECT_EQ(probe.events, (std::vector<std::string>{"setup", "teardown", "finished", "setup",
                                                    "frame"}));
  EXPECT_EQ(probe.frames, std::vector<uint32_t>{2});
}

// Every number a playlist may name is a scene: the sequencer never meets an empty entry.
TEST(SceneTable, EveryEntryIsAScene) {
  for (int scene = 0; scene < SCENE_COUNT; scene++) EXPECT_NE(scene_table[scene], nullptr) << scene;
}
