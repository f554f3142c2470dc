// The recording's progress line: on a terminal's standard error only, never on standard output.
#include <gtest/gtest.h>

#include <string>

#include "platform/headless/host_progress.h"
#include "tests/platform/run_demo.h"

TEST(RecordingProgress, TheLineSaysFramesSecondsSpeedAndWhatIsLeft) {
  struct Case {
    uint32_t frames, limit;
    double seconds;
    const char* line;
  };
  // At about 70 images a second, 700 images are 10,0 s of show, and making them in 0.5 s is 20
  // times real time. With a limit of 2800, the 2100 images left take 1.5 s at 1400 a second, shown
  // as 2. A zero limit drops the percentage and the time left, zero elapsed seconds drop the speed
  // and the time left, and 4300 of 4200 stays at 100 %.
  const Case cases[] = {
      {700, 0, 0.5, "Enregistrement : 700 images, 10,0 s, 20,0 x temps reel"},
      {700, 2800, 0.5, "Enregistrement : 700 images, 10,0 s, 20,0 x temps reel, 25 %, reste 2 s"},
      {64, 4200, 0, "Enregistrement : 64 images, 0,9 s, 1 %"},
      {4300, 4200, 2.0, "Enregistrement : 4300 images, 61,4 s, 30,7 x temps reel, 100 %, reste 0 s"},
  };
  for (const Case& c : cases) {
    char line[160];
    host_progress_line(c.frames, c.limit, c.seconds, line, sizeof line);
    EXPECT_EQ(std::string(line), c.line);
  }
}

TEST(RecordingProgress, OnATerminalOnlyAndNeverOnStandardOutput) {
  const std::string dir = fresh_dir("progress");
  const std::string report =
      "Trous de son (sous-alimentations) : 0\n"
      "Enregistrement a.avi : termine\n"
      "350 images, 5,00 s\n";
  // The -1 means that no signal is sent, so the 2 has no effect here.
  const DemoRun tty = run_demo({"/REC", "a.avi", "/TIME", "5", "/FAST"}, dir, {}, -1, 2, true);
  ASSERT_EQ(tty.exit_code, 0) << tty.err;
  EXPECT_EQ(tty.out, report);
  EXPECT_NE(tty.err.find("\rEnregistrement : 64 images, 0,9 s"), std::string::npos) << tty.err;
  EXPECT_NE(tty.err.find(" %, reste "), std::string::npos) << tty.err;
  // The line is cleared before the report.
  EXPECT_EQ(tty.err.substr(tty.err.size() - 4), "\r\033[K") << tty.err;

  // Standard error is a plain pipe this time, so the same command must leave it empty.
  const DemoRun piped = run_demo({"/REC", "a.avi", "/TIME", "5", "/FAST"}, dir, {}, -1);
  ASSERT_EQ(piped.exit_code, 0) << piped.err;
  EXPECT_EQ(piped.out, report);
  EXPECT_EQ(piped.err, "");
}
