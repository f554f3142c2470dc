// A track found at run time that is not the one the embedded data were made from: the scene
// analyses it at setup, with the build's own analysis, byte for byte, feeding the pump as it
// goes; the composed tracks keep their embedded data; a track that cannot play is named on
// stderr with where it was looked for and why.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/mixer.h"
#include "audio/output.h"
#include "audio/samples.h"
#include "band/band_analysis.h"
#include "band/band_data.h"
#include "band/band_track.h"
#include "band/track_analysis.h"

namespace {

const std::string BIN = DEMO_BINARY_DIR;

int sh(const std::string& command) {
  const int st = std::system(command.c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

std::vector<uint8_t> file_bytes(const std::string& path) {
  std::vector<uint8_t> b;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return b;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
  std::fclose(f);
  return b;
}

int progress_calls = 0;
void count_progress() { progress_calls++; }

class UserTrack : public ::testing::Test {
 protected:
  void SetUp() override {
    audio_use_output(nullptr);
    audio_start_recording();  // device-less: sound is on, the loader loads
    mkdir("audios", 0755);
  }
  void TearDown() override {
    band_close(&track);
    audio_stop();
  }
  BandTrack track{};
};

// A click every half second from 1 s on, 6 s in all, made by ffmpeg at 44.1 kHz stereo and
// imported as the build imports a user's file: audios/<name>.WAV and its band block as the
// analyse tool writes it for the build.
std::vector<uint8_t> make_click_track(const std::string& name) {
  const std::string src = name + "_src.wav", wav = "audios/" + name + ".WAV";
  EXPECT_EQ(
      sh("ffmpeg -y -v error -f lavfi -i "
         "\"aevalsrc='if(gte(t,1)*lt(mod(t,0.5),0.008),0.8*sin(2*PI*1500*t),0)':s=44100:d=6\" "
         "-ac 2 " +
         src),
      0);
  EXPECT_EQ(sh("'" + BIN + "/music/import_track' " + src + " " + wav +
               " audios/m02.wav M02 26.5 'scene 1' >/dev/null 2>&1"),
            0);
  EXPECT_EQ(sh("'" + BIN + "/music/analyse' " + wav + " " + name + ".hbe"), 0);
  return file_bytes(name + ".hbe");
}

TEST_F(UserTrack, AnotherWavIsAnalysedAtSetupAsTheBuildWould) {
  const std::vector<uint8_t> built = make_click_track("UTCLICK");
  ASSERT_GT(built.size(), 16u);
  uint32_t size = 0;
  const uint8_t* embedded = band_block(1, &size);
  sample_bank.progress = count_progress;  // stands for the audio pump
  progress_calls = 0;
  ASSERT_GE(band_open(&track, "audios\\UTCLICK.WAV", embedded, size), 0);
  sample_bank.progress = nullptr;
  ASSERT_NE(track.own, nullptr) << "the embedded block is another track's";
  ASSERT_EQ(track.count, 301);  // 6 whole seconds
  const std::vector<uint8_t> analysed(track.own, track.own + built.size());
  EXPECT_TRUE(analysed == built) << "the same bytes as the build's analysis of that file";
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(track.frames), track.own + 8);
  // The pump was fed all along: after every 128-frame block of the load and every analysis frame.
  EXPECT_GE(progress_calls, 6 * 22050 / 128 + 301);
  // An onset at each click (1 s = frame 50, then every 25 frames), strong enough for the rings
  // of scene 3 (above 60), and none elsewhere.
  for (int i = 0; i < track.count; i++) {
    const int onset = track.frames[i].v[BAND_ONSET];
    const bool click = i >= 50 && i < 300 && (i - 50) % 25 == 0;  // the last at 5.5 s
    if (click) {
      EXPECT_GT(onset, 60) << "frame " << i;
    } else if (!(i >= 49 && ((i - 50) % 25 == 24 || (i - 50) % 25 == 1))) {
      EXPECT_EQ(onset, 0) << "frame " << i;
    }
  }
  band_close(&track);
  EXPECT_EQ(track.own, nullptr);
  EXPECT_EQ(track.frames, nullptr);
}

TEST_F(UserTrack, TheComposedTrackKeepsItsEmbeddedData) {
  ASSERT_EQ(sh("cp '" + BIN + "/audios/M02.WAV' audios/UTM02.WAV"), 0);
  uint32_t size = 0;
  const uint8_t* embedded = band_block(1, &size);
  ASSERT_GE(band_open(&track, "audios\\UTM02.WAV", embedded, size), 0);
  EXPECT_EQ(track.own, nullptr);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(track.frames), embedded + 8);
}

TEST_F(UserTrack, APlainBlockIsTakenAsItIs) {
  // A block without the fingerprint trailer (or with a damaged one) says nothing about its
  // track: it is used unchanged, whatever WAV plays.
  make_click_track("UTPLAIN");
  uint32_t size = 0;
  const uint8_t* embedded = band_block(1, &size);
  std::vector<uint8_t> plain(embedded, embedded + size - BAND_TRAILER_BYTES);
  std::vector<uint8_t> damaged(embedded, embedded + size);
  damaged[size - 8] = 'X';
  for (const std::vector<uint8_t>* b : {&plain, &damaged}) {
    uint32_t print = 0;
    EXPECT_EQ(band_block_fingerprint(b->data(), uint32_t(b->size()), &print), 0);
    ASSERT_GE(band_open(&track, "audios\\UTPLAIN.WAV", b->data(), uint32_t(b->size())), 0);
    EXPECT_EQ(track.own, nullptr);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(track.frames), b->data() + 8);
    band_close(&track);
  }
  uint32_t print = 0;
  EXPECT_EQ(band_block_fingerprint(embedded, size, &print), 1);
  EXPECT_EQ(band_block_fingerprint(embedded, size + 1, &print), 0) << "the trailer ends the block";
}

// A WAV of 22050 Hz 16-bit mono frames as written here, or with another rate in its header.
void write_wav(const std::string& path, uint32_t rate, uint32_t frames) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  const uint32_t data = frames * 2;
  const uint32_t header[] = {0x46464952u, 36 + data, 0x45564157u, 0x20746D66u, 16,  0x00010001u,
                             rate,        rate * 2,  0x00100002u, 0x61746164u, data};
  std::fwrite(header, 4, 11, f);  // little-endian host
  std::vector<int16_t> pcm(frames);
  for (uint32_t i = 0; i < frames; i++) pcm[i] = int16_t((i * 37) % 2000 - 1000);
  std::fwrite(pcm.data(), 2, frames, f);
  std::fclose(f);
}

// The format tag of a WAV file's first "fmt " chunk (0 when there is none).
int format_tag(const std::string& path) {
  const std::vector<uint8_t> b = file_bytes(path);
  for (size_t at = 12; at + 10 <= b.size();) {
    const uint32_t size = uint32_t(b[at + 4] | b[at + 5] << 8 | b[at + 6] << 16) | uint32_t(b[at + 7]) << 24;
    if (std::memcmp(&b[at], "fmt ", 4) == 0) return b[at + 8] | b[at + 9] << 8;
    at += 8 + size_t(size) + (size & 1);
  }
  return 0;
}

// What ffmpeg makes of a user's music at 96 kHz or in stereo (the extensible header with the
// PCM subformat) plays, and the picture follows it: the same bytes as the build's analysis of
// that file.
TEST_F(UserTrack, AnExtensiblePcmWavFromFfmpegPlaysAndIsAnalysed) {
  const struct {
    const char* name;
    const char* options;
    uint32_t rate;
  } cases[] = {{"UTEXT96", "-ar 96000 -ac 2", 96000}, {"UTEXT192", "-ar 192000 -ac 2", 192000},
               {"UTEXT96M", "-ar 96000 -ac 1", 96000}};
  uint32_t size = 0;
  const uint8_t* embedded = band_block(1, &size);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string wav = std::string("audios/") + c.name + ".WAV";
    ASSERT_EQ(sh("ffmpeg -y -v error -f lavfi -i "
                 "\"aevalsrc='if(gte(t,1)*lt(mod(t,0.5),0.008),0.8*sin(2*PI*1500*t),0)':d=3\" " +
                 std::string(c.options) + " -c:a pcm_s16le " + wav),
              0);
    ASSERT_EQ(format_tag(wav), 0xFFFE) << "ffmpeg writes the extensible header";
    ASSERT_EQ(sh("'" + BIN + "/music/analyse' " + wav + " " + c.name + ".hbe"), 0);
    const std::vector<uint8_t> built = file_bytes(std::string(c.name) + ".hbe");
    testing::internal::CaptureStderr();
    const int slot = band_open(&track, (std::string("audios\\") + c.name + ".WAV").c_str(),
                               embedded, size);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_GE(slot, 0);
    uint32_t rate = 0, bits = 0, frames = 0;
    ASSERT_EQ(sample_info(slot, &rate, &bits, &frames), AUDIO_OK);
    EXPECT_EQ(rate, c.rate);
    EXPECT_EQ(bits, 16u);
    EXPECT_EQ(frames, 3 * c.rate);
    ASSERT_NE(track.own, nullptr);
    ASSERT_EQ(track.count, 151);
    EXPECT_TRUE(std::vector<uint8_t>(track.own, track.own + built.size()) == built);
    EXPECT_GT(band_peak_onset(&track, 900, 1100), 60) << "the click at 1 s";
    band_close(&track);
  }
}

TEST_F(UserTrack, ATrackThatCannotPlayIsNamedOnStderr) {
  uint32_t size = 0;
  const uint8_t* embedded = band_block(1, &size);
  FILE* f = std::fopen("audios/UTTEXT.WAV", "wb");
  ASSERT_NE(f, nullptr);
  std::fputs("pas un son\n", f);
  std::fclose(f);
  write_wav("audios/UTRATE.WAV", 4160000000u, 2000);
  // ffmpeg writes these with the extensible header (tag 0xFFFE) whose subformat says what
  // the samples are: each refused with what is wrong with it.
  const std::string sine = "ffmpeg -y -v error -f lavfi -i sine=f=440:d=1:r=";
  ASSERT_EQ(sh(sine + "96000 -ac 2 -c:a pcm_f32le audios/UTFLOAT.WAV"), 0);
  ASSERT_EQ(sh(sine + "96000 -ac 2 -c:a pcm_s24le audios/UT24.WAV"), 0);
  ASSERT_EQ(sh(sine + "48000 -ac 6 -c:a pcm_s16le audios/UT6CH.WAV"), 0);
  for (const char* made : {"audios/UTFLOAT.WAV", "audios/UT24.WAV", "audios/UT6CH.WAV"})
    ASSERT_EQ(format_tag(made), 0xFFFE) << made;
  const struct {
    const char* name;
    int loads;
    std::vector<std::string> said;
  } cases[] = {
      {"audios\\UTNONE.WAV",
       0,
       {"audios\\UTNONE.WAV : introuvable sous le dossier courant comme sous celui du programme : "
        "la "
        "scene se joue sans musique\n"}},
      {"audios\\UTTEXT.WAV",
       0,
       {"audios\\UTTEXT.WAV (",
        "audios/UTTEXT.WAV) n'est pas un WAV PCM de 8 ou 16 bits, mono ou stereo : la scene se "
        "joue sans musique\n"}},
      {"audios\\UTFLOAT.WAV",
       0,
       {"audios\\UTFLOAT.WAV (",
        "audios/UTFLOAT.WAV) a des echantillons en virgule flottante (il faut un WAV PCM de 8 ou "
        "16 bits, mono ou stereo) : la scene se joue sans musique\n"}},
      {"audios\\UT24.WAV",
       0,
       {"audios\\UT24.WAV (",
        "audios/UT24.WAV) a des echantillons de 24 bits (il faut un WAV PCM de 8 ou 16 bits, mono "
        "ou stereo) : la scene se joue sans musique\n"}},
      {"audios\\UT6CH.WAV",
       0,
       {"audios\\UT6CH.WAV (",
        "audios/UT6CH.WAV) a 6 canaux (il faut un WAV PCM de 8 ou 16 bits, mono ou stereo) : la "
        "scene se joue sans musique\n"}},
      // The loader plays it; the analysis refuses such a rate, and the picture stays quiet
      // rather than follow the embedded data of another track.
      {"audios\\UTRATE.WAV",
       1,
       {"audios\\UTRATE.WAV (",
        "audios/UTRATE.WAV) : frequence de 4160000000 Hz, hors de 1000..192000 Hz : l'image ne "
        "suit pas sa musique\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStderr();
    const int slot = band_open(&track, c.name, embedded, size);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(slot >= 0, c.loads == 1);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    size_t at = 0;
    for (const std::string& part : c.said) {
      const size_t found = err.find(part, at);
      EXPECT_NE(found, std::string::npos) << err << "\nlacks: " << part;
      at = found == std::string::npos ? at : found + part.size();
    }
    if (c.loads) {
      EXPECT_EQ(track.frames, nullptr);
      EXPECT_EQ(track.own, nullptr);
    }
    band_close(&track);
  }
}

// A sparse file whose header claims 4 GB of sound: only the first 61 s are loaded, and one line
// names it the first time it is loaded, not on the scene's next round nor for the other scene
// of that track.
TEST_F(UserTrack, OfAHugeWavTheFirst61SecondsAreLoadedAndTheRestSaidOnce) {
  FILE* f = std::fopen("audios/UTHUGE.WAV", "wb");
  ASSERT_NE(f, nullptr);
  const uint32_t data = 0xFFFFFFFFu - 44;
  const uint32_t header[] = {0x46464952u, 36 + data, 0x45564157u, 0x20746D66u, 16, 0x00010001u,
                             22050,       22050 * 2, 0x00100002u, 0x61746164u, data};
  std::fwrite(header, 4, 11, f);  // little-endian host
  std::fclose(f);
  ASSERT_EQ(sh("truncate -s 4294967295 audios/UTHUGE.WAV"), 0);
  uint32_t size = 0;
  const uint8_t* embedded = band_block(1, &size);
  testing::internal::CaptureStderr();
  for (int round = 0; round < 3; round++) {
    ASSERT_GE(band_open(&track, "audios\\UTHUGE.WAV", embedded, size), 0);
    uint32_t frames = 0;
    EXPECT_EQ(sample_info(track.sample, nullptr, nullptr, &frames), AUDIO_OK);
    EXPECT_EQ(frames, 61u * 22050u);
    EXPECT_EQ(track.count, 3001) << "the analysis has its minute";
    band_close(&track);
  }
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "audios\\UTHUGE.WAV (./audios/UTHUGE.WAV) dure plus de 61 s : seules les 61 premieres "
            "secondes sont lues, le reste est laisse\n");
  std::remove("audios/UTHUGE.WAV");
}

TEST(UserTrackSoundOff, NothingIsSaidWhileSoundIsOff) {
  BandTrack track{};
  testing::internal::CaptureStderr();
  EXPECT_LT(band_open(&track, "audios\\UTNONE.WAV", nullptr, 0), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  band_close(&track);
}

TEST(BandAnalysisRuntime, FingerprintFollowsWhatTheAnalysisReads) {
  std::vector<int16_t> s(22050 * 70, 0);
  for (size_t i = 0; i < s.size(); i++) s[i] = int16_t((i * 7919) % 4001 - 2000);
  const uint32_t n = uint32_t(s.size());
  const uint32_t base = band_fingerprint(s.data(), n, 22050, nullptr);
  EXPECT_NE(band_fingerprint(s.data(), n, 44100, nullptr), base) << "the rate counts";
  EXPECT_NE(band_fingerprint(s.data(), n - 1, 22050, nullptr), base) << "the length counts";
  s[22050 * 30] ^= 1;
  EXPECT_NE(band_fingerprint(s.data(), n, 22050, nullptr), base)
      << "one sample in the minute counts";
  s[22050 * 30] ^= 1;
  s[22050 * 65] ^= 1;
  EXPECT_EQ(band_fingerprint(s.data(), n, 22050, nullptr), base) << "past 61 s nothing is read";
  // The samples are hashed in groups of four, in lanes of groups, with a tail one by one: a
  // change of any bit anywhere counts, and so does their order across groups and lanes.
  std::vector<int16_t> t(s.begin(), s.begin() + 1003);
  const uint32_t short_base = band_fingerprint(t.data(), 1003, 22050, nullptr);
  for (const size_t at : {size_t(0), size_t(3), size_t(4), size_t(15), size_t(16), size_t(991), size_t(992),
                          size_t(1002)}) {
    for (const int bit : {0, 15}) {
      t[at] = int16_t(t[at] ^ (1 << bit));
      EXPECT_NE(band_fingerprint(t.data(), 1003, 22050, nullptr), short_base) << "sample " << at << " bit " << bit;
      t[at] = int16_t(t[at] ^ (1 << bit));
    }
  }
  for (const size_t other : {size_t(1), size_t(4), size_t(16), size_t(1001)}) {
    std::swap(t[0], t[other]);
    EXPECT_NE(band_fingerprint(t.data(), 1003, 22050, nullptr), short_base) << "samples 0 and " << other << " swapped";
    std::swap(t[0], t[other]);
  }
  EXPECT_EQ(band_fingerprint(t.data(), 1003, 22050, nullptr), short_base);
  // A long track: the analysis covers the first minute only.
  uint32_t size = 0;
  uint8_t* block = band_analyse(s.data(), n, 22050, nullptr, &size);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block[4] | block[5] << 8, 3001);
  EXPECT_EQ(size, 8u + 3001u * 12u + 8u);
  std::free(block);
  EXPECT_EQ(band_analyse(s.data(), n, 999, nullptr, &size), nullptr);
  EXPECT_EQ(band_analyse(s.data(), n, 192001, nullptr, &size), nullptr);
}

}  // namespace
