#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/program.h"

namespace {

Options parse(std::vector<const char*> args) {
  args.insert(args.begin(), "demo");
  return options_parse(static_cast<int>(args.size()), args.data());
}

}  // namespace

TEST(TimeValue, Syntax) {
  const struct {
    const char* text;
    uint32_t seconds;
  } cases[] = {
      {"90", 90},  {"1:30", 90}, {"90s", 0},  {"", 0},     {":30", 30},   {"2:", 120},
      {":", 0},    {"-5", 0},    {"1:2:3", 0}, {"1 ", 0},  {"0:75", 75},  {"007", 7},
      {"+1", 0},   {"1:x", 0},
      // Past 32 bits the value stays as large as it can be held instead of wrapping.
      {"61356676", 61356676u}, {"4294967295", 4294967295u}, {"4294967296", 4294967295u},
      {"99999999999999999999", 4294967295u}, {"71582788:16", 4294967295u},
      {"1:99999999999", 4294967295u},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_time_value(c.text), c.seconds) << '"' << c.text << '"';
}

TEST(SyncValue, SignedMillisecondsWithinASecond) {
  const struct {
    const char* text;
    int32_t ms;
  } cases[] = {
      {"40", 40},      {"+40", 40},       {"-40", -40},   {"0", 0},         {"-0", 0},
      {"1000", 1000},  {"1001", 1000},    {"-1001", -1000}, {"99999999999999999999", 1000},
      {"-99999999999999999999", -1000},   {"", 0},        {"-", 0},         {"40ms", 0},
      {"4.5", 0},      {"--4", 0},        {" 4", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_sync_value(c.text), c.ms) << '"' << c.text << '"';
  EXPECT_EQ(parse({"/sync", "-120"}).sync_ms, -120);
  EXPECT_EQ(parse({"/SYNC"}).sync_ms, 0);
  // /SYNC consumes its value: a negative one is not taken for anything else.
  const Options o = parse({"/SYNC", "/REC"});
  EXPECT_EQ(o.recording, 0);
  EXPECT_EQ(o.sync_ms, 0);
}

TEST(Options, RecordFileAndFlags) {
  Options o = parse({"/rec"});
  EXPECT_EQ(o.recording, 1);
  EXPECT_EQ(o.record_file, "DEMO.AVI");

  o = parse({"/REC", "/FAST"});
  EXPECT_EQ(o.record_file, "DEMO.AVI");
  EXPECT_EQ(o.record_flags, 1);

  o = parse({"/Rec", "out.avi"});
  EXPECT_EQ(o.record_file, "out.avi");

  // An absolute path is a file name here; an option, or a mistyped one, after /REC is not.
  o = parse({"/REC", "/tmp/show.avi", "/fast"});
  EXPECT_EQ(o.record_file, "/tmp/show.avi");
  EXPECT_EQ(o.record_flags, 1);
  o = parse({"/REC", "/noidle"});
  EXPECT_EQ(o.record_file, "DEMO.AVI");
  EXPECT_EQ(o.idle, 0);
  for (const char* not_a_path : {"/", "/FASTT", "/show.avi"}) {
    EXPECT_EQ(parse({"/REC", not_a_path}).record_file, "DEMO.AVI") << not_a_path;
  }

  // /PLAY always consumes its value, whatever it begins with.
  o = parse({"/PLAY", "/REC"});
  EXPECT_EQ(o.recording, 0);
  EXPECT_EQ(o.playlist_file, "/REC");
}

TEST(Options, ValuesLastOccurrenceAndMissingValues) {
  Options o = parse({"/TIME", "1:30", "/FADE", "0", "/TIME", "20"});
  EXPECT_EQ(o.time_limit, 20u);
  EXPECT_EQ(o.fade_length, 0);

  // A value-taking option as the last argument is ignored.
  o = parse({"/TIME"});
  EXPECT_EQ(o.time_limit, 0u);
  o = parse({"/FADE"});
  EXPECT_EQ(o.fade_length, 3);
  o = parse({"/PLAY"});
  EXPECT_EQ(o.playlist_file, "DEMO.TXT");

  // /TIME consumes the next argument even when it looks like an option.
  o = parse({"/TIME", "/REC"});
  EXPECT_EQ(o.recording, 0);
  EXPECT_EQ(o.time_limit, 0u);

  o = parse({"/noidle", "/unknown", "stray"});
  EXPECT_EQ(o.idle, 0);
  EXPECT_EQ(o.recording, 0);
}

TEST(Options, OnlyAsciiLettersFold) {
  // "/REC" with a dotless capital I-like byte or a trailing space is not /REC.
  EXPECT_EQ(parse({"/REC "}).recording, 0);
  EXPECT_EQ(parse({"/RE"}).recording, 0);
  EXPECT_EQ(parse({"/RECX"}).recording, 0);
}

TEST(Report, SecondsAndHundredths) {
  EXPECT_EQ(report_frames_line(140), "140 images, 2,00 s\n");
  EXPECT_EQ(report_frames_line(71), "71 images, 1,01 s\n");
  EXPECT_EQ(report_frames_line(69), "69 images, 0,98 s\n");
  EXPECT_EQ(report_frames_line(0), "0 images, 0,00 s\n");
  EXPECT_EQ(report_frames_line(700), "700 images, 10,00 s\n");
}

TEST(Options, LiveAndItsSource) {
  const struct {
    std::vector<const char*> args;
    int live;
    const char* source;
    int recording;
  } cases[] = {
      {{"/LIVE"}, 1, "", 0},
      {{"/live", "alsa_input.usb-mic"}, 1, "alsa_input.usb-mic", 0},
      {{"/LIVE", "MONITOR"}, 1, "monitor", 0},  // the word folds as option names do
      {{"/LIVE", "/REC", "a.avi"}, 1, "", 1},   // an option is no source
      {{"/REC", "/LIVE", "live.monitor"}, 1, "live.monitor", 1},
      {{"/LIVE", "x", "/LIVE"}, 1, "", 0},      // the last occurrence wins
      {{"/PLAY", "/LIVE"}, 0, "", 0},           // a playlist file named /LIVE
  };
  for (const auto& c : cases) {
    const Options o = parse(c.args);
    EXPECT_EQ(o.live, c.live) << c.args.size();
    EXPECT_EQ(o.live_source, c.source) << c.args.size();
    EXPECT_EQ(o.recording, c.recording) << c.args.size();
  }
}
