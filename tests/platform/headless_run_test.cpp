#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "run_demo.h"

namespace {

void write(const std::string& path, const char* text) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fputs(text, f);
  std::fclose(f);
}

}  // namespace

TEST(HeadlessRun, InterruptedLiveRunRestoresAndReports) {
  const std::string dir = fresh_dir("live");
  write(dir + "/DEMO.TXT", "3\n20\n3\nx\n");
  const DemoRun r = run_demo({}, dir, {}, 1000);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "Trous de son (sous-alimentations) : 0\n"
            "DEMO.TXT : 2 ligne(s) ignoree(s) (scene absente de demo.exe)\n");
  EXPECT_EQ(r.err, "");
}

TEST(HeadlessRun, SigtermEndsAPollingShowCleanly) {
  const std::string dir = fresh_dir("term");
  const DemoRun r = run_demo({"/NOIDLE", "/PLAY", "none.txt"}, dir, {}, 1000, SIGTERM);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "Trous de son (sous-alimentations) : 0\n");
}

TEST(HeadlessRun, TheDefaultPlaylistIsFoundWhateverItsLetterCase) {
  const std::string dir = fresh_dir("lower-case-playlist");
  write(dir + "/demo.txt", "0\n25\n");  // the pause, which the last frame's pass ends
  const DemoRun r = run_demo({"/REC", "a.avi", "/FAST"}, dir, {}, -1);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "Trous de son (sous-alimentations) : 0\n"
            "DEMO.TXT : 1 ligne(s) ignoree(s) (scene absente de demo.exe)\n"
            "Enregistrement a.avi : termine\n"
            "71 images, 1,01 s\n");
}

TEST(HeadlessRun, AFifoOrADeviceIsNoPlaylistAndNoWav) {
  // Each would block the show (a FIFO's open waits for a writer) or feed it for ever
  // (/dev/zero); read as missing files, the recording of one second runs through. The signal
  // only ends a run that hangs.
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* fifo;  // made in the run's directory
  } cases[] = {
      {"FIFO as DEMO.TXT", {}, "DEMO.TXT"},
      {"/PLAY /dev/zero", {"/PLAY", "/dev/zero"}, nullptr},
      {"FIFO as a WAV", {"/PLAY", "list.txt"}, "audios/M02.WAV"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string dir = fresh_dir("fifo");
    write(dir + "/list.txt", "1\n");
    ASSERT_EQ(mkdir((dir + "/audios").c_str(), 0755), 0);
    if (c.fifo != nullptr) {
      ASSERT_EQ(mkfifo((dir + "/" + c.fifo).c_str(), 0644), 0);
    }
    std::vector<std::string> args = c.args;
    for (const char* a : {"/REC", "a.avi", "/FAST", "/TIME", "1"}) args.push_back(a);
    const DemoRun r = run_demo(args, dir, {}, 10000);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out,
              "Trous de son (sous-alimentations) : 0\n"
              "Enregistrement a.avi : termine\n"
              "70 images, 1,00 s\n");
  }
}
