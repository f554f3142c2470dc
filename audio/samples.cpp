// The WAV loader and the sample bank.
//
// Format notes:
// - A RIFF file is "RIFF", a 32-bit size (ignored here), "WAVE", then chunks: a 4-byte id, a
//   32-bit little-endian size and that many bytes, plus one pad byte when the size is odd.
// - Only integer PCM, 8 or 16 bits, mono or stereo is taken: format tag 1, or tag 0xFFFE
//   (WAVE_FORMAT_EXTENSIBLE, which ffmpeg writes for stereo and above 48 kHz) whose subformat
//   GUID is that of PCM. Its valid-bits and channel-mask fields change nothing: the samples
//   fill their containers from the top. 8-bit samples are unsigned with 128 as silence; 16-bit
//   samples are signed little-endian.
// - A later "fmt " overrides an earlier one; the walk stops at the first "data", so a "fmt "
//   after it is never seen and the file is refused.
// - A data chunk that claims more than the file holds decodes to a silent tail.
// - Of a data chunk longer than SAMPLE_MAX_SECONDS only those seconds are read.
#include "audio/samples.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "audio/file_lookup.h"
#include "audio/mixer.h"
#include "core/file_open.h"

SampleBank sample_bank;

namespace {

constexpr uint32_t BLOCK_FRAMES = 128;   // the progress callback runs after each such block
constexpr uint32_t MAX_FRAME_BYTES = 4;  // 16-bit stereo

uint32_t le32(const uint8_t* b) {
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
         static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}
uint16_t le16(const uint8_t* b) { return static_cast<uint16_t>(b[0] | b[1] << 8); }

int first_free_slot() {
  for (int i = 0; i < SAMPLE_SLOTS; i++) {
    if (sample_bank.slots[i].data == nullptr) return i;
  }
  return -1;
}

bool read_exact(const WavReader* r, void* buffer, size_t bytes) {
  return r->read(r->user, buffer, bytes) == bytes;
}

// Seeks past a chunk body of the given size and its pad byte. An offset beyond 32 bits cannot
// be inside any file this reads, so it ends the walk as the end of the file would.
bool skip_to(const WavReader* r, uint32_t body_start, uint32_t size) {
  const uint64_t next = static_cast<uint64_t>(body_start) + size + (size & 1u);
  if (next > 0xFFFFFFFFu) return false;
  return r->seek(r->user, static_cast<uint32_t>(next)) == 0;
}

int16_t decode_value(const uint8_t* b, uint32_t bits) {
  if (bits == 16) return static_cast<int16_t>(le16(b));
  return static_cast<int16_t>((static_cast<int>(b[0]) - 128) * 256);
}

// floor(rate * 65536 / output) without a 64-bit product: divides before multiplying, so every
// term stays in 32 bits for output rates below 65536.
uint32_t step_of(uint32_t rate, uint32_t output) {
  const uint32_t step = (rate / output) * 65536u + ((rate % output) * 65536u) / output;
  return step == 0 ? 1 : step;
}

struct FileReader {
  std::FILE* file;
};
size_t file_read(void* user, void* buffer, size_t bytes) {
  return std::fread(buffer, 1, bytes, static_cast<FileReader*>(user)->file);
}
int file_seek(void* user, uint32_t offset) {
  return std::fseek(static_cast<FileReader*>(user)->file, static_cast<long>(offset), SEEK_SET);
}
uint32_t file_tell(void* user) {
  const long at = std::ftell(static_cast<FileReader*>(user)->file);
  return at < 0 ? 0 : static_cast<uint32_t>(at);
}

}  // namespace

int load_sample_from(const WavReader* r, WavNotes* notes) {
  WavNotes ignored;
  if (notes == nullptr) notes = &ignored;
  *notes = WavNotes();
  const auto refuse = [notes](int why, uint32_t value) {
    notes->refusal = why;
    notes->value = value;
    return -AUDIO_BAD_FORMAT;
  };
  if (!audio_sound_on()) return -AUDIO_OFF;
  const int slot = first_free_slot();
  if (slot < 0) return -AUDIO_BANK_FULL;

  uint8_t head[12];
  if (!read_exact(r, head, sizeof head) || std::memcmp(head, "RIFF", 4) != 0 ||
      std::memcmp(head + 8, "WAVE", 4) != 0) {
    return refuse(WAV_NOT_RIFF, 0);
  }

  uint32_t channels = 1, bits = 8, rate = sample_bank.output_rate, format = 0;
  // Of an extensible header: whether its subformat could be read, and its plain tag.
  bool subformat_seen = false;
  uint32_t subformat = 0;
  bool format_seen = false, data_seen = false;
  uint32_t data_size = 0, data_offset = 0;
  for (;;) {
    uint8_t id[4];
    if (!read_exact(r, id, sizeof id)) break;  // end of file: no more chunks
    uint8_t size_bytes[4] = {0, 0, 0, 0};
    const uint32_t size = read_exact(r, size_bytes, sizeof size_bytes) ? le32(size_bytes) : 0;
    if (std::memcmp(id, "fmt ", 4) == 0) {
      const uint32_t body = r->tell(r->user);
      // Fields that a short chunk at the end of the file lacks read as 0.
      uint8_t f[WAV_EXTENSIBLE_FMT_BYTES] = {};
      r->read(r->user, f, 16);
      format = le16(f);
      channels = le16(f + 2);
      rate = le32(f + 4);
      // f + 8: byte rate, f + 12: block align; both follow from the others and are ignored.
      bits = le16(f + 14);
      format_seen = true;
      subformat_seen = format == WAV_FORMAT_EXTENSIBLE && size >= WAV_EXTENSIBLE_FMT_BYTES &&
                       read_exact(r, f + 16, WAV_EXTENSIBLE_FMT_BYTES - 16);
      subformat = subformat_seen ? wav_extensible_subformat(f) : 0;
      if (!skip_to(r, body, size)) break;
    } else if (std::memcmp(id, "data", 4) == 0) {
      data_size = size;
      data_offset = r->tell(r->user);
      data_seen = true;
      break;  // nothing after the first data chunk is read
    } else if (!skip_to(r, r->tell(r->user), size)) {
      break;
    }
  }

  if (!format_seen || !data_seen) return refuse(WAV_NOT_RIFF, 0);
  if (format == WAV_FORMAT_EXTENSIBLE) {
    if (!subformat_seen) return refuse(WAV_SHORT_EXTENSIBLE, 0);
    if (subformat == WAV_FORMAT_FLOAT) return refuse(WAV_FLOAT, 0);
    if (subformat != WAV_FORMAT_PCM) return refuse(WAV_OTHER_SUBFORMAT, 0);
  } else if (format == WAV_FORMAT_FLOAT) {
    return refuse(WAV_FLOAT, 0);
  } else if (format != WAV_FORMAT_PCM) {
    return refuse(WAV_OTHER_FORMAT, format);
  }
  if (bits != 8 && bits != 16) return refuse(WAV_BITS, bits);
  if (channels != 1 && channels != 2) return refuse(WAV_CHANNELS, channels);
  if (rate == 0) rate = sample_bank.output_rate;
  const uint32_t frame_bytes = channels * bits / 8;
  const uint32_t claimed = data_size / frame_bytes;
  if (claimed == 0) return refuse(WAV_NO_FRAME, 0);
  const uint64_t most = static_cast<uint64_t>(SAMPLE_MAX_SECONDS) * rate;
  const uint32_t frames = claimed > most ? static_cast<uint32_t>(most) : claimed;

  if (static_cast<uint64_t>(frames) * 2 > SIZE_MAX) return -AUDIO_NO_MEMORY;
  // Zeroed at allocation: a tail that the file lacks is silence without being written.
  auto* data = static_cast<int16_t*>(std::calloc(frames, 2));
  if (data == nullptr) return -AUDIO_NO_MEMORY;

  // A file shorter than its data chunk says is not an error: from the start of the block that
  // could not be read whole to the end of the data, the frames stay silent.
  uint32_t done = 0;
  const bool seek_failed = r->seek(r->user, data_offset) != 0;
  uint8_t block[BLOCK_FRAMES * MAX_FRAME_BYTES];
  while (done < frames && !seek_failed) {
    const uint32_t n = frames - done < BLOCK_FRAMES ? frames - done : BLOCK_FRAMES;
    if (!read_exact(r, block, static_cast<size_t>(n) * frame_bytes)) break;
    const uint8_t* b = block;
    for (uint32_t i = 0; i < n; i++, b += frame_bytes) {
      if (channels == 1) {
        data[done + i] = decode_value(b, bits);
      } else {
        // Truncates toward zero: left -3 and right 0 give -1.
        const int sum = decode_value(b, bits) + decode_value(b + bits / 8, bits);
        data[done + i] = static_cast<int16_t>(sum / 2);
      }
    }
    done += n;
    // Keeps the output fed while a long file decodes (the callback is the audio pump).
    if (n == BLOCK_FRAMES && sample_bank.progress != nullptr) sample_bank.progress();
  }

  notes->left_frames = claimed - frames;
  SampleSlot& s = sample_bank.slots[slot];
  s.data = data;
  s.frames = frames;
  s.rate = rate;
  s.bits = bits;
  s.step = step_of(rate, sample_bank.output_rate);
  return slot;
}

int load_sample(const char* path, WavNotes* notes) {
  if (notes != nullptr) *notes = WavNotes();
  if (!audio_sound_on()) return -AUDIO_OFF;  // the file is not touched
  if (first_free_slot() < 0) return -AUDIO_BANK_FULL;
  std::string host_path;
  if (path == nullptr || !file_lookup(path, &host_path)) return -AUDIO_OPEN_FAILED;
  FileReader f{file_open_read(host_path.c_str(), "rb")};
  if (f.file == nullptr) return -AUDIO_OPEN_FAILED;
  const WavReader reader = {&f, file_read, file_seek, file_tell};
  const int result = load_sample_from(&reader, notes);
  std::fclose(f.file);
  return result;
}

int release_sample(int slot) {
  if (!audio_sound_on()) return AUDIO_OFF;
  mixer_request_declick();  // also for a bad slot: the caller meant to cut the sound here
  if (slot < 0 || slot >= SAMPLE_SLOTS || sample_bank.slots[slot].data == nullptr) {
    return AUDIO_BAD_SLOT;
  }
  mixer_stop_slot(slot);
  std::free(sample_bank.slots[slot].data);
  sample_bank.slots[slot].data = nullptr;
  return AUDIO_OK;
}

int sample_info(int slot, uint32_t* rate, uint32_t* bits, uint32_t* frames) {
  if (slot < 0 || slot >= SAMPLE_SLOTS || sample_bank.slots[slot].data == nullptr) {
    return AUDIO_BAD_SLOT;
  }
  const SampleSlot& s = sample_bank.slots[slot];
  if (rate != nullptr) *rate = s.rate;
  if (bits != nullptr) *bits = s.bits;
  if (frames != nullptr) *frames = s.frames;
  return AUDIO_OK;
}

void free_all_samples() {
  mixer_stop_all_voices();
  for (SampleSlot& s : sample_bank.slots) {
    std::free(s.data);
    s.data = nullptr;
  }
}

void sample_bank_reset(uint32_t output_rate) {
  for (SampleSlot& s : sample_bank.slots) s.data = nullptr;
  sample_bank.output_rate = output_rate;
}
