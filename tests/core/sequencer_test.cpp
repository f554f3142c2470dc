#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/sequencer.h"
#include "platform/headless/headless.h"
#include "program/program.h"

namespace {

// CTest runs each test as a process of its own, side by side: every file is named after its test.
std::string test_file(const char* suffix) {
  // Null unless a test is running, so file names can be made only from inside a test.
  const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
  return std::string(t->test_suite_name()) + "." + t->name() + "." + suffix;
}

std::string write_file(const std::string& name, const std::string& text) {
  // Binary mode, so that the carriage returns and Ctrl-Z bytes of the cases reach the file
  // unchanged.
  std::FILE* f = std::fopen(name.c_str(), "wb");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  return name;
}

std::vector<int> entries() {
  std::vector<int> v;
  for (int i = 0; i < PLAYLIST_MAX + 1; i++) v.push_back(playlist_entry(i));
  while (!v.empty() && v.back() == 0) v.pop_back();
  return v;
}

}  // namespace

TEST(Playlist, LinesAsTheyRead) {
  const struct {
    const char* name;
    std::string text;
    int count;
    int ignored;
    std::vector<int> stored;
  } cases[] = {
      {"valid and invalid", "3\n20\n3\n", 2, 1, {3, 3}},
      {"digits anywhere", "12\nscene 12\n-12\n1 2\n12 # douze\n", 5, 0, {12, 12, 12, 12, 12}},
      {"78 is no scene", "7 8\n", 0, 1, {}},
      {"comments and blanks", "   # 5\n\t\n\n#\n\r\n", 0, 0, {}},
      {"a letter", "x\n", 0, 1, {}},
      {"digits after # do not count", "1#9\n", 1, 0, {1}},
      {"scanning stops above 999", "12345\n", 0, 1, {}},
      {"carriage returns pass", "4\r\n5\r\n", 2, 0, {4, 5}},
      {"no final line feed", "6", 1, 0, {6}},
      {"limit is 20", "19\n20\n0\n", 2, 1, {19}},
      // A line is judged on its first 127 characters; a longer one is never read in pieces.
      {"a long comment's tail is no line",
       "# " + std::string(130, 'x') + " scene 7 is my favourite\n", 0, 0, {}},
      {"a long comment, then a scene", "#" + std::string(300, 'x') + "\n5\n", 1, 0, {5}},
      {"200-character line is one ignored line",
       std::string(149, 'a') + "4" + std::string(50, 'b') + "\n", 0, 1, {}},
      {"127 characters are read whole", std::string(126, ' ') + "5\n", 1, 0, {5}},
      {"127 characters and CR LF", std::string(126, '-') + "5\r\n", 1, 0, {5}},
      {"128 characters are too many", std::string(127, ' ') + "5\n", 0, 1, {}},
      {"a long blank line", std::string(300, ' ') + "\n6\n", 1, 0, {6}},
      {"a comment after a long indent", std::string(200, '\t') + "# 7\n", 0, 0, {}},
      {"a scene after a long indent", std::string(200, ' ') + "7\n", 0, 1, {}},
      {"long lines count once each",
       std::string(500, '9') + "\n3\n" + std::string(1000, 'x'), 1, 2, {3}},
      {"Ctrl-Z inside a long comment", "#" + std::string(200, 'x') + "\x1a\n5\n", 0, 0, {}},
      {"a 0 byte ends what is seen of a line", std::string("5\0" "99\n\0" "7\n", 7), 1, 0, {5}},
      // A Ctrl-Z ends the text, as DOS text mode reads it.
      {"Ctrl-Z before further lines", "3\n4\x1a\n5\nx\n", 2, 0, {3, 4}},
      {"Ctrl-Z inside a line", "7\x1a" "8\n9\n", 1, 0, {7}},
      {"Ctrl-Z alone", "\x1a" "2\n", 0, 0, {}},
  };
  for (const auto& c : cases) {
    const std::string file = write_file(test_file("txt"), c.text);
    EXPECT_EQ(playlist_load(file.c_str(), 20), c.count) << c.name;
    EXPECT_EQ(playlist_ignored_lines(), c.ignored) << c.name;
    if (!c.stored.empty()) {
      EXPECT_EQ(entries(), c.stored) << c.name;
    }
  }
}

TEST(Playlist, ATenMegabyteLineIsOneIgnoredLine) {
  const std::string file = write_file(test_file("txt"), std::string(10 << 20, 'x') + "\n5\n");
  EXPECT_EQ(playlist_load(file.c_str(), 20), 1);
  EXPECT_EQ(playlist_ignored_lines(), 1);
  EXPECT_EQ(playlist_entry(0), 5);
}

TEST(Playlist, StopsAtTheTwoHundredFiftySeventhValidLine) {
  std::string text;
  for (int i = 0; i < 600; i++) text += (i % 2 ? "x\n" : "7\n");
  // The 257th valid line is line 513; the 256 ignored lines before it count, those after not.
  const std::string file = write_file(test_file("txt"), text);
  EXPECT_EQ(playlist_load(file.c_str(), 20), 256);
  EXPECT_EQ(playlist_ignored_lines(), 256);
  EXPECT_EQ(playlist_entry(255), 7);
  EXPECT_EQ(playlist_entry(256), 0);
  EXPECT_EQ(playlist_entry(-1), 0);
  EXPECT_EQ(playlist_cut(), 1);

  // 256 valid lines and ignored ones after them are no cut.
  std::string full;
  for (int i = 0; i < PLAYLIST_MAX; i++) full += "7\n";
  const std::string exact = write_file(test_file("txt"), full + "x\n");
  EXPECT_EQ(playlist_load(exact.c_str(), 20), 256);
  EXPECT_EQ(playlist_ignored_lines(), 1);
  EXPECT_EQ(playlist_cut(), 0);
}

TEST(Playlist, MissingFileResetsCounts) {
  const std::string file = write_file(test_file("txt"), "x\n");
  playlist_load(file.c_str(), 20);
  EXPECT_EQ(playlist_file_missing(), 0);
  EXPECT_EQ(playlist_load("does-not-exist.txt", 20), 0);
  EXPECT_EQ(playlist_ignored_lines(), 0);
  EXPECT_EQ(playlist_file_missing(), 1);
  // An empty file is there: the default order plays, and nothing is missing.
  const std::string empty = write_file(test_file("txt"), "");
  EXPECT_EQ(playlist_load(empty.c_str(), 20), 0);
  EXPECT_EQ(playlist_file_missing(), 0);
}

TEST(Playlist, AListGivenAsText) {
  std::string many;
  for (int i = 0; i < 300; i++) many += "7,";
  const struct {
    std::string text;
    int is_list;
    int count;
    int ignored;
    std::vector<int> stored;
    int cut;
  } cases[] = {
      {"1,5,9", 1, 3, 0, {1, 5, 9}, 0},
      {"5", 1, 1, 0, {5}, 0},
      {"0", 1, 1, 0, {}, 0},
      {"19,20,3", 1, 2, 1, {19, 3}, 0},  // 20 is no scene, as in a file
      {"1,,3,", 1, 2, 0, {1, 3}, 0},     // empty items are blank lines
      {"0005", 1, 1, 0, {5}, 0},
      {many, 1, 256, 0, {}, 1},
      {"", 0, 0, 0, {}, 0},
      {",", 0, 0, 0, {}, 0},
      {"1, 5", 0, 0, 0, {}, 0},
      {"-1", 0, 0, 0, {}, 0},
      {"list.txt", 0, 0, 0, {}, 0},
      {"1;5", 0, 0, 0, {}, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(playlist_is_list(c.text.c_str()), c.is_list) << c.text;
    if (!c.is_list) continue;
    EXPECT_EQ(playlist_load_list(c.text.c_str(), 20), c.count) << c.text;
    EXPECT_EQ(playlist_ignored_lines(), c.ignored) << c.text;
    EXPECT_EQ(playlist_cut(), c.cut) << c.text;
    EXPECT_EQ(playlist_file_missing(), 0) << c.text;
    if (!c.stored.empty()) {
      EXPECT_EQ(entries(), c.stored) << c.text;
    }
  }
}

namespace {

std::vector<int> played;
int finish_every_call_scene(int n) {
  played.push_back(n);
  scene_finished();
  return 0;
}
void s3() { finish_every_call_scene(3); }
void s5() { finish_every_call_scene(5); }
void s0() { finish_every_call_scene(0); }
const SceneEntry test_table[SCENE_COUNT] = {s0, nullptr, nullptr, s3, nullptr, s5};

void start(const std::string& playlist, int is_recording, int is_limited) {
  headless_use();
  sequencer_set_table(test_table);
  sequencer_set_completion(on_scene_finished);
  recording = is_recording;
  time_limited = is_limited;
  stop_requested = 0;
  const std::string file = write_file(test_file("txt"), playlist);
  // A text without a valid line gives 0, which marks the playlist as absent and leaves the
  // built-in order in use.
  playlist_set_present(playlist_load(file.c_str(), scene_table_size()) > 0);
  played.clear();
  sequence_goto(0);
}

}  // namespace

TEST(Sequencer, BuiltInOrder) {
  start("", 0, 0);
  EXPECT_EQ(sequence_length(), 24);
  EXPECT_EQ(default_order_entry(12), 0);
  EXPECT_EQ(default_order_entry(15), 12);
  EXPECT_EQ(default_order_entry(23), 0);
  EXPECT_EQ(current_scene, 0);
}

TEST(Sequencer, EndOfSequenceByMode) {
  // Live: the single scene 5 plays again and again.
  start("5\n", 0, 0);
  for (int i = 0; i < 3; i++) scene_step();
  EXPECT_EQ(played, (std::vector<int>{5, 5, 5}));
  EXPECT_EQ(stop_requested.load(), 0);

  // Recording without a time limit: once, then stop, the scene staying current.
  start("5\n", 1, 0);
  scene_step();
  EXPECT_EQ(stop_requested.load(), 1);
  EXPECT_EQ(current_scene, 5);
  EXPECT_EQ(sequence_position, 0);

  // Recording with a time limit: the sequence starts again.
  start("3\n5\n", 1, 1);
  // Four steps over two entries: the second pair shows the return to the start.
  for (int i = 0; i < 4; i++) scene_step();
  EXPECT_EQ(played, (std::vector<int>{3, 5, 3, 5}));
  EXPECT_EQ(stop_requested.load(), 0);
  stop_requested = 0;
}

TEST(Sequencer, SceneBeginTakesTheVirtualClock) {
  start("3\n", 0, 0);
  clock_set_virtual(1);
  // Moves the virtual tick five past the real tick it was switched on at, to tell the two clocks
  // apart.
  for (int i = 0; i < 5; i++) clock_advance_virtual();
  const uint32_t v = clock_now();
  scene_begin(3);
  EXPECT_EQ(scene_start_tick, v);
  clock_set_virtual(0);
}

TEST(Sequencer, EmptyEntriesAndNumbersOutsideTheTableDoNothing) {
  start("1\n3\n", 0, 0);  // scene 1 has no entry in this table
  scene_step();
  // With no function to report its end, scene 1 stays current, and the test moves on by hand.
  EXPECT_EQ(current_scene, 1);
  sequence_goto(1);
  scene_step();
  EXPECT_EQ(played, (std::vector<int>{3}));

  scene_begin(-1);
  scene_step();
  scene_begin(20);
  scene_step();
  EXPECT_EQ(played.size(), 1u);
}

// Right and Left: the neighbouring position, round from the end to the start and back, past
// the one-second pauses unless the sequence holds nothing else.
TEST(Sequencer, NextAndPreviousPositions) {
  const struct {
    const char* name;
    std::string playlist;  // empty: the built-in order
    int from;
    int next;
    int previous;
  } cases[] = {
      {"built-in: from the opening pause to scene 1", "", 0, 1, 22},
      {"built-in: scene 1; before it only pauses, from the end", "", 1, 2, 22},
      {"built-in: scene 11 to scene 12 past three pauses", "", 11, 15, 10},
      {"built-in: scene 12 back to scene 11", "", 15, 16, 11},
      {"built-in: the date card round to scene 1", "", 22, 1, 21},
      {"built-in: the closing pause", "", 23, 1, 22},
      {"playlist: the last round to the first", "3\n5\n7\n", 2, 0, 1},
      {"playlist: the first round to the last", "3\n5\n7\n", 0, 1, 2},
      {"playlist: one scene is its own neighbour", "5\n", 0, 0, 0},
      {"playlist: one scene among pauses", "0\n5\n0\n", 1, 1, 1},
      {"playlist: only pauses, the plain neighbour", "0\n0\n0\n", 1, 2, 0},
      {"playlist: a position outside counts as the first", "3\n5\n7\n", 9, 1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start(c.playlist, 0, 0);
    EXPECT_EQ(sequence_neighbour(c.from, 1), c.next);
    EXPECT_EQ(sequence_neighbour(c.from, -1), c.previous);
  }
}

// A request goes to the position asked for when the scene finishes, instead of the completion
// routine's choice, once; sequence_goto and an invalid position clear it.
TEST(Sequencer, RequestedPositionWhenTheSceneFinishes) {
  start("3\n5\n0\n3\n", 0, 0);
  EXPECT_EQ(scene_end_requested(), 0);
  sequence_request(3);
  EXPECT_EQ(scene_end_requested(), 1);
  EXPECT_EQ(sequence_requested(), 3);
  scene_step();  // scene 3 finishes: position 3, not 1
  EXPECT_EQ(sequence_position, 3);
  EXPECT_EQ(scene_end_requested(), 0);
  scene_step();  // and on from there as usual: round to position 0
  EXPECT_EQ(sequence_position, 0);
  sequence_request(4);  // past the end
  EXPECT_EQ(scene_end_requested(), 0);
  sequence_request(2);
  sequence_goto(1);
  EXPECT_EQ(scene_end_requested(), 0);
}
