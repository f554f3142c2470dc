// The real program with a user's own music put in the working directory's audios/ folder, no
// rebuild: a click track against silence in scenes 1 and 3, recorded with /FAST. The picture
// follows the sound that plays: scene 3 starts a ring on every click, and the recording equals
// the one made by a program rebuilt with that track. A missing or unreadable track is named in
// one line on stderr while standard output keeps exactly the report.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/platform/run_demo.h"

namespace {

constexpr int SAMPLES_PER_FRAME = 22050 / 70;  // 315
const std::string BIN = DEMO_BINARY_DIR;

int sh(const std::string& command) {
  const int st = std::system(command.c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::vector<uint8_t> read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// ffmpeg makes the source (44.1 kHz stereo), the build's importer turns it into the show's
// WAV: a 1500 Hz click of 8 ms every half second from 1 s on, or silence; 8 s.
void make_track(const std::string& wav, bool clicks) {
  const std::string src = wav + ".src.wav";
  const std::string expr =
      clicks ? "if(gte(t,1)*lt(mod(t,0.5),0.008),0.8*sin(2*PI*1500*t),0)" : "0";
  ASSERT_EQ(sh("ffmpeg -y -v error -f lavfi -i \"aevalsrc='" + expr + "':s=44100:d=8\" -ac 2 '" +
               src + "'"),
            0);
  ASSERT_EQ(sh("'" + BIN + "/music/import_track' '" + src + "' '" + wav +
               "' audios/m01.wav M01 1 'scene 3' >/dev/null"),
            0);
  sh("rm -f '" + src + "'");
}

// A run directory whose audios/ holds the given track as M01 and M02 (scenes 3 and 1).
std::string music_dir(const std::string& name, bool clicks) {
  const std::string dir = fresh_dir(name);
  sh("mkdir -p '" + dir + "/audios'");
  make_track(dir + "/audios/M01.WAV", clicks);
  sh("cp '" + dir + "/audios/M01.WAV' '" + dir + "/audios/m02.wav'");
  return dir;
}

// The report and nothing else on standard output. The sound count is that of SDL's dummy
// device, which plays the monitoring ring in real time beside a /FAST recording: a scene that
// analyses a user's track at its setup may hold it up long enough on a busy machine to run it
// dry once, which the recorded stream never feels. So the count is read, not required to be 0.
void expect_report_only(const DemoRun& run, const std::string& avi) {
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;
  const std::string sound = "Trous de son (sous-alimentations) : ";
  ASSERT_EQ(run.out.rfind(sound, 0), 0u) << run.out;
  const size_t line = run.out.find('\n');
  ASSERT_NE(line, std::string::npos) << run.out;
  EXPECT_EQ(run.out.find_first_not_of("0123456789", sound.size()), line) << run.out;
  EXPECT_EQ(run.out.find("Enregistrement " + avi + " : termine\n", line + 1), line + 1) << run.out;
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 3) << run.out;
}

DemoRun record(const std::string& dir, const std::string& scene, int seconds,
               const std::string& avi, const std::string& exe = "") {
  std::ofstream(dir + "/list.txt") << scene << "\n";
  const std::vector<std::string> args = {
      "/PLAY", "list.txt", "/REC", avi, "/FAST", "/TIME", std::to_string(seconds), "/FADE", "0"};
  const std::vector<std::string> env = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
  return exe.empty() ? run_demo(args, dir, env, -1) : run_demo_at(exe, args, dir, env, -1);
}

struct Decoded {
  std::vector<uint8_t> grey;  // 64000 bytes a frame
  std::vector<uint8_t> pcm;   // 16-bit mono
  size_t frames() const { return grey.size() / 64000; }
  const uint8_t* frame(size_t f) const { return grey.data() + f * 64000; }
};

Decoded decode(const std::string& avi) {
  const std::string cmd = "ffmpeg -nostdin -v error -y -i '" + avi +
                          "' -map 0:v -f rawvideo -pix_fmt gray '" + avi +
                          ".grey' -map 0:a -f s16le '" + avi + ".pcm'";
  EXPECT_EQ(sh(cmd), 0);
  return {read_all(avi + ".grey"), read_all(avi + ".pcm")};
}

// Recorded frame of each click: the frame whose 315 samples hold its first loud sample.
std::vector<int> click_frames(const std::vector<uint8_t>& pcm) {
  std::vector<int> frames;
  size_t quiet = 2001;
  for (size_t i = 0; i < pcm.size() / 2; i++) {
    const int v = int16_t(uint16_t(pcm[2 * i] | pcm[2 * i + 1] << 8));
    if (v > 3000 || v < -3000) {
      if (quiet > 2000) frames.push_back(int(i / SAMPLES_PER_FRAME));
      quiet = 0;
    } else {
      quiet++;
    }
  }
  return frames;
}

// Frames in which a ring starts in scene 3: the box around the centre, where a ring is born at
// a radius of 6 pixels, lights up after a dark stretch (a ring leaves it within 12 frames).
std::vector<int> ring_starts(const Decoded& d) {
  std::vector<int> starts;
  int last_lit = -100;
  for (size_t f = 1; f < d.frames(); f++) {
    int brighter = 0;
    for (int y = 76; y < 124; y++)
      for (int x = 136; x < 184; x++)
        brighter += d.frame(f)[y * 320 + x] > d.frame(f - 1)[y * 320 + x] + 25;
    if (brighter > 100) {
      if (int(f) - last_lit > 10) starts.push_back(int(f));
      last_lit = int(f);
    }
  }
  return starts;
}

size_t frames_that_differ(const Decoded& a, const Decoded& b) {
  size_t n = 0;
  for (size_t f = 0; f < std::min(a.frames(), b.frames()); f++)
    n += !std::equal(a.frame(f), a.frame(f) + 64000, b.frame(f));
  return n;
}

TEST(UserMusicRun, ClicksAgainstSilenceInScenes1And3) {
  const std::string clicks = music_dir("um-clicks", true), silence = music_dir("um-silence", false);
  for (const char* scene : {"1", "3"}) {
    SCOPED_TRACE(std::string("scene ") + scene);
    const std::string avi = std::string("s") + scene + ".avi";
    const DemoRun c = record(clicks, scene, 6, avi), s = record(silence, scene, 6, avi);
    expect_report_only(c, avi);
    expect_report_only(s, avi);
    EXPECT_EQ(c.err, "") << "the user's tracks are found and used";
    EXPECT_EQ(s.err, "");
    const Decoded dc = decode(clicks + "/" + avi), ds = decode(silence + "/" + avi);
    ASSERT_EQ(dc.frames(), 420u);
    ASSERT_EQ(ds.frames(), 420u);
    const std::vector<int> heard = click_frames(dc.pcm);
    ASSERT_EQ(heard.size(), 10u) << "clicks at 1, 1.5, .. 5.5 s of the music";
    // Until just before the first click the band data of both are silence: the same picture.
    for (int f = 0; f < heard[0] - 2; f++)
      ASSERT_TRUE(std::equal(dc.frame(size_t(f)), dc.frame(size_t(f)) + 64000, ds.frame(size_t(f))))
          << "frame " << f;
    EXPECT_GT(frames_that_differ(dc, ds), 200u) << "the picture follows the clicks";
    if (std::string(scene) == "3") {
      // A ring from the centre on every click: in the drawn frame that holds the click's sound,
      // or the next one (frames are drawn on every second tick).
      const std::vector<int> rings = ring_starts(dc);
      ASSERT_EQ(rings.size(), heard.size());
      for (size_t i = 0; i < rings.size(); i++) {
        EXPECT_GE(rings[i] - heard[i], -1) << "click of frame " << heard[i];
        EXPECT_LE(rings[i] - heard[i], 2) << "click of frame " << heard[i];
      }
      EXPECT_TRUE(ring_starts(ds).empty()) << "no ring in silence";
    }
  }
}

#ifndef DEMO_SANITIZED
// A second tree built from the same sources with the click track as the user's own M01 and
// M02 (the program only: well within a minute). Its recording, made from the tracks and band
// data it embeds, equals this program's with the same files in the working directory.
TEST(UserMusicRun, SameRecordingAsAfterRebuildingWithTheTrack) {
  const std::string dir = fresh_dir("um-rebuilt");
  const std::string own = dir + "/own", tree = dir + "/tree";
  sh("mkdir -p '" + own + "'");
  make_track(own + "/source.wav", true);
  sh("mv '" + own + "/source.wav' '" + own + "/m01.wav' && cp '" + own + "/m01.wav' '" + own +
     "/M02.Wav'");
  const int built =
      sh("cmake -S '" DEMO_SOURCE_DIR "' -B '" + tree + "' -DDEMO_TESTS=OFF -DDEMO_BENCH=OFF " +
         "-DDEMO_USER_AUDIOS='" + own + "' >'" + dir + "/build.log' 2>&1 && " + "cmake --build '" +
         tree + "' --target demo -j2 >>'" + dir + "/build.log' 2>&1");
  ASSERT_EQ(built, 0) << std::string(read_all(dir + "/build.log").begin(),
                                     read_all(dir + "/build.log").end());

  // The rebuilt program finds its tracks beside itself; this one finds the same files first
  // in the working directory.
  const std::string rebuilt_run = dir + "/rebuilt", here_run = dir + "/here";
  sh("mkdir -p '" + rebuilt_run + "' '" + here_run + "/audios' && cp '" + tree +
     "/audios/M01.WAV' '" + tree + "/audios/M02.WAV' '" + here_run + "/audios/'");
  for (const char* scene : {"3", "1"}) {
    SCOPED_TRACE(std::string("scene ") + scene);
    const DemoRun a = record(rebuilt_run, scene, 6, "r.avi", tree + "/demo");
    const DemoRun b = record(here_run, scene, 6, "r.avi");
    expect_report_only(a, "r.avi");
    expect_report_only(b, "r.avi");
    const std::vector<uint8_t> ra = read_all(rebuilt_run + "/r.avi"),
                               rb = read_all(here_run + "/r.avi");
    ASSERT_GT(ra.size(), 326u);
    EXPECT_TRUE(ra == rb) << "the recordings differ";
  }
}

// What the build says of the files in the folder of own tracks, each in one line of its own: a
// file named after no track is left alone with a warning, two files for one track stop the
// configuration, and a file that cannot be imported stops the build. Without them, the
// program's build makes the importer too, for use by hand.
TEST(UserMusicRun, TheBuildNamesTheFilesItCannotUse) {
  const std::string dir = fresh_dir("um-refused");
  const std::string own = dir + "/own", tree = dir + "/tree";
  sh("mkdir -p '" + own + "' && echo 'un poeme' > '" + own + "/M03.txt' && : > '" + own +
     "/notes.mp3' && : > '" + own + "/m04.WAV' && : > '" + own + "/M04.flac'");
  const auto log = [&] {
    const std::vector<uint8_t> b = read_all(dir + "/log");
    return "\n" + std::string(b.begin(), b.end());
  };
  const std::string configure = "cmake -S '" DEMO_SOURCE_DIR "' -B '" + tree +
                                "' -DDEMO_TESTS=OFF -DDEMO_BENCH=OFF -DDEMO_USER_AUDIOS='" + own +
                                "' >'" + dir + "/log' 2>&1";
  const std::string unnamed = "\nwarning: " + own +
                              "/notes.mp3 is not named after a track (M01 to M15, for example "
                              "audios/M02.flac): it is not used\n";
  // Where pkg-config finds none of the importer's libraries, every own track is refused.
  EXPECT_NE(sh("PKG_CONFIG_LIBDIR=/nonexistent cmake -S '" DEMO_SOURCE_DIR "' -B '" + dir +
               "/tree-without' -DDEMO_TESTS=OFF -DDEMO_BENCH=OFF -DDEMO_USER_AUDIOS='" + own +
               "' >'" + dir + "/log' 2>&1"),
            0);
  EXPECT_NE(log().find("\nerror: " + own +
                       "/M03.txt cannot be used as M03: libsndfile, libsamplerate and libebur128 "
                       "are missing; run scripts/install-deps.sh\n"),
            std::string::npos)
      << log();
  EXPECT_NE(sh(configure), 0);
  EXPECT_NE(log().find("\nerror: " + own + "/M04.flac and " + own +
                       "/m04.WAV both stand for M04: keep only one of them in " + own + "/\n"),
            std::string::npos)
      << log();
  EXPECT_NE(log().find(unnamed), std::string::npos) << log();
  sh("rm '" + own + "/M04.flac' '" + own + "/m04.WAV'");
  EXPECT_EQ(sh(configure), 0);
  EXPECT_NE(log().find(unnamed), std::string::npos) << log();
  EXPECT_NE(sh("cmake --build '" + tree + "' --target demo_band -j2 >'" + dir + "/log' 2>&1"), 0);
  const std::string line = "\nerror: " + own +
                           "/M03.txt cannot be used as M03: not a sound file that can be read "
                           "(Format not recognised.): use WAV, FLAC, Ogg Vorbis or Opus, MP3 or "
                           "AIFF, or remove it\n";
  EXPECT_NE(log().find(line), std::string::npos) << log();

  sh("rm '" + own + "/M03.txt' && rm -f '" + tree + "/music/import_track'");
  EXPECT_EQ(sh("cmake --build '" + tree + "' --target demo -j2 >'" + dir + "/log' 2>&1"), 0)
      << log();
  EXPECT_EQ(sh("test -x '" + tree + "/music/import_track'"), 0) << "the importer is built";
}
#endif

TEST(UserMusicRun, AMissingOrUnreadableTrackIsNamedOnStderr) {
  // A copy of the program with no audios/ beside it, so that only the working directory counts.
  const std::string dir = fresh_dir("um-missing");
  sh("mkdir -p '" + dir + "/bin' && cp '" + BIN + "/demo' '" + dir + "/bin/demo'");
  const DemoRun missing = record(dir, "1", 2, "m.avi", dir + "/bin/demo");
  expect_report_only(missing, "m.avi");
  EXPECT_EQ(missing.err,
            "audios\\M02.WAV : introuvable sous le dossier courant comme sous celui du programme : "
            "la scene se "
            "joue sans musique\n");
  // The scene still runs on its clock: two seconds, silent.
  const Decoded d = decode(dir + "/m.avi");
  EXPECT_EQ(d.frames(), 140u);
  EXPECT_EQ(d.pcm, std::vector<uint8_t>(d.pcm.size(), 0));

  sh("mkdir -p '" + dir + "/audios' && echo 'pas un son' > '" + dir + "/audios/m02.WAV'");
  const DemoRun bad = record(dir, "1", 2, "b.avi", dir + "/bin/demo");
  expect_report_only(bad, "b.avi");
  EXPECT_EQ(bad.err,
            "audios\\M02.WAV (./audios/m02.WAV) n'est pas un WAV PCM de 8 ou 16 bits, mono ou "
            "stereo : la "
            "scene se joue sans musique\n");
}

// Anything at a track's name in the working directory that is not a regular file (a FIFO, a
// directory, a link to a device) is taken as missing: the scene plays the build's track, as
// if nothing were there, and nothing is said.
TEST(UserMusicRun, ANonRegularFileAtATracksNameFallsBackToTheBuildsTrack) {
  const std::string plain = fresh_dir("um-plain");
  const DemoRun reference = record(plain, "1", 3, "r.avi");
  expect_report_only(reference, "r.avi");
  const std::vector<uint8_t> expected = read_all(plain + "/r.avi");
  ASSERT_GT(expected.size(), 326u);
  const struct {
    const char* what;
    std::string make;
  } cases[] = {
      {"a FIFO", "mkfifo audios/M02.WAV"},
      {"a directory", "mkdir audios/M02.WAV"},
      {"a link to /dev/null", "ln -s /dev/null audios/m02.wav"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = fresh_dir(std::string("um-odd-") + c.make.substr(0, 2));
    ASSERT_EQ(sh("cd '" + dir + "' && mkdir audios && " + c.make), 0);
    const DemoRun run = record(dir, "1", 3, "r.avi");
    expect_report_only(run, "r.avi");
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(read_all(dir + "/r.avi") == expected) << "the build's track plays";
  }
}

// A sparse file whose header claims 4 GB of sound at a track's name: the program reads only the
// first 61 s (its memory stays that of a normal run), says so once though the scene plays
// twice, and records as usual.
TEST(UserMusicRun, AHugeWavIsReadOnlyAsFarAsTheShowCanUseIt) {
  const std::string dir = fresh_dir("um-huge");
  ASSERT_EQ(sh("mkdir -p '" + dir + "/audios'"), 0);
  {
    const uint32_t data = 0xFFFFFFFFu - 44;
    const uint32_t header[] = {0x46464952u, 36 + data, 0x45564157u, 0x20746D66u, 16, 0x00010001u,
                               22050,       22050 * 2, 0x00100002u, 0x61746164u, data};
    std::ofstream out(dir + "/audios/M02.WAV", std::ios::binary);
    out.write(reinterpret_cast<const char*>(header), sizeof header);  // little-endian host
  }
  ASSERT_EQ(sh("truncate -s 4294967295 '" + dir + "/audios/M02.WAV'"), 0);

  // The program runs from a child of this test's own, so that its peak resident memory is
  // known alone (getrusage counts every descendant waited for).
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::ofstream(dir + "/list.txt") << "1\n1\n";
    const DemoRun run = run_demo({"/PLAY", "list.txt", "/REC", "h.avi", "/FAST", "/TIME", "30"},
                                 dir, {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"}, -1);
    struct rusage use {};
    getrusage(RUSAGE_CHILDREN, &use);
    std::ofstream(dir + "/run.out") << run.out;
    std::ofstream(dir + "/run.err") << run.err;
    std::ofstream(dir + "/run.rss") << use.ru_maxrss;
    _exit(run.exit_code == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  const auto text = [&](const char* name) {
    const std::vector<uint8_t> b = read_all(dir + "/" + name);
    return std::string(b.begin(), b.end());
  };
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text("run.out") << text("run.err");
  EXPECT_EQ(text("run.err"),
            "audios\\M02.WAV (./audios/M02.WAV) dure plus de 61 s : seules les 61 premieres "
            "secondes sont lues, le reste est laisse\n");
  EXPECT_NE(text("run.out").find("Enregistrement h.avi : termine\n"), std::string::npos)
      << text("run.out");
  // Reading all the header claims took 4.2 GB; a normal run takes some tens of megabytes (a
  // few hundred under the sanitizers).
  const long peak_kb = std::atol(text("run.rss").c_str());
  EXPECT_GT(peak_kb, 0);
  EXPECT_LT(peak_kb, 1024L * 1024) << "peak resident memory " << peak_kb << " kB";
}

}  // namespace
