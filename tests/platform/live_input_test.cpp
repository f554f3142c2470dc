// Live play (/LIVE) by the real program, fed through a PulseAudio server of the test's own: a
// click track played into its null sink, the sink's monitor as the source.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "pulse_server.h"
#include "run_demo.h"

namespace {

constexpr int RATE = 22050;

// A 5 ms burst of 1 kHz every second from 1.5 s on, silence between.
std::vector<short> click_track(double seconds) {
  std::vector<short> s(size_t(seconds * RATE), 0);
  for (double at = 1.5; at + 0.01 < seconds; at += 1.0) {
    const size_t c = size_t(at * RATE);
    for (size_t i = 0; i < size_t(0.005 * RATE); i++)
      s[c + i] = short(0.8 * 32767 * std::sin(2 * M_PI * 1000.0 * double(i) / RATE) *
                       (1.0 - double(i) / (0.005 * RATE)));
  }
  return s;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The recording's sound and its frames' top 8 rows (the first row of letters), by ffmpeg.
bool decode(const std::string& avi, std::vector<short>* sound, std::vector<bool>* top_lit) {
  const std::string dir = avi.substr(0, avi.rfind('/'));
  const std::string cmd = "ffmpeg -nostdin -v error -y -i '" + avi + "' -f s16le -ac 1 '" + dir +
                          "/sound.raw' -f rawvideo -pix_fmt gray '" + dir + "/frames.raw'";
  if (std::system(cmd.c_str()) != 0) return false;
  const std::string a = slurp(dir + "/sound.raw"), v = slurp(dir + "/frames.raw");
  sound->resize(a.size() / 2);
  for (size_t i = 0; i < sound->size(); i++)
    (*sound)[i] = short(uint8_t(a[2 * i]) | uint8_t(a[2 * i + 1]) << 8);
  top_lit->clear();
  for (size_t f = 0; f + 64000 <= v.size(); f += 64000) {
    bool lit = false;
    for (size_t i = 0; i < 320 * 8 && !lit; i++) lit = v[f + i] != 0;
    top_lit->push_back(lit);
  }
  return true;
}

TEST(LiveInput, SceneOneLightsItsFirstRowsWithinTwoDrawnFramesOfEachClick) {
  PulseServer pulse;
  if (!pulse.ok()) GTEST_SKIP() << pulse.why();
  const std::string dir = fresh_dir("live-clicks");
  write_wav(dir + "/clicks.wav", click_track(10.0));
  { std::ofstream(dir + "/one.txt") << "1\n"; }
  pulse.play(dir + "/clicks.wav");
  const DemoRun run = run_demo({"/LIVE", "live.monitor", "/REC", dir + "/live.avi", "/TIME", "8",
                                "/PLAY", "one.txt"}, dir, pulse.env(), -1);
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("Trous de son (sous-alimentations) : 0\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("560 images, 8,00 s"), std::string::npos) << run.out;

  std::vector<short> sound;
  std::vector<bool> lit;
  ASSERT_TRUE(decode(dir + "/live.avi", &sound, &lit));
  ASSERT_EQ(lit.size(), 560u);
  ASSERT_EQ(sound.size(), 560u * 315);
  // The clicks as the file holds them: the first loud sample after 0.2 s of quiet.
  std::vector<size_t> clicks;
  size_t quiet_since = 0;
  for (size_t i = 0; i < sound.size(); i++) {
    if (std::abs(sound[i]) < 1000) continue;
    if (i - quiet_since > size_t(RATE / 5) || clicks.empty()) {
      if (clicks.empty() || i - clicks.back() > size_t(RATE / 2)) clicks.push_back(i);
    }
    quiet_since = i;
  }
  // The fade-in is over after 35 ticks, and paplay needs a moment to start.
  std::vector<size_t> measured;
  for (size_t c : clicks)
    if (c / 315 > 40 && c / 315 + 8 < lit.size()) measured.push_back(c);
  ASSERT_GE(measured.size(), 4u) << "clicks found: " << clicks.size();
  for (size_t c : measured) {
    const int click_frame = int(c / 315);
    // Dark before the click (the previous line has moved down past the sampled rows)...
    EXPECT_FALSE(lit[size_t(click_frame) - 6]) << "frame " << click_frame - 6;
    int first = -1;
    for (int f = click_frame - 6; f <= click_frame + 8; f++)
      if (lit[size_t(f)]) {
        first = f;
        break;
      }
    // ...and lit within two drawn frames (four ticks) of the click.
    EXPECT_GE(first, click_frame - 2) << "click in frame " << click_frame;
    EXPECT_LE(first, click_frame + 4) << "click in frame " << click_frame;
    std::printf("click in frame %d, first rows lit in frame %d\n", click_frame, first);
  }
}

TEST(LiveInput, WithoutADeviceSaysSoInOneLineAndExits1) {
  PulseServer pulse;  // only for the client's settings: the socket named below does not exist
  if (!pulse.ok()) GTEST_SKIP() << pulse.why();
  std::vector<std::string> env = pulse.env();
  env[0] = "PULSE_SERVER=unix:/nonexistent/demo-no-server";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"/LIVE"}, {"/LIVE", "monitor"}, {"/LIVE", "no.such.source"}}) {
    const DemoRun run = run_demo(args, fresh_dir("live-none"), env, 20000);
    EXPECT_EQ(run.exit_code, 1) << args.back();
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("/LIVE : pas de son a suivre depuis ", 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  // A server that is there, but no source of that name.
  const DemoRun named = run_demo({"/LIVE", "no.such.source"}, fresh_dir("live-none"), pulse.env(), 20000);
  EXPECT_EQ(named.exit_code, 1);
  EXPECT_NE(named.err.find("la source no.such.source"), std::string::npos) << named.err;
}

TEST(LiveInput, ADeviceFailingMidRunLeavesTheShowGoingOnSilent) {
  for (const bool record : {true, false}) {
    PulseServer pulse;
    if (!pulse.ok()) GTEST_SKIP() << pulse.why();
    const std::string dir = fresh_dir("live-fail");
    write_wav(dir + "/clicks.wav", click_track(10.0));
    pulse.play(dir + "/clicks.wav");
    std::thread killer([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(2000));
      pulse.kill_now();
    });
    std::vector<std::string> args = {"/LIVE", "live.monitor"};
    if (record) args.insert(args.end(), {"/REC", dir + "/fail.avi", "/TIME", "5"});
    // A live run goes on until it is stopped: SIGINT after 4 s.
    const DemoRun run = run_demo(args, dir, pulse.env(), record ? 60000 : 4000);
    killer.join();
    EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_NE(run.err.find("/LIVE : la source live.monitor ne donne plus de son"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("le spectacle continue en silence\n"), std::string::npos) << run.err;
    EXPECT_NE(run.out.find("Trous de son (sous-alimentations) : 0\n"), std::string::npos) << run.out;
    if (record) {
      EXPECT_NE(run.out.find("350 images, 5,00 s"), std::string::npos) << run.out;
      std::vector<short> sound;
      std::vector<bool> lit;
      ASSERT_TRUE(decode(dir + "/fail.avi", &sound, &lit));
      EXPECT_EQ(lit.size(), 350u);
      // Silence from the failure on (2 s, and whatever was still on its way).
      for (size_t i = size_t(RATE) * 3; i < sound.size(); i++) ASSERT_EQ(sound[i], 0) << i;
    }
  }
}

TEST(LiveInput, ASuspendedSourceIsSilenceAndHoldsNothingUp) {
  PulseServer pulse;
  if (!pulse.ok()) GTEST_SKIP() << pulse.why();
  const std::string dir = fresh_dir("live-suspend");
  write_wav(dir + "/clicks.wav", click_track(10.0));
  pulse.play(dir + "/clicks.wav");
  // The sink, and so its monitor, suspended at 1.5 s and never resumed: the stream then gives nothing, without an error,
  // to the end of the run and through its shutdown.
  std::thread suspender([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(pulse.command({"pactl", "suspend-sink", "live", "1"}), 0);
  });
  const DemoRun run = run_demo({"/LIVE", "live.monitor", "/REC", dir + "/quiet.avi", "/TIME", "4"},
                               dir, pulse.env(), 60000);
  suspender.join();
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_NE(run.out.find("280 images, 4,00 s"), std::string::npos) << run.out;
  EXPECT_EQ(run.err.find("ne donne plus de son"), std::string::npos) << run.err;
  std::vector<short> sound;
  std::vector<bool> lit;
  ASSERT_TRUE(decode(dir + "/quiet.avi", &sound, &lit));
  EXPECT_EQ(lit.size(), 280u);
  for (size_t i = size_t(RATE) * 5 / 2; i < sound.size(); i++) ASSERT_EQ(sound[i], 0) << i;
}

TEST(LiveInput, FastIsRefused) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"/LIVE", "/FAST"}, {"/REC", "x.avi", "/LIVE", "/FAST"},
        {"/FAST", "/LIVE", "monitor", "/REC"}}) {
    const std::string dir = fresh_dir("live-fast");
    const DemoRun run = run_demo(args, dir, {"PULSE_SERVER=unix:/nonexistent/demo-no-server"}, 20000);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.err, "/LIVE et /FAST ne vont pas ensemble : le son en direct arrive en temps reel\n");
    EXPECT_EQ(run.out, "");
    FILE* f = std::fopen((dir + "/x.avi").c_str(), "rb");
    EXPECT_EQ(f, nullptr) << "nothing recorded";
    if (f) std::fclose(f);
  }
}

}  // namespace
