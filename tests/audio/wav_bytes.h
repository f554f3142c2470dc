// WAV files built byte by byte for the audio tests, and a reader over them.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "audio/samples.h"

struct WavBytes {
  std::vector<uint8_t> b;

  WavBytes& tag(const char* four) {
    b.insert(b.end(), four, four + 4);
    return *this;
  }
  WavBytes& u16(uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
    return *this;
  }
  WavBytes& u32(uint32_t v) {
    u16(v & 0xFFFF);
    return u16(v >> 16);
  }
  WavBytes& bytes(const std::vector<uint8_t>& v) {
    b.insert(b.end(), v.begin(), v.end());
    return *this;
  }
  WavBytes& riff() { return tag("RIFF").u32(0).tag("WAVE"); }  // the RIFF size is not read
  WavBytes& fmt(uint32_t format, uint32_t channels, uint32_t rate, uint32_t bits) {
    const uint32_t align = channels * bits / 8;
    return tag("fmt ").u32(16).u16(format).u16(channels).u32(rate).u32(rate * align).u16(align).u16(
        bits);
  }
  // WAVE_FORMAT_EXTENSIBLE (tag 0xFFFE), as ffmpeg writes it for stereo or above 48 kHz: the
  // plain fields, then 22 bytes of extension holding valid bits, the channel mask and the
  // subformat GUID, whose first two bytes are the plain tag (1 PCM, 3 float) and whose tail
  // is the fixed one unless tail_ok is false.
  WavBytes& fmt_extensible(uint32_t subformat, uint32_t channels, uint32_t rate, uint32_t bits,
                           uint32_t valid_bits, bool tail_ok = true) {
    const uint32_t align = channels * bits / 8;
    tag("fmt ").u32(40).u16(0xFFFE).u16(channels).u32(rate).u32(rate * align).u16(align).u16(bits);
    u16(22).u16(valid_bits).u32(channels == 2 ? 3 : 4).u16(subformat);
    const uint8_t tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                              0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, uint8_t(tail_ok ? 0x71 : 0x72)};
    b.insert(b.end(), tail, tail + 14);
    return *this;
  }
  WavBytes& chunk(const char* id, const std::vector<uint8_t>& body) {
    tag(id).u32(static_cast<uint32_t>(body.size())).bytes(body);
    if (body.size() % 2 != 0) b.push_back(0xEE);  // the pad byte
    return *this;
  }
  WavBytes& data16(const std::vector<int16_t>& frames) {
    std::vector<uint8_t> body;
    for (int16_t f : frames) {
      const auto u = static_cast<uint16_t>(f);
      body.push_back(static_cast<uint8_t>(u));
      body.push_back(static_cast<uint8_t>(u >> 8));
    }
    return chunk("data", body);
  }
};

// A 16-bit mono file of the given frames and rate.
inline std::vector<uint8_t> wav16(const std::vector<int16_t>& frames, uint32_t rate) {
  return WavBytes().riff().fmt(1, 1, rate, 16).data16(frames).b;
}

struct MemoryFile {
  // Borrowed: the vector must outlive this object and its readers.
  const std::vector<uint8_t>* bytes;
  uint32_t at = 0;
  WavReader reader() {
    return {this, [](void* u, void* buffer, size_t n) -> size_t {
              auto* f = static_cast<MemoryFile*>(u);
              const size_t size = f->bytes->size();
              // A seek may land past the end; that counts as nothing left, where the unsigned
              // subtraction would wrap.
              const size_t left = f->at < size ? size - f->at : 0;
              const size_t got = n < left ? n : left;
              if (got != 0) std::memcpy(buffer, f->bytes->data() + f->at, got);
              f->at += static_cast<uint32_t>(got);
              return got;
            },
            [](void* u, uint32_t offset) {
              static_cast<MemoryFile*>(u)->at = offset;
              return 0;
            },
            [](void* u) { return static_cast<MemoryFile*>(u)->at; }};
  }
};

inline int load_bytes(const std::vector<uint8_t>& bytes, WavNotes* notes = nullptr) {
  MemoryFile f{&bytes};
  const WavReader r = f.reader();
  return load_sample_from(&r, notes);
}
