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

TEST(TimeValue, UnreadableOnlyWhenNotWrittenAsZero) {
  const struct {
    const char* text;
    int unreadable;
  } cases[] = {
      {"90s", 1},  {"0:01.5", 1}, {"1.5", 1},  {"-5", 1},  {"+1", 1},   {"1:2:3", 1},
      {"1 ", 1},   {"", 1},       {":", 1},    {"x", 1},
      {"0", 0},    {"00", 0},     {"0:00", 0}, {":0", 0},  {"0:", 0},   {"90", 0},
      {"1:30", 0}, {":30", 0},    {"2:", 0},   {"99999999999999999999", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(time_value_unreadable(c.text), c.unreadable) << '"' << c.text << '"';
    // Every unreadable value still reads as 0, as it always did.
    if (c.unreadable) {
      EXPECT_EQ(parse_time_value(c.text), 0u) << '"' << c.text << '"';
    }
  }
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

TEST(Options, WarningsNameWhatLooksLikeAnOptionAndIsNone) {
  const char* const time_note = " : duree illisible, lue comme 0 (secondes, ou minutes:secondes)\n";
  const struct {
    std::vector<const char*> args;
    std::string warnings;
  } cases[] = {
      {{"/REC", "x.avi", "/FAS"}, "Option inconnue ignoree : /FAS\n"},
      {{"-x", "--x", "/X", "--"}, "Option inconnue ignoree : -x\nOption inconnue ignoree : --x\n"
                                  "Option inconnue ignoree : /X\nOption inconnue ignoree : --\n"},
      // A path after /REC is its file; one without a further "/" is no path, and is named.
      {{"/REC", "/tmp/show.avi", "/FAST"}, ""},
      {{"/REC", "/show.avi"}, "Option inconnue ignoree : /show.avi\n"},
      // What is no option is ignored without a word, as it always was.
      {{"stray", "/", "-", "/tmp/x", "a-b"}, ""},
      // Values are no options, whatever they begin with.
      {{"/PLAY", "/FAS", "/SYNC", "-40", "/LIVE", "-src"}, ""},
      {{"/TIME", "/FAS"}, std::string("/TIME /FAS") + time_note},
      // Every option in any case, and the requests answered before the show.
      {{"/rec", "/Fast", "/noidle", "/Fullscreen", "/live", "/sync", "5", "/time", "1:30",
        "/fade", "0", "/play", "x"}, ""},
      {{"-h", "--HELP", "/?", "--version", "--list"}, ""},
      {{"/TIME", "90s", "/FADE", "0:01.5"},
       std::string("/TIME 90s") + time_note + "/FADE 0:01.5" + time_note},
      {{"/time", ""}, std::string("/time ") + time_note},
      // A 0 written as 0 is meant: no limit, no fade.
      {{"/TIME", "0", "/FADE", "0:00"}, ""},
      // A value-taking option as the last argument has nothing to read.
      {{"/TIME"}, ""},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const char* a : c.args) line += std::string(a) + " ";
    EXPECT_EQ(parse(c.args).warnings, c.warnings) << line;
  }
  // The warning changes nothing: the typo still records in real time, to the file named.
  const Options o = parse({"/REC", "x.avi", "/FAS"});
  EXPECT_EQ(o.record_file, "x.avi");
  EXPECT_EQ(o.record_flags, 0);
  EXPECT_EQ(parse({"/REC", "/show.avi"}).record_file, "DEMO.AVI");
}

TEST(Options, PlayIsGivenOnlyWithAValue) {
  EXPECT_EQ(parse({}).playlist_given, 0);
  EXPECT_EQ(parse({"/PLAY"}).playlist_given, 0);
  const Options o = parse({"/play", "1,5,9"});
  EXPECT_EQ(o.playlist_given, 1);
  EXPECT_EQ(o.playlist_file, "1,5,9");
}

TEST(SceneList, EveryScenesNumberTrackLengthAndName) {
  const std::string text = scene_list_text();
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    ASSERT_NE(end, std::string::npos) << "every line ends with a line feed";
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(lines.size(), 21u);
  EXPECT_EQ(lines[0], "scene  piste      duree  nom");
  EXPECT_EQ(lines[1], "    0  aucune    1,00 s  noir");
  EXPECT_EQ(lines[3], "    2  M07.WAV  26,50 s  nuage, lune, \xc3\xa9toile");
  EXPECT_EQ(lines[9], "    8  M07.WAV  26,50 s  c\xc5\x93ur, vitre, goutte");  // the same track
  EXPECT_EQ(lines[13], "   12  M10.WAV  26,50 s  t\xc3\xb4le, rouille, sel");
  EXPECT_EQ(lines[15], "   14  M12.WAV  30,50 s  mar\xc3\xa9" "e, onde, cloche");
  EXPECT_EQ(lines[18], "   17  M15.WAV  23,50 s  retenir, toc, heure");
  EXPECT_EQ(lines[19], "   18  aucune    4,60 s  le nom");
  EXPECT_EQ(lines[20], "   19  aucune    4,60 s  la date");
  for (int scene = 0; scene < 20; scene++) {
    EXPECT_EQ(std::stoi(lines[static_cast<size_t>(scene) + 1]), scene);
  }
}
