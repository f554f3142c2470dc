#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>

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
