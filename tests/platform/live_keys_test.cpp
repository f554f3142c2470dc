// The live show's keys typed into its real window (xdotool, through the X server's XTest) on an
// Xvfb server of the test's own, its sound played by a PulseAudio server of the test's own:
// Space corks the show's stream, whose sound then stops at the sink, and uncorks it again;
// Right and Left change the scene the title names; /TIME ends a live run by the show's own
// time, which a pause holds. Every wait has a generous limit and says what it waited for.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/platform/pulse_server.h"
#include "tests/platform/run_demo.h"
#include "tests/platform/xvfb.h"

namespace {

bool have(const char* tool) {
  return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

double now_s() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// "NAME=value ..." for a shell command line.
std::string env_prefix(const std::vector<std::string>& env) {
  std::string s;
  for (const std::string& e : env) {
    const size_t eq = e.find('=');
    s += e.substr(0, eq) + "='" + e.substr(eq + 1) + "' ";
  }
  return s;
}

std::string output_of(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// Waits up to seconds for done(); false when it never came.
template <typename Done>
bool within(double seconds, Done done) {
  const double end = now_s() + seconds;
  while (now_s() < end) {
    if (done()) return true;
    sleep_ms(50);
  }
  return done();
}

class LiveKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"xdotool", "parec", "pactl"}) {
      if (!have(tool)) {
        GTEST_SKIP() << tool << " is not installed (scripts/install-deps.sh --tests installs it)";
      }
    }
    if (!pulse_.ok()) GTEST_SKIP() << pulse_.why();
    display_ = xvfb_start(&xvfb_);
    if (display_ < 0) GTEST_SKIP() << "Xvfb is not installed or would not start";
    env_ = pulse_.env();
    env_.push_back("DISPLAY=:" + std::to_string(display_));
    // The display's GL driver and D-Bus leave blocks the leak checker cannot name.
    env_.push_back("ASAN_OPTIONS=detect_leaks=0");
    dir_ = fresh_dir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Scene 1's track: a steady tone, so that its sound is never silent while it plays.
    std::vector<short> tone(22050 * 40);
    for (size_t i = 0; i < tone.size(); i++) {
      tone[i] = short(12000 * std::sin(2 * M_PI * 440.0 * double(i) / 22050));
    }
    std::string audios = dir_ + "/audios";
    std::system(("mkdir -p '" + audios + "'").c_str());
    write_wav(audios + "/M02.WAV", tone);
  }
  void TearDown() override {
    if (demo_ > 0) {
      kill(demo_, SIGKILL);
      waitpid(demo_, nullptr, 0);
    }
    xvfb_stop(xvfb_);
  }

  void start(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {DEMO_BINARY_DIR "/demo"};
    argv.insert(argv.end(), args.begin(), args.end());
    log_ = dir_ + "/demo.log";
    demo_ = fork();
    if (demo_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (chdir(dir_.c_str()) != 0) _exit(126);
      for (const std::string& e : env_) putenv(strdup(e.c_str()));
      std::freopen(log_.c_str(), "w", stdout);
      std::freopen(log_.c_str(), "a", stderr);
      std::vector<char*> a;
      for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
      a.push_back(nullptr);
      execv(a[0], a.data());
      _exit(127);
    }
  }
  std::string x(const std::string& command) {
    return output_of("DISPLAY=:" + std::to_string(display_) + " " + command + " 2>/dev/null");
  }
  // The show window's title, "" while there is none.
  std::string title() {
    const std::string id = x("xdotool search --name '^demo - '");
    if (id.empty()) return "";
    std::string t = x("xdotool getwindowname " + id.substr(0, id.find('\n')));
    while (!t.empty() && t.back() == '\n') t.pop_back();
    return t;
  }
  void key(const char* name) { x(std::string("xdotool key ") + name); }
  // What the sound server says of the show's stream: "yes" or "no" after "Corked:", "" while
  // there is no stream.
  std::string corked() {
    const std::string list = output_of(env_prefix(pulse_.env()) + "pactl list sink-inputs");
    const size_t at = list.find("Corked: ");
    if (at == std::string::npos) return "";
    return list.substr(at + 8, list.find('\n', at) - at - 8);
  }
  // The loudest sample at the sink over at least a tenth of a second of its sound; -1 when the
  // sink gave that little five times over. The monitor gives its sound once the recording
  // stream is up, which may take a moment; parec writes out what it has on SIGINT.
  int loudest_at_the_sink() {
    const std::string raw = dir_ + "/sink.raw";
    for (int attempt = 0; attempt < 5; attempt++) {
      output_of(env_prefix(pulse_.env()) +
                "timeout -s INT 2 parec -d live.monitor --format=s16le --rate=22050 --channels=1 "
                "--latency-msec=20 --raw > '" + raw + "' 2>/dev/null");
      std::ifstream f(raw, std::ios::binary);
      const std::string s(std::istreambuf_iterator<char>(f), {});
      if (s.size() < 2 * 2205) continue;
      int peak = 0;
      for (size_t i = 0; i + 1 < s.size(); i += 2) {
        const int v = static_cast<short>(uint8_t(s[i]) | uint8_t(s[i + 1]) << 8);
        peak = std::max(peak, std::abs(v));
      }
      return peak;
    }
    return -1;
  }
  // Waits for the show to end by itself; its exit code, or -1 when it did not within seconds.
  int ended_within(double seconds) {
    int status = 0;
    const bool ended = within(seconds, [&] { return waitpid(demo_, &status, WNOHANG) == demo_; });
    if (!ended) return -1;
    demo_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string log() {
    std::ifstream f(log_);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }

  PulseServer pulse_;
  pid_t xvfb_ = -1;
  int display_ = -1;
  pid_t demo_ = -1;
  std::vector<std::string> env_;
  std::string dir_, log_;
};

}  // namespace

TEST_F(LiveKeys, SpacePausesTheSoundAtTheServerAndResumesIt) {
  { std::ofstream(dir_ + "/one.txt") << "1\n"; }
  start({"/PLAY", "one.txt", "/TIME", "60"});
  ASSERT_TRUE(within(30, [&] { return corked() == "no"; }))
      << "the show's stream never played at the server: " << log();
  ASSERT_TRUE(within(30, [&] { return title().rfind("demo - 1", 0) == 0; })) << title();
  EXPECT_GT(loudest_at_the_sink(), 3000) << "the tone is not heard while playing";

  key("space");
  ASSERT_TRUE(within(20, [&] { return corked() == "yes"; })) << "Space did not cork the stream";
  EXPECT_TRUE(within(10, [&] { return title().find("(pause)") != std::string::npos; }))
      << title();
  EXPECT_EQ(loudest_at_the_sink(), 0) << "sound still reaches the sink while paused";

  key("space");
  ASSERT_TRUE(within(20, [&] { return corked() == "no"; })) << "Space did not uncork the stream";
  EXPECT_TRUE(within(10, [&] { return title().find("(pause)") == std::string::npos; }))
      << title();
  EXPECT_GT(loudest_at_the_sink(), 3000) << "the tone did not come back after the pause";

  key("Escape");
  EXPECT_EQ(ended_within(30), 0) << log();
  EXPECT_NE(log().find("Trous de son (sous-alimentations) : 0\n"), std::string::npos) << log();
}

TEST_F(LiveKeys, RightAndLeftChangeTheSceneTheTitleNames) {
  { std::ofstream(dir_ + "/list.txt") << "1\n0\n18\n19\n"; }
  start({"/PLAY", "list.txt", "/TIME", "120"});
  ASSERT_TRUE(within(30, [&] { return title().rfind("demo - 1 :", 0) == 0; })) << title();
  const struct {
    const char* key;
    const char* scene;  // the title's start once the key has taken effect
  } steps[] = {
      {"Right", "demo - 18 :"},  // past the pause
      {"Right", "demo - 19"},
      {"Right", "demo - 1 :"},   // round to the first
      {"Left", "demo - 19"},     // and back round to the last
      {"Left", "demo - 18 :"},
  };
  for (const auto& s : steps) {
    key(s.key);
    EXPECT_TRUE(within(20, [&] { return title().rfind(s.scene, 0) == 0; }))
        << s.key << ": " << title();
  }
  key("Escape");
  EXPECT_EQ(ended_within(30), 0) << log();
}

// /TIME 3 live with a pause of at least three seconds in it: the show ends by itself, and not
// before 3 s of its own time, pause left out, have gone by.
TEST_F(LiveKeys, TimeEndsALiveRunByTheShowsOwnTime) {
  { std::ofstream(dir_ + "/one.txt") << "1\n"; }
  const double begun = now_s();
  start({"/PLAY", "one.txt", "/TIME", "3"});
  ASSERT_TRUE(within(30, [&] { return corked() == "no"; })) << log();
  key("space");
  ASSERT_TRUE(within(20, [&] { return corked() == "yes"; })) << "Space did not cork the stream";
  const double paused_at = now_s();
  sleep_ms(3000);
  EXPECT_EQ(waitpid(demo_, nullptr, WNOHANG), 0) << "the show ended while paused";
  key("space");
  const double resumed_at = now_s();
  ASSERT_TRUE(within(20, [&] { return corked() == "no"; })) << "Space did not uncork the stream";
  EXPECT_EQ(ended_within(60), 0) << "the show did not end by itself: " << log();
  const double ended = now_s();
  std::printf("ended %.1f s after the start, %.1f s of it paused\n", ended - begun,
              resumed_at - paused_at);
  EXPECT_GE(ended - begun, 3.0 + (resumed_at - paused_at) - 0.2);
  EXPECT_NE(log().find("Trous de son (sous-alimentations) : "), std::string::npos) << log();
}
