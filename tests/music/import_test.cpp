// The track importer and the analyser as the build runs them, on files that ffmpeg and sox
// make here: every common format comes out 22050 Hz 16-bit mono at -20 LUFS with its pitch and
// length; short, empty, non-audio and malformed files get their own one-line messages.
#include <ebur128.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "band/track_analysis.h"

namespace {

const std::string IMPORT = std::string(DEMO_BINARY_DIR) + "/music/import_track";
const std::string ANALYSE = std::string(DEMO_BINARY_DIR) + "/music/analyse";

struct ShellRun {
  int status = -1;
  std::string out;  // stdout and stderr together
};

ShellRun sh(const std::string& command) {
  ShellRun r;
  FILE* p = popen(("(" + command + ") 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A directory of this test's own below the working directory.
std::string dir_for(const std::string& name) {
  const std::string d = "import-" + name;
  sh("rm -rf '" + d + "' && mkdir -p '" + d + "'");
  return d;
}

// Frequency of a steady tone from its rising zero crossings, interpolated between samples.
double tone_hz(const std::vector<int16_t>& s, uint32_t rate) {
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t i = rate / 2; i + 1 < s.size() - rate / 2; i++) {
    if (s[i] < 0 && s[i + 1] >= 0) {
      const double at = double(i) + double(-s[i]) / double(s[i + 1] - s[i]);
      if (first < 0) first = at;
      last = at;
      crossings++;
    }
  }
  return crossings > 1 ? (crossings - 1) * double(rate) / (last - first) : 0;
}

double lufs(const std::vector<int16_t>& s) {
  ebur128_state* st = ebur128_init(1, 22050, EBUR128_MODE_I);
  std::vector<short> v(s.begin(), s.end());
  ebur128_add_frames_short(st, v.data(), v.size());
  double l = 0;
  ebur128_loudness_global(st, &l);
  ebur128_destroy(&st);
  return l;
}

std::string import(const std::string& in, const std::string& out, const std::string& shown,
                   int* status) {
  // The limit only ends a run that hangs (on a FIFO nobody writes to): a refusal is immediate.
  const ShellRun r = sh("timeout 120 '" + IMPORT + "' '" + in + "' '" + out + "' '" + shown +
                        "' M02 26.5 'scene 1'");
  *status = r.status;
  return r.out;
}

TEST(Importer, EveryCommonFormatBecomesTheShowsWav) {
  const std::string d = dir_for("formats");
  // A 523 Hz tone of 4 s in each form, made in d.
  const struct {
    const char* file;
    const char* make;  // after "cd d && "
    uint16_t wav_tag;  // for WAV files: the format tag the maker must have written
    bool exact;        // lossless: exactly 4 s come out, to the frame (codecs pad and prime)
  } cases[] = {
      // sox's wavpcm type writes the plain forms, ffmpeg the extensible one for these.
      {"s24.wav", "sox -n -r 44100 -b 24 -e signed -c 1 -t wavpcm s24.wav synth 4 sine 523 vol 0.5",
       1, true},
      {"f32.wav",
       "sox -n -r 44100 -b 32 -e floating-point -c 2 -t wavpcm f32.wav synth 4 sine 523 vol 0.5",
       3, true},
      {"s24ext.wav", "ffmpeg -v error -f lavfi -i sine=f=523:r=44100:d=4 -c:a pcm_s24le s24ext.wav",
       0xFFFE, true},
      {"f32ext.wav", "ffmpeg -v error -f lavfi -i sine=f=523:r=44100:d=4 -c:a pcm_f32le f32ext.wav",
       0xFFFE, true},
      {"ext.wav", "ffmpeg -v error -f lavfi -i sine=f=523:r=96000:d=4 -ac 2 -c:a pcm_s16le ext.wav",
       0xFFFE, true},
      {"t.flac", "ffmpeg -v error -f lavfi -i sine=f=523:r=48000:d=4 -c:a flac t.flac", 0, true},
      {"t.ogg", "ffmpeg -v error -f lavfi -i sine=f=523:r=44100:d=4 -c:a libvorbis t.ogg", 0,
       false},
      {"t.opus", "ffmpeg -v error -f lavfi -i sine=f=523:r=48000:d=4 -c:a libopus t.opus", 0,
       false},
      {"t.mp3", "ffmpeg -v error -f lavfi -i sine=f=523:r=44100:d=4 -ac 2 -c:a libmp3lame t.mp3",
       0, false},
      {"t.aiff", "sox -n -r 44100 -b 16 -c 2 t.aiff synth 4 sine 523 vol 0.5", 0, true},
      {"stereo.wav",
       "ffmpeg -v error -f lavfi -i sine=f=523:r=44100:d=4 -ac 2 -c:a pcm_s16le stereo.wav", 1,
       true},
      {"mono8k.wav", "ffmpeg -v error -f lavfi -i sine=f=523:r=8000:d=4 -c:a pcm_s16le mono8k.wav",
       1, true},
      {"mono22k.wav",
       "ffmpeg -v error -f lavfi -i sine=f=523:r=22050:d=4 -c:a pcm_s16le mono22k.wav", 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_EQ(sh("cd '" + d + "' && " + c.make).status, 0) << c.make;
    const std::string in = d + "/" + c.file, out = d + "/" + c.file + ".M02.WAV";
    if (c.wav_tag) {
      FILE* f = std::fopen(in.c_str(), "rb");
      ASSERT_NE(f, nullptr);
      uint8_t h[22];
      ASSERT_EQ(std::fread(h, 1, 22, f), 22u);
      std::fclose(f);
      ASSERT_EQ(h[20] | h[21] << 8, c.wav_tag) << "the maker wrote another form";
    }
    int status = -1;
    const std::string said = import(in, out, std::string("audios/") + c.file, &status);
    ASSERT_EQ(status, 0) << said;
    EXPECT_NE(said.find("Imported audios/" + std::string(c.file) + " as M02: 4.0 s"),
              std::string::npos)
        << said;
    // The show's own reading of it: plain PCM, 16-bit, mono, 22050 Hz.
    FILE* f = std::fopen(out.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    uint8_t h[44];
    ASSERT_EQ(std::fread(h, 1, 44, f), 44u);
    std::fclose(f);
    EXPECT_EQ(h[20] | h[21] << 8, 1);
    EXPECT_EQ(h[22] | h[23] << 8, 1);
    EXPECT_EQ(uint32_t(h[24] | h[25] << 8 | h[26] << 16), 22050u);
    EXPECT_EQ(h[34], 16);
    // The RIFF size counts what follows its own 8 bytes, the data size the sound alone.
    struct stat st;
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    EXPECT_EQ(le32(h + 4), uint32_t(st.st_size) - 8);
    EXPECT_EQ(le32(h + 40), uint32_t(st.st_size) - 44);
    PcmTrack t;
    ASSERT_EQ(pcm_read_wav(out.c_str(), &t), PCM_OK);
    if (c.exact)
      EXPECT_EQ(t.samples.size(), 4u * 22050) << "length kept to the frame";
    else
      EXPECT_NEAR(double(t.samples.size()) / 22050.0, 4.0, 0.03) << "length kept";
    EXPECT_NEAR(tone_hz(t.samples, 22050), 523.0, 0.5) << "pitch kept";
    EXPECT_NEAR(lufs(t.samples), -20.0, 1.0);
  }
}

TEST(Importer, TheComposedTracksAreAtTheLevelImportsAreBroughtTo) {
  // The level the importer aims at is the composed tracks' own, measured the same way.
  const std::string users = DEMO_USER_TRACKS;
  for (int m = 1; m <= 15; m++) {
    char name[4];
    std::snprintf(name, sizeof name, "M%02d", m);
    if (users.find(name) != std::string::npos) continue;
    PcmTrack t;
    ASSERT_EQ(pcm_read_wav((std::string(DEMO_BINARY_DIR) + "/audios/" + name + ".WAV").c_str(), &t),
              PCM_OK);
    EXPECT_NEAR(lufs(t.samples), -20.0, 0.5) << name;
  }
}

TEST(Importer, ShortTrackIsTakenWithAWarningNamingTheScene) {
  const std::string d = dir_for("short");
  const struct {
    const char* seconds;
    int rate;
    const char* warning;  // nullptr: none
  } cases[] = {
      {"3", 44100,
       "warning: audios/m02.flac lasts 3.0 s, but scene 1 plays M02 for 26.5 s: the rest stays "
       "silent; give it at least 26.5 s\n"},
      {"26", 22050,
       "warning: audios/m02.flac lasts 26.0 s, but scene 1 plays M02 for 26.5 s: the rest stays "
       "silent; give it at least 26.5 s\n"},
      // Exactly long enough, at a rate that the conversion to 22050 Hz does not divide.
      {"26.5", 48000, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.seconds) + " s at " + std::to_string(c.rate) + " Hz");
    sh("rm -f '" + d + "/m02.flac' '" + d + "/M02.WAV'");
    ASSERT_EQ(sh("cd '" + d + "' && ffmpeg -v error -f lavfi -i sine=f=300:r=" +
                 std::to_string(c.rate) + ":d=" + c.seconds + " -c:a flac m02.flac")
                  .status,
              0);
    int status = -1;
    const std::string said = import(d + "/m02.flac", d + "/M02.WAV", "audios/m02.flac", &status);
    EXPECT_EQ(status, 0);
    if (c.warning)
      EXPECT_NE(said.find(c.warning), std::string::npos) << said;
    else
      EXPECT_EQ(said.find("warning"), std::string::npos) << said;
    struct stat st;
    EXPECT_EQ(stat((d + "/M02.WAV").c_str(), &st), 0);
  }
}

TEST(Importer, SilentTrackIsTakenWithAWarning) {
  const std::string d = dir_for("silent");
  ASSERT_EQ(sh("cd '" + d + "' && sox -n -r 44100 -c 2 m02.wav trim 0 27").status, 0);
  int status = -1;
  const std::string said = import(d + "/m02.wav", d + "/M02.WAV", "audios/m02.wav", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(said,
            "Imported audios/m02.wav as M02: 27.0 s, -inf LUFS\n"
            "warning: audios/m02.wav is silent: scene 1 plays M02 without a sound; check that it "
            "is the file you meant\n");
  PcmTrack t;
  ASSERT_EQ(pcm_read_wav((d + "/M02.WAV").c_str(), &t), PCM_OK);
  EXPECT_EQ(t.samples, std::vector<int16_t>(27 * 22050, 0)) << "taken as it is";
}

TEST(Importer, RefusedFilesAreNamedAsTheUserPlacedThem) {
  const std::string d = dir_for("refused");
  sh("cd '" + d + "' && printf 'Ceci est un poeme, pas une musique.\\n' > M03.txt && : > m04.wav" +
     " && mkfifo m05.wav && mkdir m06.wav");
  const struct {
    const char* file;
    const char* reason;
  } cases[] = {
      {"M03.txt", "not a sound file that can be read"},
      {"m04.wav", "the file is empty"},
      {"m05.wav", "it is not a regular file: put a sound file there"},  // a FIFO
      {"m06.wav", "it is not a regular file: put a sound file there"},  // a directory
  };
  for (const auto& c : cases) {
    int status = -1;
    const std::string said =
        import(d + "/" + c.file, d + "/out.WAV", std::string("audios/") + c.file, &status);
    EXPECT_EQ(status, 1);
    // One line: the file as placed, the track, the reason and what to do.
    EXPECT_EQ(said.rfind("error: audios/" + std::string(c.file) + " cannot be used as M02: ", 0),
              0u)
        << said;
    EXPECT_NE(said.find(c.reason), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    struct stat st;
    EXPECT_NE(stat((d + "/out.WAV").c_str(), &st), 0) << "nothing written";
  }
}

// A 107-byte WAV whose header claims what it does not hold: 4 GB of data, or a 4.16 GHz rate.
void write_malformed(const std::string& path, uint32_t rate, uint32_t data_bytes) {
  std::vector<uint8_t> b(107, 0);
  const auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  std::memcpy(b.data(), "RIFF", 4);
  put32(4, 99);
  std::memcpy(b.data() + 8, "WAVEfmt ", 8);
  put32(16, 16);
  b[20] = 1;  // PCM
  b[22] = 1;  // mono
  put32(24, rate);
  put32(28, rate * 2);
  b[32] = 2;
  b[34] = 16;
  std::memcpy(b.data() + 36, "data", 4);
  put32(40, data_bytes);
  for (size_t i = 44; i < b.size(); i++) b[i] = uint8_t(i * 37);
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(b.data(), 1, b.size(), f);
  std::fclose(f);
}

// Runs a tool with its address space limited, so that an allocation trusting the header fails
// the run. The sanitizer build cannot run under such a limit (its shadow memory alone is
// terabytes of address space): there the allocator refuses any single block beyond 64 MB.
std::string limited(const std::string& command) {
#ifdef DEMO_SANITIZED
  return "ASAN_OPTIONS=max_allocation_size_mb=64:allocator_may_return_null=0 " + command;
#else
  return "ulimit -v 400000 && " + command;
#endif
}

TEST(Importer, MalformedWavsAreRefusedWithinTheFilesSize) {
  const std::string d = dir_for("malformed");
  write_malformed(d + "/huge.wav", 22050, 0xFFFFFFF0u);
  write_malformed(d + "/fast.wav", 4160000000u, 64);
  const struct {
    const char* file;
    const char* importer_says;
    const char* analyser_says;
  } cases[] = {
      {"huge.wav", "its \"data\" chunk claims 4294967280 bytes but the file holds only 63",
       "its data chunk claims 4294967280 bytes but the file holds 63"},
      {"fast.wav", "its header claims a sample rate of 4160000000 Hz",
       "sample rate 4160000000 Hz, outside"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string in = d + "/" + c.file;
    const ShellRun imp = sh(limited("'" + IMPORT + "' '" + in + "' '" + d + "/out.WAV' 'audios/" +
                                    c.file + "' M02 26.5 'scene 1'"));
    EXPECT_EQ(imp.status, 1) << imp.out;
    EXPECT_NE(imp.out.find("error: audios/" + std::string(c.file) + " cannot be used as M02: "),
              std::string::npos)
        << imp.out;
    EXPECT_NE(imp.out.find(c.importer_says), std::string::npos) << imp.out;
    const ShellRun ana = sh(limited("'" + ANALYSE + "' '" + in + "' '" + d + "/out.hbe'"));
    EXPECT_EQ(ana.status, 1) << ana.out;
    EXPECT_NE(ana.out.find("analyse: " + in + ": "), std::string::npos) << ana.out;
    EXPECT_NE(ana.out.find(c.analyser_says), std::string::npos) << ana.out;
  }
  // The limit itself is real: the same tools run within it on a good file.
  const ShellRun ok =
      sh("cd '" + d +
         "' && ffmpeg -v error -f lavfi -i sine=f=300:r=44100:d=2 -c:a pcm_s16le good.wav && " +
         limited("'" + IMPORT + "' good.wav good.WAV audios/good.wav M02 1 'scene 1'") + " && " +
         limited("'" + ANALYSE + "' good.WAV good.hbe"));
  EXPECT_EQ(ok.status, 0) << ok.out;
}

// Two seconds of a 440 Hz tone as a 22050 Hz 16-bit WAV written byte by byte: `channels` in its
// header (the same tone in each), the bytes `before` (whole chunks) ahead of the data chunk,
// which claims `claim_extra` bytes more than the file holds.
void write_wav(const std::string& path, uint16_t channels, const std::string& before,
               uint32_t claim_extra) {
  std::vector<uint8_t> b;
  const auto put = [&](const std::string& s) { b.insert(b.end(), s.begin(), s.end()); };
  const auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i)));
  };
  const auto put16 = [&](uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
  };
  const uint32_t frames = 44100, data = frames * 2 * channels;
  put("RIFF");
  put32(0);  // patched below
  put("WAVEfmt ");
  put32(16);
  put16(1);  // PCM
  put16(channels);
  put32(22050);
  put32(22050 * 2 * channels);
  put16(2 * channels);
  put16(16);
  put(before);
  put("data");
  put32(data + claim_extra);
  for (uint32_t i = 0; i < frames; i++)
    for (uint16_t c = 0; c < channels; c++)
      put16(uint16_t(int16_t(std::lrint(8000 * std::sin(2 * M_PI * 440 * i / 22050.0)))));
  for (int i = 0; i < 4; i++) b[4 + size_t(i)] = uint8_t((b.size() - 8) >> (8 * i));
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(b.data(), 1, b.size(), f);
  std::fclose(f);
}

TEST(Importer, WavChunksAreWalkedWithinTheFile) {
  const std::string d = dir_for("chunks");
  // A LIST INFO chunk of 17 bytes, as some writers make them: an odd size, then the pad byte
  // that the size does not count.
  const std::string odd_list("LIST\x11\0\0\0INFOICMT\x05\0\0\0poeme\0", 8 + 17 + 1);
  const struct {
    const char* file;
    uint16_t channels;
    std::string before;
    uint32_t claim_extra;
    const char* refusal;  // nullptr: imported whole
  } cases[] = {
      {"plain.wav", 1, "", 0, nullptr},
      {"oddlist.wav", 1, odd_list, 0, nullptr},
      {"stereo-list.wav", 2, odd_list, 0, nullptr},
      {"over1.wav", 1, "", 1,
       "its \"data\" chunk claims 88201 bytes but the file holds only 88200 after it: the file is "
       "damaged or cut short; export it again"},
      {"over8.wav", 1, odd_list, 8,
       "its \"data\" chunk claims 88208 bytes but the file holds only 88200 after it"},
      // Bytes that are no name: the refusal still reads as one line.
      {"garbage.wav", 1, std::string("\0\x1b[2\xff\xff\xff\x7f", 8), 0,
       "its \"??[2\" chunk claims 2147483647 bytes but the file holds only 88208 after it: the "
       "file is damaged or cut short; export it again\n"},
      {"0ch.wav", 0, "", 0,
       "its header claims 0 channels (1 to 64 are taken): the file is damaged; export it again"},
      {"65ch.wav", 65, "", 0, "its header claims 65 channels (1 to 64 are taken)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string in = d + "/" + c.file, out = d + "/" + c.file + ".WAV";
    write_wav(in, c.channels, c.before, c.claim_extra);
    int status = -1;
    const std::string said = import(in, out, std::string("audios/") + c.file, &status);
    struct stat st;
    if (c.refusal) {
      EXPECT_EQ(status, 1) << said;
      EXPECT_EQ(said.rfind("error: audios/" + std::string(c.file) + " cannot be used as M02: ", 0),
                0u)
          << said;
      EXPECT_NE(said.find(c.refusal), std::string::npos) << said;
      EXPECT_NE(stat(out.c_str(), &st), 0) << "nothing written";
      continue;
    }
    ASSERT_EQ(status, 0) << said;
    PcmTrack t;
    ASSERT_EQ(pcm_read_wav(out.c_str(), &t), PCM_OK);
    ASSERT_EQ(t.samples.size(), 44100u) << "the data chunk read from its first byte to its last";
    EXPECT_NEAR(tone_hz(t.samples, 22050), 440.0, 0.5);
  }
}

TEST(Importer, AQuietTrackWithALoudClickKeepsItsPeakBelowTheLimit) {
  // About -41 LUFS, one click at -6 dBFS: the gain to -20 LUFS would lift the click far past
  // full scale, though the click alone is below the limit.
  const std::string d = dir_for("click");
  ASSERT_EQ(sh("cd '" + d +
               "' && ffmpeg -v error -f lavfi -i "
               "\"aevalsrc='0.01*sin(2*PI*440*t)+0.5*between(t,2,2.0005)':s=22050:d=4\" "
               "-c:a pcm_s16le m02.wav")
                .status,
            0);
  int status = -1;
  const std::string said = import(d + "/m02.wav", d + "/M02.WAV", "audios/m02.wav", &status);
  ASSERT_EQ(status, 0) << said;
  EXPECT_NE(said.find("LUFS (kept below -1 dBFS peaks, quieter than the composed tracks' -20)\n"),
            std::string::npos)
      << said;
  PcmTrack t;
  ASSERT_EQ(pcm_read_wav((d + "/M02.WAV").c_str(), &t), PCM_OK);
  int peak = 0;
  for (int16_t v : t.samples) peak = std::max(peak, std::abs(int(v)));
  EXPECT_LE(peak, 29204) << "-1 dBFS";
  EXPECT_GE(peak, 29000) << "as loud as the peak allows";
  EXPECT_LT(lufs(t.samples), -25.0);
}

}  // namespace
