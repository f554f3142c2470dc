// The recorder against ffmpeg's own ZMBV encoder and against zlib level 1, on the same frames.
//
// A fixed sequence of pictures (moving shapes, a strip of noise, palette cycling and whole-
// palette changes, a still stretch) is made once in memory as palette indices. Then:
//   ours    the recorder as /REC /FAST runs it (capture, conversion, ZMBV, deflate, AVI file,
//           315 samples of silence per frame), CPU time of this process;
//   zlib 1  the same ZMBV frame payloads (key frames every 300, XOR blocks) compressed by
//           zlib at level 1 with a sync flush per frame, CPU time;
//   ffmpeg  "ffmpeg -c:v zmbv" on the same 32-bit pictures read from a raw file, CPU time of
//           the child, minus a run that reads the same input and encodes nothing.
// Sizes are the video payload bytes (ffprobe's packet sizes for the two AVI files).
//
// Usage: record_bench <work directory> [frames [ours]]   ("ours": only the recorder, for profiling)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include "core/clock.h"
#include "platform/headless/headless.h"
#include "record/avi.h"
#include "record/recorder.h"
#include "record/zmbv.h"
#include "video/framebuffer.h"
#include "video/palette.h"

namespace {

struct Frame {
  std::vector<uint8_t> pixels;
  uint8_t palette[768];
};

void make_frame(uint32_t t, Frame* f) {
  f->pixels.resize(64000);
  uint8_t* p = f->pixels.data();
  // Still for the 100 frames after every 400: nothing moves.
  const uint32_t m = t % 400 < 300 ? t : t - t % 400 + 300;
  for (int y = 0; y < 200; y++) {
    for (int x = 0; x < 320; x++) p[320 * y + x] = static_cast<uint8_t>((x / 8 + y / 4) & 0x7F);
  }
  for (int k = 0; k < 6; k++) {
    const int w = 24 + 8 * k, h = 16 + 6 * k;
    const int rx = static_cast<int>((m * static_cast<uint32_t>(k + 1) * 2 + 37u * static_cast<uint32_t>(k)) % static_cast<uint32_t>(320 - w));
    const int ry = static_cast<int>((m * static_cast<uint32_t>(k + 2) + 53u * static_cast<uint32_t>(k)) % static_cast<uint32_t>(200 - h));
    for (int y = ry; y < ry + h; y++) std::memset(p + 320 * y + rx, 160 + 12 * k, static_cast<size_t>(w));
  }
  uint32_t seed = m * 2654435761u + 7;
  for (int y = 170; y < 200; y++) {
    for (int x = 260; x < 320; x++) {
      seed = seed * 1103515245u + 12345u;
      p[320 * y + x] = static_cast<uint8_t>(128 + (seed >> 28));
    }
  }
  for (int i = 0; i < 256; i++) {
    const uint32_t shift = m / 70;
    f->palette[3 * i] = static_cast<uint8_t>((static_cast<uint32_t>(i) + shift) & 63);
    f->palette[3 * i + 1] = static_cast<uint8_t>((static_cast<uint32_t>(i) * 3) & 63);
    f->palette[3 * i + 2] = static_cast<uint8_t>(63 - (i & 63));
  }
  f->palette[3 * 160] = static_cast<uint8_t>(m & 63);
}

double cpu_seconds(int who) {
  rusage u;
  getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double wall_seconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// CPU seconds of a shell command (its children included).
double child_cpu(const std::string& command) {
  const double before = cpu_seconds(RUSAGE_CHILDREN);
  if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
  return cpu_seconds(RUSAGE_CHILDREN) - before;
}

long video_bytes(const std::string& avi) {
  std::FILE* p = popen(("ffprobe -v error -select_streams v:0 -show_entries packet=size -of "
                        "csv=p=0 '" + avi + "'").c_str(), "r");
  long total = 0, n = 0;
  while (std::fscanf(p, "%ld", &n) == 1) total += n;
  pclose(p);
  return total;
}

// The ZMBV payload of one frame before compression: the whole picture, or the block table and
// the XOR rows of the changed blocks.
void zmbv_raw_payload(const uint8_t* cur, const uint8_t* prev, bool key, std::vector<uint8_t>* out) {
  if (key) {
    out->assign(cur, cur + 256000);
    return;
  }
  out->assign(520, 0);
  for (uint32_t n = 0; n < 260; n++) {
    const uint32_t c = n % 20, r = n / 20, h = r == 12 ? 8 : 16;
    for (uint32_t y = 16 * r; y < 16 * r + h; y++) {
      if (std::memcmp(cur + y * 1280 + 64 * c, prev + y * 1280 + 64 * c, 64) != 0) {
        (*out)[2 * n] = 1;
        break;
      }
    }
  }
  for (uint32_t n = 0; n < 260; n++) {
    if ((*out)[2 * n] == 0) continue;
    const uint32_t c = n % 20, r = n / 20, h = r == 12 ? 8 : 16;
    for (uint32_t y = 16 * r; y < 16 * r + h; y++) {
      for (uint32_t i = 0; i < 64; i++) out->push_back(cur[y * 1280 + 64 * c + i] ^ prev[y * 1280 + 64 * c + i]);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: record_bench <work directory> [frames]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const uint32_t frames = argc > 2 ? static_cast<uint32_t>(std::atoi(argv[2])) : 2100;

  std::vector<Frame> seq(frames);
  for (uint32_t t = 0; t < frames; t++) make_frame(t, &seq[t]);

  headless_use();
  framebuffer_create();

  // Ours: exactly the recorder's per-frame work.
  const std::string ours = dir + "/ours.avi";
  std::vector<uint8_t> pictures;  // the converted pictures, for the other two encoders
  pictures.resize(static_cast<size_t>(frames) * 256000);
  double ours_cpu = 0, ours_wall = 0;
  {
    recorder_start(ours.c_str(), RECORD_FAST);
    const double c0 = cpu_seconds(RUSAGE_SELF), w0 = wall_seconds();
    for (uint32_t t = 0; t < frames; t++) {
      std::memcpy(frame_pixels, seq[t].pixels.data(), 64000);
      palette_set(seq[t].palette);
      present_frame();
      recorder_frame();
    }
    recorder_stop();
    ours_cpu = cpu_seconds(RUSAGE_SELF) - c0;
    ours_wall = wall_seconds() - w0;
  }
  if (argc > 3 && std::strcmp(argv[3], "ours") == 0) {
    std::printf("ours: %.3f s CPU for %u frames, %.1f x real time\n", ours_cpu, frames,
                frames / 70.0 / ours_cpu);
    return 0;
  }
  // The same pictures again, kept this time (outside the timing).
  for (uint32_t t = 0; t < frames; t++) {
    recorder.picture_current = &pictures[static_cast<size_t>(t) * 256000];
    zmbv_convert_frame(seq[t].pixels.data(), seq[t].palette, 256);
  }
  recorder.picture_current = nullptr;

  // zlib level 1 on the same ZMBV payloads.
  double zlib_cpu = 0;
  long zlib_bytes = 0;
  {
    z_stream z;
    std::memset(&z, 0, sizeof z);
    std::vector<uint8_t> raw, out(600000);
    const double c0 = cpu_seconds(RUSAGE_SELF);
    bool open = false;
    for (uint32_t t = 0; t < frames; t++) {
      const bool key = t % 300 == 0;
      const uint8_t* cur = &pictures[static_cast<size_t>(t) * 256000];
      zmbv_raw_payload(cur, key ? cur : cur - 256000, key, &raw);
      if (key) {
        if (open) deflateEnd(&z);
        deflateInit(&z, 1);
        open = true;
        zlib_bytes += 7;
      } else {
        zlib_bytes += 1;
      }
      z.next_in = raw.data();
      z.avail_in = static_cast<uInt>(raw.size());
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, Z_SYNC_FLUSH);
      zlib_bytes += static_cast<long>(out.size() - z.avail_out);
    }
    if (open) deflateEnd(&z);
    zlib_cpu = cpu_seconds(RUSAGE_SELF) - c0;
  }

  // ffmpeg's ZMBV encoder on the same pictures.
  const std::string raw = dir + "/pictures.bgr0";
  {
    std::FILE* f = std::fopen(raw.c_str(), "wb");
    std::fwrite(pictures.data(), 1, pictures.size(), f);
    std::fclose(f);
  }
  const std::string input = "ffmpeg -nostdin -y -v error -f rawvideo -pix_fmt bgr0 -s 320x200 -r 70 -i '" + raw + "' ";
  const std::string theirs = dir + "/ffmpeg_zmbv.avi";
  const double ff_null = child_cpu(input + "-f null -");
  const double ff_zmbv = child_cpu(input + "-c:v zmbv '" + theirs + "'");
  const double ff_net = ff_zmbv - ff_null;
  std::remove(raw.c_str());

  const long ours_bytes = video_bytes(ours), ff_bytes = video_bytes(theirs);
  const double seconds = frames / 70.0;
  std::printf("frames                      %u (%.1f s of show)\n", frames, seconds);
  std::printf("ours (recorder, /FAST)      %.3f s CPU, %.3f s wall, %.1f x real time, %ld video bytes\n",
              ours_cpu, ours_wall, seconds / ours_cpu, ours_bytes);
  std::printf("zlib level 1, same payloads %.3f s CPU, %ld bytes\n", zlib_cpu, zlib_bytes);
  std::printf("ffmpeg -c:v zmbv            %.3f s CPU (%.3f s less %.3f s reading the input), %ld video bytes\n",
              ff_net, ff_zmbv, ff_null, ff_bytes);
  std::printf("speed: ours / ffmpeg zmbv   %.1f x as fast (target >= 5)\n", ff_net / ours_cpu);
  std::printf("speed: ours / zlib 1        %.2f x as fast\n", zlib_cpu / ours_cpu);
  std::printf("size:  ours / ffmpeg zmbv   %.2f\n", static_cast<double>(ours_bytes) / static_cast<double>(ff_bytes));
  std::printf("size:  ours / zlib 1        %.2f\n", static_cast<double>(ours_bytes) / static_cast<double>(zlib_bytes));
  framebuffer_release();
  return 0;
}
