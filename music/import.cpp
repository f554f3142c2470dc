// The track importer: libsndfile decodes, libsamplerate converts the rate, libebur128 measures.
#include "music/import.h"

#include <ebur128.h>
#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Takes a whole sound file in memory and turns it into levelled 16-bit samples, then writes such
// samples out as a WAV. Data moves one way: size and header checks, decoding through callbacks
// over the byte buffer, mono mixing, rate conversion, measuring, gain and rounding. Each stage
// relies on the limits set by the one before, so the checks must stay ahead of the allocations
// they bound. Loudness is measured after the rate conversion and again after rounding, so both
// figures describe audio at the output rate. A refusal leaves its reason in the result and ends
// the import at once.
uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// A WAV's header checked against the file before libsndfile sees it: the sizes of its chunks
// must lie within the file, and its rate and channels must be sensible.
bool wav_header_ok(const uint8_t* bytes, size_t size, std::string* why) {
  if (size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0)
    return true;  // not a RIFF WAVE: libsndfile judges it
  size_t pos = 12;
  while (pos + 8 <= size) {
    const uint8_t* id = bytes + pos;
    const uint32_t chunk = le32(id + 4);
    const size_t body = pos + 8;
    // The fields are read before the chunk's claimed size is checked below, so this test itself
    // must prove that 16 body bytes exist. A shorter fmt chunk is left for libsndfile to judge.
    if (std::memcmp(id, "fmt ", 4) == 0 && chunk >= 16 && body + 16 <= size) {
      const uint32_t channels = le16(id + 10), rate = le32(id + 12);
      if (rate < uint32_t(IMPORT_MIN_RATE) || rate > uint32_t(IMPORT_MAX_RATE)) {
        *why = "its header claims a sample rate of " + std::to_string(rate) + " Hz (" +
               std::to_string(IMPORT_MIN_RATE) + " to " + std::to_string(IMPORT_MAX_RATE) +
               " Hz are taken): the file is damaged; export it again";
        return false;
      }
      if (channels == 0 || channels > uint32_t(IMPORT_MAX_CHANNELS)) {
        *why = "its header claims " + std::to_string(channels) + " channels (1 to " +
               std::to_string(IMPORT_MAX_CHANNELS) +
               " are taken): the file is damaged; export it again";
        return false;
      }
    }
    // The loop condition guarantees body <= size, so this subtraction cannot wrap, whereas adding
    // a huge chunk size to body could on a 32-bit size_t. With size 100 and body 44, a claim of 56
    // passes and 57 is refused.
    if (chunk > size - body) {
      // The id as text, for the refusal's one line: a damaged file's bytes may be a NUL, which
      // would cut the line, or a terminal's control codes.
      std::string name(reinterpret_cast<const char*>(id), 4);
      for (char& ch : name)
        if (ch < 0x20 || ch > 0x7E) ch = '?';
      *why = "its \"" + name + "\" chunk claims " + std::to_string(chunk) +
             " bytes but the file holds only " + std::to_string(size - body) +
             " after it: the file is damaged or cut short; export it again";
      return false;
    }
    if (std::memcmp(id, "data", 4) == 0) break;
    // RIFF chunks are padded to an even length: a 5-byte body at 20 puts the next header at 26. If
    // the pad byte of the last chunk is absent, pos ends at size + 1 and the loop simply stops.
    pos = body + size_t(chunk) + (chunk & 1);
  }
  return true;
}

// libsndfile reading from the bytes in memory.
struct Memory {
  const uint8_t* bytes;
  sf_count_t size;
  sf_count_t at;
};
sf_count_t mem_length(void* user) { return static_cast<Memory*>(user)->size; }
sf_count_t mem_seek(sf_count_t offset, int whence, void* user) {
  Memory* m = static_cast<Memory*>(user);
  sf_count_t to = whence == SEEK_SET   ? offset
                  : whence == SEEK_CUR ? m->at + offset
                                       : m->size + offset;
  // Seeking exactly to the end is allowed, and the next read then returns 0. A refused seek leaves
  // the position where it was.
  if (to < 0 || to > m->size) return -1;
  m->at = to;
  return to;
}
sf_count_t mem_read(void* buffer, sf_count_t count, void* user) {
  Memory* m = static_cast<Memory*>(user);
  // A read near the end is shortened to the bytes that remain, so the copy never leaves the
  // buffer.
  const sf_count_t n = std::max<sf_count_t>(0, std::min(count, m->size - m->at));
  if (n > 0) std::memcpy(buffer, m->bytes + m->at, size_t(n));
  m->at += n;
  return n;
}
sf_count_t mem_write(const void*, sf_count_t, void*) { return 0; }
sf_count_t mem_tell(void* user) { return static_cast<Memory*>(user)->at; }

// Returns -HUGE_VAL both for silence and when measuring fails, so callers must test the result
// with isfinite. The peak is a linear sample value, not decibels, and stays untouched if the state
// cannot be created; the caller therefore initialises it.
double loudness_of(const std::vector<float>& x, double* peak) {
  ebur128_state* st = ebur128_init(1, IMPORT_RATE, EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK);
  if (!st) return -HUGE_VAL;
  ebur128_add_frames_float(st, x.data(), x.size());
  double lufs = -HUGE_VAL;
  if (ebur128_loudness_global(st, &lufs) != EBUR128_SUCCESS) lufs = -HUGE_VAL;
  if (peak && ebur128_sample_peak(st, 0, peak) != EBUR128_SUCCESS) *peak = 0;
  ebur128_destroy(&st);
  return lufs;
}

int16_t to_pcm(float v) {
  const long s = std::lrint(double(v) * 32768.0);
  // Full scale is asymmetric: -1.0 maps to -32768, but 1.0 gives 32768 and must be clamped to
  // 32767 before the narrowing cast.
  return int16_t(std::clamp(s, -32768L, 32767L));
}

}  // namespace

bool import_audio(const uint8_t* bytes, size_t size, ImportResult* result) {
  *result = ImportResult();
  // This must come before any use of bytes, since an empty vector's data() may be null.
  if (size == 0) {
    result->error = "the file is empty: put a sound file there, or remove it";
    return false;
  }
  if (size > IMPORT_MAX_FILE_BYTES) {
    result->error = "the file is larger than 1 GiB: keep only the first minute of it";
    return false;
  }
  if (!wav_header_ok(bytes, size, &result->error)) return false;

  Memory memory = {bytes, sf_count_t(size), 0};
  SF_VIRTUAL_IO io = {mem_length, mem_seek, mem_read, mem_write, mem_tell};
  SF_INFO info = {};
  SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &memory);
  if (!file) {
    result->error = std::string("not a sound file that can be read (") + sf_strerror(nullptr) +
                    "): use WAV, FLAC, Ogg Vorbis or Opus, MP3 or AIFF, or remove it";
    return false;
  }
  // Checked again on what libsndfile reports, because formats other than RIFF WAVE pass the header
  // check unexamined. The values bound the buffers allocated below.
  if (info.samplerate < IMPORT_MIN_RATE || info.samplerate > IMPORT_MAX_RATE) {
    sf_close(file);
    result->error = "sample rate " + std::to_string(info.samplerate) + " Hz (" +
                    std::to_string(IMPORT_MIN_RATE) + " to " + std::to_string(IMPORT_MAX_RATE) +
                    " Hz are taken): convert it to 44100 Hz";
    return false;
  }
  if (info.channels < 1 || info.channels > IMPORT_MAX_CHANNELS) {
    sf_close(file);
    result->error = std::to_string(info.channels) + " channels (1 to " +
                    std::to_string(IMPORT_MAX_CHANNELS) + " are taken): mix it down to stereo";
    return false;
  }

  // Decoded a block at a time, mixed to mono at once; the first minute only.
  const size_t channels = size_t(info.channels);
  // Counted in input frames, before conversion: 44100 Hz gives 2646000.
  const size_t keep = size_t(IMPORT_MAX_SECONDS * info.samplerate);
  constexpr sf_count_t BLOCK = 4096;
  std::vector<float> block(size_t(BLOCK) * channels), mono;
  while (mono.size() < keep) {
    // Trims the last block so that mono never exceeds keep: at 44100 Hz, 645 full blocks leave
    // 4080 frames.
    const sf_count_t want = std::min<sf_count_t>(BLOCK, sf_count_t(keep - mono.size()));
    const sf_count_t got = sf_readf_float(file, block.data(), want);
    if (got <= 0) break;
    for (sf_count_t i = 0; i < got; i++) {
      double sum = 0;
      for (size_t c = 0; c < channels; c++) sum += block[size_t(i) * channels + c];
      mono.push_back(float(sum / double(channels)));
    }
  }
  // The error must be fetched while the handle is still open. It matters only if nothing was
  // decoded; otherwise the frames obtained so far are used.
  const int decode_error = sf_error(file);
  sf_close(file);
  if (mono.empty()) {
    result->error = decode_error ? std::string("its sound cannot be decoded (") +
                                       sf_error_number(decode_error) + "): export it again"
                                 : "it holds no sound: put a track of at least a few seconds there";
    return false;
  }

  std::vector<float> out;
  if (info.samplerate == int(IMPORT_RATE)) {
    out.swap(mono);
  } else {
    // The length the rate gives, to the nearest frame. libsamplerate often stops a frame
    // short of it at the end of its input, so it is given some silence beyond the end, and
    // what it makes of that silence is cut off again.
    const size_t frames =
        size_t((uint64_t(mono.size()) * IMPORT_RATE + uint64_t(info.samplerate) / 2) /
               uint64_t(info.samplerate));
    constexpr size_t TAIL = 32;  // input frames: at least 3 output frames even from 192 kHz
    // The silence is added after frames was computed, so it does not count towards the final
    // length.
    mono.resize(mono.size() + TAIL, 0.0f);
    const double ratio = double(IMPORT_RATE) / info.samplerate;
    // Spare room keeps the buffer's size from limiting the converter: 1000 frames at 44100 Hz
    // become 1032 with the tail, and the buffer holds 516 + 16.
    out.resize(size_t(std::ceil(double(mono.size()) * ratio)) + 16);
    SRC_DATA src = {};
    src.data_in = mono.data();
    src.input_frames = long(mono.size());
    src.data_out = out.data();
    src.output_frames = long(out.size());
    src.src_ratio = ratio;
    if (const int e = src_simple(&src, SRC_SINC_BEST_QUALITY, 1)) {
      result->error = std::string("its rate cannot be converted (") + src_strerror(e) + ")";
      return false;
    }
    // For those 1000 frames the result is cut to 500, or less if the converter produced fewer.
    out.resize(std::min(size_t(src.output_frames_gen), frames));
  }
  // Reached by tiny inputs: one frame at 192000 Hz rounds to zero output frames.
  if (out.empty()) {
    result->error =
        "it holds too little sound to play: put a track of at least a few seconds there";
    return false;
  }

  double peak = 0;
  result->loudness_in = loudness_of(out, &peak);
  double gain = 1.0;
  // Silence measures as minus infinity, which would make the gain infinite, so it keeps a gain of
  // 1.
  if (std::isfinite(result->loudness_in)) {
    gain = std::pow(10.0, (IMPORT_TARGET_LUFS - result->loudness_in) / 20.0);
    // An input at -26 LUFS asks for a gain of about 1.995. With a peak of 0.6 that would reach
    // 1.197, so the gain becomes 0.891 / 0.6, about 1.485. The division is sound because a zero
    // peak cannot enter this branch.
    if (peak * gain > IMPORT_PEAK) {
      gain = IMPORT_PEAK / peak;
      result->peak_limited = true;
    }
  }
  result->samples.resize(out.size());
  std::vector<float> scaled(out.size());
  for (size_t i = 0; i < out.size(); i++) {
    result->samples[i] = to_pcm(float(double(out[i]) * gain));
    // Rebuilt from the rounded integers, so loudness_out describes the samples actually delivered.
    scaled[i] = float(result->samples[i] / 32768.0);
  }
  result->loudness_out = loudness_of(scaled, nullptr);
  result->seconds = double(out.size()) / IMPORT_RATE;
  return true;
}

bool write_show_wav(const char* path, const std::vector<int16_t>& samples) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  const uint32_t data = uint32_t(samples.size() * 2);
  uint8_t h[44];
  const auto put32 = [&](int at, uint32_t v) {
    for (int i = 0; i < 4; i++) h[at + i] = uint8_t(v >> (8 * i));
  };
  const auto put16 = [&](int at, uint32_t v) {
    h[at] = uint8_t(v);
    h[at + 1] = uint8_t(v >> 8);
  };
  std::memcpy(h, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 22050 samples give 44100 data bytes, 44136
  // here and a file of 44144.
  put32(4, 36 + data);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put32(16, 16);
  put16(20, 1);  // integer PCM
  put16(22, 1);  // mono
  put32(24, IMPORT_RATE);
  put32(28, IMPORT_RATE * 2);
  put16(32, 2);
  put16(34, 16);
  std::memcpy(h + 36, "data", 4);
  put32(40, data);
  bool ok = std::fwrite(h, 1, sizeof h, f) == sizeof h;
  for (int16_t s : samples) {
    // Bytes are split by hand, low byte first, so the file is the same on any host: -2 is written
    // as FE FF.
    const uint8_t b[2] = {uint8_t(uint16_t(s)), uint8_t(uint16_t(s) >> 8)};
    ok = ok && std::fwrite(b, 1, 2, f) == 2;
  }
  // fclose comes first in the expression so that the file is closed even after a failed write. Its
  // own result counts too, because buffered data may only fail when flushed here.
  return std::fclose(f) == 0 && ok;
}
