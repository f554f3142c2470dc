// /REC end to end: the program entry with a scene table of the test's own, and the built
// demo program run as a user runs it.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>

#include "audio/mixer.h"
#include "audio/output.h"
#include "core/clock.h"
#include "core/sequencer.h"
#include "platform/headless/headless.h"
#include "platform/headless/headless_audio.h"
#include "program/program.h"
#include "record/recorder.h"
#include "tests/platform/run_demo.h"
#include "tests/record/record_fixture.h"
#include "video/framebuffer.h"

namespace {

// Scene 0 of the test table: the moving test picture for 105 ticks, with a looping tone.
int scene_active = 0;
int tone_slot = -1;
std::string tone_path;  // one per test: tests may run side by side in this directory

void test_scene() {
  const uint32_t now = clock_now();
  if (!scene_active) {
    scene_active = 1;
    scene_start_tick = now;
    if (tone_slot < 0) tone_slot = load_sample(tone_path.c_str());
    if (tone_slot >= 0) play_sample(tone_slot, VOICE_LOOP, 256);
  }
  const uint32_t t = clock_elapsed(scene_start_tick, now);
  if (t >= 105) {
    scene_active = 0;
    scene_finished();
    return;
  }
  draw_test_picture(t);
  present_frame();
}

// The other entries end as soon as they are called, so the built-in order walks past them.
void ending_scene() { scene_finished(); }

const SceneEntry test_table[SCENE_COUNT] = {
    test_scene,   ending_scene, ending_scene, ending_scene, ending_scene,
    ending_scene, ending_scene, ending_scene, ending_scene, ending_scene,
    ending_scene, ending_scene, ending_scene, ending_scene, ending_scene,
    ending_scene, ending_scene, ending_scene, ending_scene, ending_scene,
};

// One second of a 16-bit mono saw tone at 22050 Hz.
void write_tone(const std::string& path) {
  Bytes w;
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; i++) w.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  auto u16 = [&](uint32_t v) {
    w.push_back(static_cast<uint8_t>(v));
    w.push_back(static_cast<uint8_t>(v >> 8));
  };
  const uint32_t frames = 22050;
  w.insert(w.end(), {'R', 'I', 'F', 'F'});
  u32(36 + 2 * frames);
  w.insert(w.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  u32(16);
  u16(1);
  u16(1);
  u32(22050);
  u32(44100);
  u16(2);
  u16(16);
  w.insert(w.end(), {'d', 'a', 't', 'a'});
  u32(2 * frames);
  for (uint32_t i = 0; i < frames; i++) u16((i * 331u) % 20000u + 3000u);  // a 365 Hz saw
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(w.data(), 1, w.size(), f);
  std::fclose(f);
}

struct ProgramRun {
  int exit_code;
  std::string out;
};

ProgramRun run_program(std::vector<const char*> args) {
  headless_use();
  audio_use_output(headless_audio_output());
  sequencer_set_table(test_table);
  tone_path = own_test_path(".wav");
  write_tone(tone_path);
  scene_active = 0;
  tone_slot = -1;
  stop_requested = 0;
  recorder_set_limits(0, 0);  // what a fresh process starts with
  args.insert(args.begin(), "demo");
  testing::internal::CaptureStdout();
  const int code = program_main(static_cast<int>(args.size()), args.data());
  ProgramRun r{code, testing::internal::GetCapturedStdout()};
  stop_requested = 0;
  return r;
}

const char* const UNDERRUNS = "Trous de son (sous-alimentations) : 0\n";

}  // namespace

TEST(RecordRun, TenSecondsWithAThreeSecondFade) {
  const ProgramRun faded = run_program({"/REC", "fade3.avi", "/TIME", "10", "/FADE", "3", "/FAST"});
  EXPECT_EQ(faded.exit_code, 0);
  EXPECT_EQ(faded.out, std::string(UNDERRUNS) +
                           "Enregistrement fade3.avi : termine\n700 images, 10,00 s\n");
  const ProgramRun plain = run_program({"/REC", "fade0.avi", "/TIME", "10", "/FADE", "0", "/FAST"});
  EXPECT_EQ(plain.exit_code, 0);

  const Bytes f3 = read_file("fade3.avi"), f0 = read_file("fade0.avi");
  EXPECT_EQ(le32(f3, 48), 700u);
  EXPECT_EQ(le32(f3, 264), 220500u);
  EXPECT_EQ(ffprobe("fade3.avi").video,
            "codec_name=zmbv\nwidth=320\nheight=200\nr_frame_rate=70/1\nnb_read_frames=700\n");

  // The sound: unchanged up to sample 154350, then scaled sample by sample.
  const std::vector<int16_t> s3 = file_samples(f3), s0 = file_samples(f0);
  ASSERT_EQ(s3.size(), 220500u);
  ASSERT_EQ(s0.size(), 220500u);
  recorder_set_limits(700, 210);
  int audible = 0;
  for (uint32_t s = 0; s < 220500; s++) {
    const uint32_t g = recorder_audio_gain(s);
    const int32_t product = static_cast<int32_t>(s0[s]) * static_cast<int32_t>(g >> 1);
    const int32_t want = s < 154351 ? s0[s] : (product >= 0 ? product / 32768 : -((-product + 32767) / 32768));
    if (s3[s] != want) {
      ADD_FAILURE() << "sample " << s << ": " << s3[s] << " instead of " << want;
      break;
    }
    if (s >= 154351 && s0[s] != 0) audible++;
  }
  EXPECT_GT(audible, 10000);  // the tone plays through the fade
  recorder_set_limits(0, 0);

  // The picture: the same until frame 489, darker from 490 on, black in frame 699.
  std::string warnings;
  const std::vector<uint64_t> p3 = ffmpeg_frame_hashes("fade3.avi", &warnings);
  EXPECT_EQ(warnings, "");
  const std::vector<uint64_t> p0 = ffmpeg_frame_hashes("fade0.avi", &warnings);
  ASSERT_EQ(p3.size(), 700u);
  ASSERT_EQ(p0.size(), 700u);
  for (int n = 0; n < 700; n++) {
    if (n < 490) {
      EXPECT_EQ(p3[n], p0[n]) << n;
    } else {
      EXPECT_NE(p3[n], p0[n]) << n;
    }
  }
  const Bytes black(256000, 0);
  EXPECT_EQ(p3[699], fnv1a(black.data(), black.size()));
}

TEST(RecordRun, TwoFastRecordingsOfTheSequenceAreByteIdentical) {
  const ProgramRun a = run_program({"/REC", "same_a.avi", "/FAST"});
  const ProgramRun b = run_program({"/rec", "same_b.avi", "/fast"});
  EXPECT_EQ(a.exit_code, 0);
  EXPECT_EQ(b.exit_code, 0);
  // Without a time limit the sequence plays once: five test scenes and nineteen that end at once.
  EXPECT_EQ(a.out, std::string(UNDERRUNS) + "Enregistrement same_a.avi : termine\n" +
                       report_frames_line(recorder_frame_count()));
  const Bytes fa = read_file("same_a.avi"), fb = read_file("same_b.avi");
  ASSERT_GT(fa.size(), 326u);
  EXPECT_TRUE(fa == fb);
  EXPECT_EQ(le32(fa, 48), recorder_frame_count());
}

TEST(RecordRun, AStartThatFailsRecordsNothingAndExitsWithOne) {
  struct Case {
    const char* file;
    const char* text;
  };
  const Case cases[] = {
      {"no-such-directory/out.avi", "impossible de creer le fichier"},
      {"full.avi", "erreur d'ecriture (disque plein ?)"},  // a link to /dev/full
  };
  std::remove("full.avi");
  ASSERT_EQ(symlink("/dev/full", "full.avi"), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const ProgramRun r = run_program({"/REC", c.file, "/TIME", "2", "/FAST"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, std::string(UNDERRUNS) + "Enregistrement " + c.file + " : " + c.text +
                         "\n0 images, 0,00 s\n");
    EXPECT_EQ(recorder_frame_count(), 0u);
  }
}

namespace {

// The allocator seam: call number fail_at (0-based) of the recorder's allocations fails.
int allocation_calls = 0;
int fail_at = -1;
void* failing_allocate(size_t n) {
  return allocation_calls++ == fail_at ? nullptr : std::malloc(n);
}
void* failing_resize(void* p, size_t n) {
  return allocation_calls++ == fail_at ? nullptr : std::realloc(p, n);
}
const RecorderAllocator failing = {failing_allocate, failing_resize};

}  // namespace

TEST(RecordRun, AStatusMetWhileRecordingIsReportedWithTheFramesRecorded) {
  struct Case {
    const char* name;
    int fail_at;      // -1: every allocation succeeds
    uint32_t origin;  // where the file position counts from
    const char* report;
  };
  const Case cases[] = {
      {"memory at start", 0, 0, "memoire insuffisante\n0 images, 0,00 s\n"},
      // Seven buffers, then the index's first growth.
      {"memory for the index", 7, 0, "memoire insuffisante\n1 images, 0,01 s\n"},
      {"size limit", -1, 1900000000u - 1000u,
       "limite de 2 Go atteinte, fichier ferme\n1 images, 0,01 s\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    allocation_calls = 0;
    fail_at = c.fail_at;
    recorder_set_allocator(&failing);
    recorder_set_file_origin(c.origin);
    const ProgramRun r = run_program({"/REC", "status.avi", "/TIME", "2", "/FAST"});
    recorder_set_allocator(nullptr);
    recorder_set_file_origin(0);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, std::string(UNDERRUNS) + "Enregistrement status.avi : " + c.report);
  }
}

TEST(RecordRun, ATimeLimitTooLargeForItsFramesRecordsToTheSizeLimit) {
  // 61356676 s is 2^32 + 24 frames: wrapped, it would stop after 24 frames as "termine".
  // Counted from 200 kB below the size limit, the file reaches it after a few dozen frames.
  recorder_set_file_origin(1900000000u - 200000u);
  const ProgramRun r = run_program({"/REC", "huge.avi", "/TIME", "61356676", "/FAST"});
  recorder_set_file_origin(0);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.out.find("Enregistrement huge.avi : limite de 2 Go atteinte, fichier ferme\n"),
            std::string::npos)
      << r.out;
  EXPECT_GT(recorder_frame_count(), 24u);
}

TEST(DemoRecording, TheIssueCommandsFromAFreshDirectory) {
  const std::string dir = fresh_dir("record");
  const DemoRun ok = run_demo({"/REC", "out.avi", "/TIME", "10", "/FADE", "3", "/FAST"}, dir, {}, -1);
  EXPECT_EQ(ok.exit_code, 0);
  EXPECT_NE(ok.out.find("Enregistrement out.avi : termine\n700 images, 10,00 s\n"),
            std::string::npos)
      << ok.out;
  const Bytes f = read_file(dir + "/out.avi");
  ASSERT_GT(f.size(), 326u);
  EXPECT_EQ(le32(f, 48), 700u);
  EXPECT_EQ(le32(f, 264), 220500u);
  EXPECT_EQ(ffprobe(dir + "/out.avi").video,
            "codec_name=zmbv\nwidth=320\nheight=200\nr_frame_rate=70/1\nnb_read_frames=700\n");

  const DemoRun again =
      run_demo({"/REC", "again.avi", "/TIME", "10", "/FADE", "3", "/FAST"}, dir, {}, -1);
  EXPECT_EQ(again.exit_code, 0);
  EXPECT_TRUE(read_file(dir + "/again.avi") == f);

  const DemoRun missing = run_demo({"/REC", "missing/out.avi", "/FAST"}, dir, {}, -1);
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.out.find("Enregistrement missing/out.avi : impossible de creer le fichier\n"
                             "0 images, 0,00 s\n"),
            std::string::npos)
      << missing.out;
}

TEST(DemoRecording, AFileSizeLimitEndsTheRecordingAsAWriteError) {
  // ulimit -f: past the limit the program is not killed by SIGXFSZ; the write fails, the
  // report says so, and the file holds its whole frames, which a decoder reads without error.
  const std::string dir = fresh_dir("record-file-limit");
  const DemoRun whole = run_demo({"/REC", "whole.avi", "/TIME", "2", "/FAST"}, dir, {}, -1);
  ASSERT_EQ(whole.exit_code, 0);
  const Bytes w = read_file(dir + "/whole.avi");
  ASSERT_GT(w.size(), 326u);
  const uint32_t index_at = 322 + le32(w, 318);
  const struct {
    const char* name;
    const char* time;
    uint32_t limit;
  } cases[] = {
      {"in the frames", "60", 300000},
      {"in the index", "2", index_at + 8 + 16 * 70 + 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rlimit old_limit;
    getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit limit = old_limit;
    limit.rlim_cur = c.limit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const DemoRun r = run_demo({"/REC", "out.avi", "/TIME", c.time, "/FAST"}, dir, {}, -1);
    setrlimit(RLIMIT_FSIZE, &old_limit);
    EXPECT_EQ(r.exit_code, 1);
    const std::string report = "Enregistrement out.avi : erreur d'ecriture (disque plein ?)\n";
    const size_t at = r.out.find(report);
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::string path = dir + "/out.avi";
    const Bytes f = read_file(path);
    EXPECT_EQ(f.size(), c.limit);
    const uint32_t frames = le32(f, 48);
    EXPECT_GT(frames, 0u);
    EXPECT_EQ(r.out.substr(at + report.size()), report_frames_line(frames));
    std::string warnings;
    EXPECT_EQ(ffmpeg_frame_hashes(path, &warnings).size(), frames);
    EXPECT_EQ(warnings, "");
  }
}

TEST(DemoRecording, AnInterruptedRealTimeRecordingIsComplete) {
  // Ctrl+C stands for Escape: the recording ends with status 0 and a finished file.
  const std::string dir = fresh_dir("record-interrupted");
  const DemoRun r = run_demo({"/REC", "live.avi"}, dir, {}, 1500, SIGINT);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("Enregistrement live.avi : termine\n"), std::string::npos) << r.out;
  const Bytes f = read_file(dir + "/live.avi");
  ASSERT_GT(f.size(), 326u);
  const uint32_t frames = le32(f, 48);
  EXPECT_GT(frames, 0u);
  EXPECT_NE(r.out.find(report_frames_line(frames)), std::string::npos);
  EXPECT_EQ(le32(f, 4), f.size() - 8);
  EXPECT_EQ(ffprobe(dir + "/live.avi").video,
            "codec_name=zmbv\nwidth=320\nheight=200\nr_frame_rate=70/1\nnb_read_frames=" +
                std::to_string(frames) + "\n");
}

TEST(DemoRecording, EveryBackEndAndPaceRecordsTheSameFile) {
  // Headless and fast; the desktop back-end (SDL's dummy drivers, with a sound device that
  // takes the recording's sound) fast; and the desktop held to the sound device's pace.
  const std::string dir = fresh_dir("record-backends");
  const std::vector<std::string> sdl = {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
  const DemoRun headless = run_demo({"/REC", "h.avi", "/TIME", "1", "/FAST"}, dir, {}, -1);
  const DemoRun desktop = run_demo({"/REC", "d.avi", "/TIME", "1", "/FAST"}, dir, sdl, -1);
  const DemoRun paced = run_demo({"/REC", "p.avi", "/TIME", "1"}, dir, sdl, -1);
  for (const DemoRun* r : {&headless, &desktop, &paced}) {
    EXPECT_EQ(r->exit_code, 0);
    EXPECT_NE(r->out.find(" : termine\n70 images, 1,00 s\n"), std::string::npos) << r->out;
  }
  const Bytes h = read_file(dir + "/h.avi");
  ASSERT_GT(h.size(), 326u);
  EXPECT_TRUE(read_file(dir + "/d.avi") == h);
  EXPECT_TRUE(read_file(dir + "/p.avi") == h);
}

// The program compresses frames on as many threads as it has cores (up to four in all); on one
// core it compresses each frame itself. Both must write the same file, across key frames,
// repeated frames, palette fades, scene changes and the closing fade.
TEST(RecordRun, OneCoreAndFourCoresWriteTheSameFile) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  std::vector<int> cpus;
  for (int c = 0; c < CPU_SETSIZE; c++) {
    if (CPU_ISSET(c, &all)) cpus.push_back(c);
  }
  if (cpus.size() < 2) GTEST_SKIP() << "one core only: no threads to compare with";
  const std::string dir = fresh_dir("cores");
  {
    std::ofstream list(dir + "/list.txt");
    list << "0\n18\n1\n";  // the pause, the name card, the first poem
  }
  std::vector<Bytes> files;
  for (size_t n : {size_t{1}, cpus.size() < 4 ? cpus.size() : size_t{4}}) {
    cpu_set_t some;
    CPU_ZERO(&some);
    for (size_t i = 0; i < n; i++) CPU_SET(cpus[i], &some);
    ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);  // the child inherits it
    const std::string out = "cores" + std::to_string(n) + ".avi";
    const DemoRun run = run_demo({"/PLAY", "list.txt", "/REC", out, "/FAST", "/TIME", "25", "/FADE", "5"}, dir, {}, -1);
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("1750 images, 25,00 s"), std::string::npos) << run.out;
    files.push_back(read_file(dir + "/" + out));
    std::remove((dir + "/" + out).c_str());
  }
  ASSERT_GT(files[0].size(), 326u);
  EXPECT_TRUE(files[0] == files[1]) << "the recordings on one core and on " << (cpus.size() < 4 ? cpus.size() : 4)
                                    << " differ";
}
