// Reading WAV files for the build's analysis, bounded by the file's real size: integer PCM
// with format tag 1 or extensible (0xFFFE) of the PCM subformat, as the show's loader reads.
#include "band/track_analysis.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/samples.h"
#include "band/band_analysis.h"

namespace {

// Turns WAV bytes into mono 16-bit samples and passes them to the shared band analysis.
// pcm_read_wav loads the whole file and hands it to pcm_parse_wav, which checks structure, format,
// rate and sizes before it writes to the track, so a refused file leaves the caller's PcmTrack as
// it was. Failures return through fail, which fills the optional text and passes the code on.
// analyse_track and analysis_frame_count work on the filled track, and nothing is kept between
// calls.
uint32_t read_u32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t read_u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

int fail(std::string* why, int code, const std::string& text) {
  if (why) *why = text;
  return code;
}

}  // namespace

int pcm_parse_wav(const uint8_t* bytes, size_t size, PcmTrack* track, std::string* why) {
  if (size < 12 || std::memcmp(bytes, "RIFF", 4) != 0 || std::memcmp(bytes + 8, "WAVE", 4) != 0)
    return fail(why, PCM_NOT_WAV, "not a RIFF/WAVE file");
  // The same chunk walk as the show's loader: a later "fmt " overrides an earlier one, and the
  // first "data" chunk ends it, so a "fmt " chunk after the data is never seen.
  uint32_t format = 0, channels = 1, bits = 8, rate = 22050, subformat = 0;
  bool have_format = false, have_data = false;
  size_t pos = 12, data_at = 0;
  uint32_t data_size = 0;
  while (pos + 8 <= size) {
    const uint8_t* id = bytes + pos;
    const uint32_t chunk = read_u32(id + 4);
    const size_t body = pos + 8;
    if (std::memcmp(id, "fmt ", 4) == 0) {
      uint8_t f[16] = {};  // fields that the file lacks read as 0, as in the loader
      std::memcpy(f, bytes + body, size - body < 16 ? size - body : 16);
      format = read_u16(f);
      // An extensible header's plain tag, when the chunk holds it whole (0 otherwise).
      subformat = format == WAV_FORMAT_EXTENSIBLE && chunk >= WAV_EXTENSIBLE_FMT_BYTES &&
                          size - body >= WAV_EXTENSIBLE_FMT_BYTES
                      ? wav_extensible_subformat(bytes + body)
                      : 0;
      channels = read_u16(f + 2);
      rate = read_u32(f + 4);
      bits = read_u16(f + 14);
      have_format = true;
    } else if (std::memcmp(id, "data", 4) == 0) {
      data_at = body;
      data_size = chunk;
      have_data = true;
      break;
    }
    pos = body + size_t(chunk) + (chunk & 1);
  }
  if (!have_format) return fail(why, PCM_NOT_WAV, "no \"fmt \" chunk before the sound data");
  if (!have_data) return fail(why, PCM_NOT_WAV, "no \"data\" chunk");
  if (format == WAV_FORMAT_EXTENSIBLE && subformat != WAV_FORMAT_PCM)
    return fail(why, PCM_NOT_WAV,
                subformat == 0 ? std::string("extensible format without a PCM subformat")
                               : "extensible format of subformat " + std::to_string(subformat) +
                                     ", not integer PCM (1)");
  if (format != WAV_FORMAT_PCM && format != WAV_FORMAT_EXTENSIBLE)
    return fail(why, PCM_NOT_WAV, "format tag " + std::to_string(format) + ", not integer PCM (1)");
  if (bits != 8 && bits != 16)
    return fail(why, PCM_NOT_WAV, std::to_string(bits) + "-bit samples, not 8 or 16");
  if (channels != 1 && channels != 2)
    return fail(why, PCM_NOT_WAV, std::to_string(channels) + " channels, not 1 or 2");
  if (rate == 0) rate = 22050;  // as the loader does: the output rate
  if (!band_rate_supported(rate))
    return fail(why, PCM_REFUSED,
                "sample rate " + std::to_string(rate) + " Hz, outside " +
                    std::to_string(BAND_ANALYSIS_MIN_RATE) + ".." +
                    std::to_string(BAND_ANALYSIS_MAX_RATE) + " Hz");
  if (data_size > size - data_at)
    return fail(why, PCM_REFUSED,
                "its data chunk claims " + std::to_string(data_size) +
                    " bytes but the file holds " + std::to_string(size - data_at) +
                    " after the header");
  const uint32_t frame_bytes = channels * bits / 8;
  const size_t frames = data_size / frame_bytes;
  if (frames == 0) return fail(why, PCM_NOT_WAV, "no whole frame of sound");
  track->rate = rate;
  track->samples.assign(frames, 0);
  for (size_t i = 0; i < frames; i++) {
    const uint8_t* at = bytes + data_at + i * frame_bytes;
    int v[2] = {0, 0};
    for (uint32_t c = 0; c < channels; c++) {
      const uint8_t* p = at + c * (bits / 8);
      v[c] = bits == 16 ? int(int16_t(read_u16(p))) : (int(p[0]) - 128) * 256;
    }
    // Truncates toward zero, as the loader does: left -3 and right 0 give -1.
    track->samples[i] = int16_t(channels == 2 ? (v[0] + v[1]) / 2 : v[0]);
  }
  return PCM_OK;
}

int pcm_read_wav(const char* path, PcmTrack* track, std::string* why) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return fail(why, PCM_CANNOT_OPEN, "cannot be opened");
  // The file's real size bounds everything that follows.
  long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
    std::fclose(f);
    return fail(why, PCM_CANNOT_OPEN, "cannot be read (not a regular file?)");
  }
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  // An empty file skips the read and still reaches the parser, which reports PCM_NOT_WAV from the
  // size alone.
  const size_t got = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  if (got != bytes.size()) return fail(why, PCM_CANNOT_OPEN, "cannot be read whole");
  return pcm_parse_wav(bytes.data(), bytes.size(), track, why);
}

int analysis_frame_count(const PcmTrack& track) {
  return int(band_analysis_frames(uint32_t(track.samples.size()), track.rate));
}

std::vector<uint8_t> analyse_track(const PcmTrack& track) {
  uint32_t size = 0;
  uint8_t* block = band_analyse(track.samples.data(), uint32_t(track.samples.size()), track.rate,
                                nullptr, &size);
  // A null block leaves size at 0 and nothing to free.
  if (!block) return {};
  std::vector<uint8_t> out(block, block + size);
  // The block comes from malloc, so it is released with free once the vector holds its copy.
  std::free(block);
  return out;
}
