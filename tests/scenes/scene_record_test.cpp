// The poem scenes recorded whole by the real program (/REC /FAST, a playlist of the one scene):
// the same recording twice is byte-identical, and ffmpeg's decoder sees a screen of one-colour
// letter cells. Then the whole show in its built-in order.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tests/platform/run_demo.h"

namespace {

std::vector<uint8_t> read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Decodes the frame at second s to 320 x 200 RGB with ffmpeg.
std::vector<uint8_t> decoded_frame(const std::string& avi, const char* s) {
  const std::string raw = avi + ".rgb";
  const std::string cmd = std::string("ffmpeg -nostdin -v error -y -ss ") + s + " -i '" + avi +
                          "' -frames:v 1 -f rawvideo -pix_fmt rgb24 '" + raw + "'";
  if (std::system(cmd.c_str()) != 0) return {};
  return read_all(raw);
}

// The second whose frame is decoded: one at which the scene's picture is lit. Scene 16's glass
// is dark between its short beeps until the treble rises; it has broken by 20 s.
const char* lit_second(int scene) { return scene == 16 ? "20" : "10"; }

class SceneRecording : public ::testing::TestWithParam<int> {};

}  // namespace

TEST_P(SceneRecording, SameEveryTimeAndWrittenInLetters) {
  const int scene = GetParam();
  const std::string dir = fresh_dir("scene-record-" + std::to_string(scene));
  {
    std::ofstream list(dir + "/list.txt");
    list << scene << "\n";
  }
  // The show's WAV files are found below the program's directory.
  for (const char* out : {"a.avi", "b.avi"}) {
    const DemoRun run = run_demo({"/PLAY", "list.txt", "/REC", out, "/FAST"}, dir,
                                 {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"}, -1);
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  }
  const std::vector<uint8_t> a = read_all(dir + "/a.avi"), b = read_all(dir + "/b.avi");
  ASSERT_GT(a.size(), 326u);
  EXPECT_TRUE(a == b) << "recordings of scene " << scene << " differ";

  const std::vector<uint8_t> rgb = decoded_frame(dir + "/a.avi", lit_second(scene));
  ASSERT_EQ(rgb.size(), 320u * 200u * 3u);
  int lit_cells = 0;
  for (int y0 = 0; y0 < 200; y0 += 8) {
    for (int x0 = 0; x0 < 320; x0 += 8) {
      std::set<uint32_t> colours;
      for (int y = 0; y < 8; y++) {
        for (int x = 0; x < 8; x++) {
          const uint8_t* p = &rgb[((y0 + y) * 320 + x0 + x) * 3];
          const uint32_t c = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
          if (c != 0) colours.insert(c);
        }
      }
      EXPECT_LE(colours.size(), 1u) << "cell " << x0 / 8 << "," << y0 / 8;
      lit_cells += !colours.empty();
    }
  }
  std::printf("scene %d: %d of 1000 cells lit at %s s\n", scene, lit_cells, lit_second(scene));
  EXPECT_GT(lit_cells, 0);
  // Some 18 MB each: not kept once they have been compared.
  std::remove((dir + "/a.avi").c_str());
  std::remove((dir + "/b.avi").c_str());
}

INSTANTIATE_TEST_SUITE_P(Poems, SceneRecording, ::testing::Range(1, 18));

// The built-in order, recorded once without a playlist: all of its 24 positions, each scene for
// its length and one pass more (the call that ends it), and the same bytes on a second run.
TEST(ShowRecording, TheBuiltInOrderOnceAndTheSameEveryTime) {
  const std::string dir = fresh_dir("whole-show");
  for (const char* out : {"a.avi", "b.avi"}) {
    const DemoRun run = run_demo({"/REC", out, "/FAST"}, dir, {}, -1);
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_EQ(run.out,
              "Trous de son (sous-alimentations) : 0\n"
              "Enregistrement " + std::string(out) + " : termine\n"
              "32763 images, 468,04 s\n");
  }
  const std::vector<uint8_t> a = read_all(dir + "/a.avi"), b = read_all(dir + "/b.avi");
  EXPECT_GT(a.size(), 100000000u);
  EXPECT_TRUE(a == b) << "two recordings of the show differ";
  std::remove((dir + "/a.avi").c_str());
  std::remove((dir + "/b.avi").c_str());
}
