#include "tests/record/record_fixture.h"

#include <cstdio>
#include <cstring>

#include <zlib.h>

#include "platform/headless/headless.h"
#include "record/avi.h"
#include "video/framebuffer.h"
#include "video/palette.h"

Bytes read_file(const std::string& path) {
  Bytes b;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return b;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
  std::fclose(f);
  return b;
}

uint32_t le32(const Bytes& b, size_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
         static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

uint32_t le16(const Bytes& b, size_t at) {
  return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8;
}

Bytes capture_writes(const std::function<void()>& body) {
  RecorderState saved = recorder;
  recorder = RecorderState{};
  recorder.file = std::tmpfile();
  body();
  std::fflush(recorder.file);
  std::rewind(recorder.file);
  Bytes b;
  uint8_t buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, recorder.file)) > 0) b.insert(b.end(), buf, buf + n);
  std::fclose(recorder.file);
  recorder = saved;
  return b;
}

std::vector<Chunk> movi_chunks(const Bytes& file) {
  std::vector<Chunk> chunks;
  size_t at = 326;
  while (at + 8 <= file.size()) {
    Chunk c;
    c.code.assign(reinterpret_cast<const char*>(&file[at]), 4);
    if (c.code == "idx1") break;
    const uint32_t size = le32(file, at + 4);
    if (at + 8 + size > file.size()) break;
    c.offset = at;
    c.payload.assign(file.begin() + static_cast<long>(at + 8),
                     file.begin() + static_cast<long>(at + 8 + size));
    chunks.push_back(c);
    at += 8 + size + (size & 1);
  }
  return chunks;
}

Inflater::Inflater() {
  z_stream* z = new z_stream;
  std::memset(z, 0, sizeof *z);
  inflateInit(z);
  stream_ = z;
}

Inflater::~Inflater() {
  z_stream* z = static_cast<z_stream*>(stream_);
  inflateEnd(z);
  delete z;
}

bool Inflater::feed(const uint8_t* data, size_t n, Bytes* out) {
  z_stream* z = static_cast<z_stream*>(stream_);
  z->next_in = const_cast<Bytef*>(data);
  z->avail_in = static_cast<uInt>(n);
  uint8_t buf[65536];
  for (;;) {
    z->next_out = buf;
    z->avail_out = sizeof buf;
    const int rc = inflate(z, Z_SYNC_FLUSH);
    out->insert(out->end(), buf, buf + (sizeof buf - z->avail_out));
    if (rc == Z_BUF_ERROR && z->avail_in == 0) return true;  // all input used
    if (rc != Z_OK) return false;
    if (z->avail_in == 0 && z->avail_out != 0) return true;
  }
}

void recording_environment() {
  headless_use();
  if (frame_pixels == nullptr) framebuffer_create();
  framebuffer_clear(0);
  uint8_t black[PALETTE_BYTES] = {};
  palette_set(black);
}

std::string test_path(const std::string& name) {
  std::remove(name.c_str());
  return name;
}

std::string run_command(const std::string& command, int* status) {
  std::string out;
  std::FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) {
    *status = -1;
    return out;
  }
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  *status = pclose(p);
  return out;
}
