// The name card (scene 18) and the date card (scene 19): the date text, the envelope, the
// name's layout and colours, the cards played whole through their table entries on the
// virtual clock, and both recorded by the real program and decoded by ffmpeg.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/sequencer.h"
#include "platform/headless/headless.h"
#include "scenes/cards.h"
#include "scenes/scene_table.h"
#include "tests/platform/run_demo.h"
#include "video/framebuffer.h"
#include "video/glyphs.h"

namespace {

// ---- date text ----

TEST(DateText, DayMonthYearHoursMinutes) {
  const struct {
    const char* date;
    const char* time;
    const char* text;
  } cases[] = {
      {"Nov  6 2026", "21:05:33", "06/11/2026 - 21:05"},  // the day padded with a space
      {"Jan 31 1999", "00:00:59", "31/01/1999 - 00:00"},
      {"Dec 25 2030", "23:59:00", "25/12/2030 - 23:59"},
      {"Xyz  1 2026", "12:34:56", "01/13/2026 - 12:34"},  // an unknown month is 13
      {"nov  6 2026", "08:07:06", "06/13/2026 - 08:07"},  // the names are matched exactly
  };
  for (const auto& c : cases) {
    char text[DATE_TEXT_BYTES];
    std::memset(text, 'x', sizeof text);
    date_text_format(c.date, c.time, text);
    EXPECT_STREQ(text, c.text) << c.date << " " << c.time;
  }
}

TEST(DateText, MonthTable) {
  const char* const names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int m = 0; m < 12; m++) {
    const std::string date = std::string(names[m]) + " 10 2026";
    EXPECT_EQ(date_month(date.c_str()), m + 1) << names[m];
  }
  for (const char* date : {"JUN 10 2026", "Ju", "", "anJ 10 2026"}) {
    EXPECT_EQ(date_month(date), 13) << "'" << date << "'";
  }
}

// The build wrote its own date and time, in the compilers' __DATE__ and __TIME__ forms.
TEST(DateText, BuildStampInTheBuildsForm) {
  ASSERT_EQ(std::strlen(build_date), 11u);
  ASSERT_EQ(std::strlen(build_time), 8u);
  EXPECT_NE(date_month(build_date), 13) << build_date;
  const int day = (build_date[4] == ' ' ? 0 : build_date[4] - '0') * 10 + build_date[5] - '0';
  EXPECT_GE(day, 1);
  EXPECT_LE(day, 31);
  EXPECT_NE(build_date[4], '0');  // padded with a space, not a zero
  EXPECT_EQ(build_date[3], ' ');
  EXPECT_EQ(build_date[6], ' ');
  EXPECT_GE(std::atoi(build_date + 7), 2026);
  EXPECT_EQ(build_time[2], ':');
  EXPECT_EQ(build_time[5], ':');
  EXPECT_LT(std::atoi(build_time), 24);
  EXPECT_LT(std::atoi(build_time + 3), 60);
}

// The build's generator, run as the build runs it, at a build time of 6 November 2026.
TEST(DateText, GeneratorPadsTheDayWithASpace) {
  const std::string dir = fresh_dir("cards-stamp");
  const std::string out = dir + "/stamp.cpp";
  const std::string cmd = std::string("TZ=UTC SOURCE_DATE_EPOCH=1793999133 '") + DEMO_CMAKE +
                          "' -DOUT='" + out + "' -P '" + DEMO_SOURCE_DIR +
                          "/scenes/build_stamp.cmake'";
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  std::ifstream in(out);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("build_date[] = \"Nov  6 2026\";"), std::string::npos) << text;
  EXPECT_NE(text.find("build_time[] = \"21:05:33\";"), std::string::npos) << text;
}

// --version gives the date card's date and time and where the build took them from: the
// program and this test link the same stamp.
TEST(DateText, VersionLineShowsTheCardsDate) {
  char text[DATE_TEXT_BYTES];
  date_text_format(build_date, build_time, text);
  const std::string source = build_source;
  EXPECT_TRUE(source == "SOURCE_DATE_EPOCH" || source == "date de configuration" ||
              source.rfind("date du commit ", 0) == 0)
      << source;
  const DemoRun run = run_demo({"--version"}, fresh_dir("cards-version"), {}, -1);
  EXPECT_EQ(run.exit_code, 0);
  const std::string tail = std::string(" (compile le ") + text + " : " + source + ")\n";
  ASSERT_GE(run.out.size(), tail.size()) << run.out;
  EXPECT_EQ(run.out.substr(0, 5), "demo ") << run.out;
  EXPECT_EQ(run.out.substr(run.out.size() - tail.size()), tail) << run.out;
}

// ---- envelope ----

TEST(CardEnvelope, UpDownAndDark) {
  const struct {
    uint32_t ms, envelope;
  } cases[] = {
      {0, 0},      {150, 128},  {299, 255},  {300, 256},  {2000, 256}, {4000, 256}, {4200, 256},
      {4299, 256},
      {4300, 256}, {4450, 128}, {4599, 0},   {4600, 0},   {4601, 0},   {100000, 0},
      {4585, 12},  // the last drawn frame, elapsed 321
  };
  for (const auto& c : cases) EXPECT_EQ(card_envelope(c.ms), c.envelope) << c.ms << " ms";
}

// ---- shared fixture: the headless screen on the virtual clock ----

int finished_scene = -1;
void note_finished(int scene) { finished_scene = scene; }

class Cards : public ::testing::Test {
 protected:
  void SetUp() override {
    headless_use();
    if (frame_pixels == nullptr) {
      ASSERT_EQ(framebuffer_create(), 1);
    }
    clock_set_virtual(1);
    sequencer_set_table(scene_table);
    sequencer_set_completion(note_finished);
    finished_scene = -1;
  }
  void TearDown() override {
    clock_set_virtual(0);
    name_card_set_allocator(nullptr);
  }
};

std::vector<uint8_t> screen() {
  const uint8_t* s = headless_screen();
  return std::vector<uint8_t>(s, s + SCREEN_BYTES);
}

// The glyph of code in set as 0/1 per pixel of its cell, OR-ed into mask at (x, y).
void add_glyph(const GlyphSet& set, uint8_t code, int x, int y, std::vector<uint8_t>* mask) {
  const int slot = set.map[code];
  if (slot < 0) return;
  const int w = set.kind == GLYPHS_16X16 ? 16 : 8, h = set.kind == GLYPHS_8X8 ? 8 : 16;
  const uint8_t* g = set.data + slot * set.glyph_bytes;
  for (int r = 0; r < h; r++) {
    for (int c = 0; c < w; c++) {
      if ((g[r * (w / 8) + c / 8] >> (7 - c % 8)) & 1) (*mask)[(y + r) * SCREEN_W + x + c] = 1;
    }
  }
}

// Where the name's letters are lit, drawn at (48 + 16 i, 92) from a 16 x 16 set of its own.
std::vector<uint8_t> name_mask() {
  GlyphSet* set = static_cast<GlyphSet*>(std::calloc(1, sizeof(GlyphSet)));
  glyphset_init(set, GLYPHS_16X16);
  font16_build(set);
  std::vector<uint8_t> mask(SCREEN_BYTES, 0);
  for (int i = 0; name_card_name[i] != 0; i++) {
    add_glyph(*set, static_cast<uint8_t>(name_card_name[i]), 48 + 16 * i, 92, &mask);
  }
  glyphset_free(set);
  return mask;
}

// Where text is lit when drawn from x in font8's set at row 184 (the set is made here).
std::vector<uint8_t> date_mask(const char* text, int x) {
  EXPECT_EQ(font8.set, nullptr);
  font8_create();
  std::vector<uint8_t> mask(SCREEN_BYTES, 0);
  for (int i = 0; text[i] != 0; i++) add_glyph(*font8_set, static_cast<uint8_t>(text[i]), x + 8 * i, 184, &mask);
  glyphset_free(font8_set);
  return mask;
}

// ---- name card ----

TEST_F(Cards, NameStartsAt48AndItsColoursStepBy11) {
  const std::vector<uint8_t> mask = name_mask();
  EXPECT_EQ(std::strlen(name_card_name), 14u);
  EXPECT_EQ(static_cast<uint8_t>(name_card_name[0]), 0xC9);  // É in Latin-1

  name_card_setup(name_card);
  ASSERT_EQ(name_card.has_glyphs, 1);
  EXPECT_EQ(name_card.font.marker, 1);
  EXPECT_EQ(name_card.font.set, &name_card.glyphs);
  EXPECT_EQ(name_card.font.advance, 16);
  // First colour d = (ms x 53 / 1000) mod 160 at elapsed ticks: 0 at 0; 26 at 500 ms; 159 at
  // 3000 ms, where the run wraps round the wheel after the first letter.
  const struct {
    uint32_t elapsed, first;
  } cases[] = {{0, 0}, {35, 26}, {210, 159}, {301, 67}};
  for (const auto& c : cases) {
    name_card_frame(name_card, c.elapsed);
    const uint8_t* s = frame_pixels;
    for (int p = 0; p < SCREEN_BYTES; p++) {
      const int x = p % SCREEN_W, y = p / SCREEN_W;
      if (!mask[p]) {
        ASSERT_EQ(s[p], 0) << "unlit pixel " << x << "," << y << " at elapsed " << c.elapsed;
        continue;
      }
      const int letter = (x - 48) / 16;
      const int colour = NAME_CARD_RAINBOW + static_cast<int>((c.first + 11 * letter) % 160);
      ASSERT_EQ(s[p], colour) << "letter " << letter << " at elapsed " << c.elapsed;
    }
  }
  name_card_teardown(name_card);
  EXPECT_EQ(name_card.has_glyphs, 0);
  EXPECT_EQ(name_card.glyphs.data, nullptr);
}

TEST_F(Cards, NamePaletteIsAHueWheelAndComesUpDark) {
  headless_use();
  name_card_setup(name_card);
  const uint8_t* dac = headless_dac();
  for (int i = 0; i < PALETTE_BYTES; i++) ASSERT_EQ(dac[i], 0) << "after setup, byte " << i;

  const uint8_t* p = name_card.palette;
  const struct {
    int k;
    uint8_t r, g, b;
  } wheel[] = {
      {0, 63, 0, 0},     {26, 63, 62, 0},  // red towards yellow
      {27, 63, 63, 0},   {40, 31, 63, 0},  // q = 64: yellow, then towards green
      {54, 0, 63, 1},    {80, 0, 63, 63},  // green to cyan
      {107, 0, 0, 63},   {134, 63, 0, 62},  // blue, magenta
      {159, 63, 0, 2},                     // back towards red
  };
  for (const auto& w : wheel) {
    const uint8_t* e = p + 3 * (NAME_CARD_RAINBOW + w.k);
    EXPECT_EQ(e[0], w.r) << "k " << w.k;
    EXPECT_EQ(e[1], w.g) << "k " << w.k;
    EXPECT_EQ(e[2], w.b) << "k " << w.k;
  }
  for (int i = 0; i < 256; i++) {
    if (i >= NAME_CARD_RAINBOW && i < NAME_CARD_RAINBOW + 160) continue;
    const int v = i == CARD_WHITE ? 63 : 0;
    for (int c = 0; c < 3; c++) ASSERT_EQ(p[3 * i + c], v) << "entry " << i;
  }
  name_card_frame(name_card, 140);  // 2000 ms: full brightness
  EXPECT_EQ(std::memcmp(headless_dac(), p, PALETTE_BYTES), 0);
  name_card_teardown(name_card);
}

// Without its glyph buffer the card is black for its whole length and the show moves on.
TEST_F(Cards, NameCardWithoutItsBufferIsBlackFor322Ticks) {
  name_card_set_allocator([](std::size_t) -> void* { return nullptr; });
  framebuffer_clear(77);
  scene_begin(18);
  const uint32_t start = clock_now();
  const uint32_t before = headless_present_count();
  scene_step();  // setup
  while (finished_scene < 0) {
    for (uint8_t v : screen()) ASSERT_EQ(v, 0);
    clock_advance_virtual();
    scene_step();
    ASSERT_LE(clock_elapsed(start, clock_now()), 322u);
  }
  EXPECT_EQ(finished_scene, 18);
  EXPECT_EQ(clock_elapsed(start, clock_now()), 322u);
  EXPECT_EQ(headless_present_count() - before, 1u + 160u);  // the cleared screen, ticks 2..320
  EXPECT_EQ(name_card.has_glyphs, 0);
}

// ---- date card ----

TEST_F(Cards, DateCentredOnRow184InWhite) {
  ASSERT_EQ(font8.set, nullptr);
  date_card_setup(date_card);
  char expected[DATE_TEXT_BYTES];
  date_text_format(build_date, build_time, expected);
  EXPECT_STREQ(date_card.text, expected);
  EXPECT_EQ(date_card.owns_glyph_set, 1);
  EXPECT_NE(font8.set, nullptr);
  for (int i = 0; i < PALETTE_BYTES; i++) {
    EXPECT_EQ(date_card.palette[i], i / 3 == CARD_WHITE ? 63 : 0) << "byte " << i;
  }
  date_card_frame(date_card, 140);
  const std::vector<uint8_t> shown = screen();
  date_card_teardown(date_card);
  EXPECT_EQ(font8.set, nullptr);
  EXPECT_EQ(font8_set, nullptr);
  EXPECT_EQ(date_card.owns_glyph_set, 0);

  const std::vector<uint8_t> mask = date_mask(expected, 88);  // (320 - 18 x 8) / 2
  for (int p = 0; p < SCREEN_BYTES; p++) {
    ASSERT_EQ(shown[p], mask[p] ? CARD_WHITE : 0) << p % SCREEN_W << "," << p / SCREEN_W;
  }
}

// A set that exists already (a scene's) is used and left to its owner.
TEST_F(Cards, DateCardUsesAnExistingSetAndLeavesIt) {
  font8_create();
  GlyphSet* const existing = font8_set;
  date_card_setup(date_card);
  EXPECT_EQ(date_card.owns_glyph_set, 0);
  EXPECT_EQ(font8.set, existing);
  date_card_frame(date_card, 100);
  date_card_teardown(date_card);
  EXPECT_EQ(font8.set, existing);
  EXPECT_EQ(font8_set, existing);
  glyphset_free(font8_set);
}

// ---- both cards through their table entries ----

struct Play {
  std::vector<uint64_t> frames;  // hash of screen and DAC of each presented frame
  int drawn = 0;
  uint32_t length = 0;
};

uint64_t fnv1a(const uint8_t* p, int n, uint64_t h = 1469598103934665603ull) {
  for (int i = 0; i < n; i++) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

// One play through the scene table: every drawn frame is lit (the name's or the date's
// pixels) and its palette follows the envelope; the brightest component of the card, 63, is
// at 63 x envelope / 256.
Play play_card(int scene) {
  Play play;
  finished_scene = -1;
  framebuffer_clear(77);
  scene_begin(scene);
  const uint32_t start = clock_now();
  const int probe = scene == 18 ? NAME_CARD_RAINBOW : CARD_WHITE;  // red 63 / white
  scene_step();  // setup: a cleared screen, the palette dark
  EXPECT_EQ(screen(), std::vector<uint8_t>(SCREEN_BYTES, 0));
  for (int i = 0; i < PALETTE_BYTES; i++) EXPECT_EQ(headless_dac()[i], 0);
  while (finished_scene < 0) {
    clock_advance_virtual();
    const uint32_t before = headless_present_count();
    scene_step();
    const uint32_t elapsed = clock_elapsed(start, clock_now());
    if (elapsed > 322) {
      ADD_FAILURE() << "scene " << scene << " still running at " << elapsed;
      break;
    }
    if (headless_present_count() == before) continue;
    play.drawn++;
    const uint32_t envelope = card_envelope(elapsed * 1000 / 70);
    EXPECT_EQ(headless_dac()[3 * probe], 63 * envelope / 256) << "elapsed " << elapsed;
    int lit = 0;
    for (uint8_t v : screen()) lit += v != 0;
    EXPECT_GT(lit, 100) << "elapsed " << elapsed;
    play.frames.push_back(fnv1a(headless_screen(), SCREEN_BYTES, fnv1a(headless_dac(), PALETTE_BYTES)));
  }
  play.length = clock_elapsed(start, clock_now());
  EXPECT_EQ(finished_scene, scene);
  return play;
}

TEST_F(Cards, EachLasts322TicksThroughItsEntryAndAReplayRebuildsEverything) {
  for (int scene : {18, 19}) {
    SCOPED_TRACE(scene);
    const Play first = play_card(scene);
    EXPECT_EQ(first.length, 322u);
    EXPECT_EQ(first.drawn, 160);  // ticks 2, 4, .., 320
    EXPECT_EQ(font8.set, nullptr);
    EXPECT_EQ(name_card.has_glyphs, 0);
    // Spoil what the setup builds: the replay must not depend on any of it.
    std::memset(name_card.palette, 0x3F, PALETTE_BYTES);
    std::memset(name_card.glyphs.map, 0xFF, sizeof name_card.glyphs.map);
    name_card.font = {0, nullptr, 3};
    std::memset(date_card.palette, 0x3F, PALETTE_BYTES);
    std::memcpy(date_card.text, "99/99/9999 - 99:99", DATE_TEXT_BYTES);
    const Play again = play_card(scene);
    EXPECT_EQ(again.length, 322u);
    EXPECT_TRUE(first.frames == again.frames);
    EXPECT_EQ(font8.set, nullptr);
  }
}

// ---- the real program, recording the two cards ----

std::vector<uint8_t> read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The frame at second s, 320 x 200 RGB, decoded by ffmpeg.
std::vector<uint8_t> decoded_frame(const std::string& avi, const char* s) {
  const std::string raw = avi + "." + s + ".rgb";
  const std::string cmd = std::string("ffmpeg -nostdin -v error -y -ss ") + s + " -i '" + avi +
                          "' -frames:v 1 -f rawvideo -pix_fmt rgb24 '" + raw + "'";
  if (std::system(cmd.c_str()) != 0) return {};
  return read_all(raw);
}

uint32_t rgb_at(const std::vector<uint8_t>& rgb, int p) {
  return uint32_t{rgb[3 * p]} << 16 | uint32_t{rgb[3 * p + 1]} << 8 | rgb[3 * p + 2];
}

// The program built with this test shows this build's date: both link the same stamp.
TEST(CardsRecording, NameInRainbowLettersThenThisBuildsDate) {
  const std::string dir = fresh_dir("cards-record");
  {
    std::ofstream list(dir + "/list.txt");
    list << "18\n19\n";
  }
  for (const char* out : {"a.avi", "b.avi"}) {
    const DemoRun run = run_demo({"/PLAY", "list.txt", "/REC", out, "/FAST"}, dir,
                                 {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"}, -1);
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  }
  const std::vector<uint8_t> a = read_all(dir + "/a.avi"), b = read_all(dir + "/b.avi");
  ASSERT_GT(a.size(), 326u);
  EXPECT_TRUE(a == b) << "two recordings of the cards differ";

  // 2 s into the name card: the letters at full brightness, one colour per letter.
  const std::vector<uint8_t> name = decoded_frame(dir + "/a.avi", "2");
  ASSERT_EQ(name.size(), 320u * 200u * 3u);
  const std::vector<uint8_t> nmask = name_mask();
  uint32_t letter_colour[14] = {};
  for (int p = 0; p < SCREEN_BYTES; p++) {
    const uint32_t c = rgb_at(name, p);
    ASSERT_EQ(c != 0, nmask[p] != 0) << "name card pixel " << p % SCREEN_W << "," << p / SCREEN_W;
    if (c == 0) continue;
    uint32_t& l = letter_colour[(p % SCREEN_W - 48) / 16];
    if (l == 0) l = c;
    ASSERT_EQ(c, l) << "one colour per letter";
  }
  for (int i = 1; i < 14; i++) {
    if (name_card_name[i] != ' ' && name_card_name[i - 1] != ' ') {
      EXPECT_NE(letter_colour[i], letter_colour[i - 1]) << "letters " << i - 1 << " and " << i;
    }
  }

  // 2 s into the date card (it begins at 4.6 s): this build's date in white.
  const std::vector<uint8_t> date = decoded_frame(dir + "/a.avi", "6.6");
  ASSERT_EQ(date.size(), 320u * 200u * 3u);
  char text[DATE_TEXT_BYTES];
  date_text_format(build_date, build_time, text);
  const std::vector<uint8_t> dmask = date_mask(text, 88);
  for (int p = 0; p < SCREEN_BYTES; p++) {
    const uint32_t c = rgb_at(date, p);
    if (dmask[p]) {
      const uint8_t* px = &date[3 * p];
      ASSERT_TRUE(px[0] >= 240 && px[0] == px[1] && px[1] == px[2])
          << "white date pixel " << p % SCREEN_W << "," << p / SCREEN_W << ": " << std::hex << c;
    } else {
      ASSERT_EQ(c, 0u) << "date card pixel " << p % SCREEN_W << "," << p / SCREEN_W;
    }
  }
  std::printf("date card shows %s\n", text);
  std::remove((dir + "/b.avi").c_str());
}

}  // namespace
