/*
 * Rewrites one status line on standard error while frames are recorded. The hook is installed only
 * when standard error is a terminal; it limits how often the line is redrawn, measures wall time
 * from its first unfinished call, and leaves the text to host_progress_line, which works from its
 * arguments alone. A negative start or last-shown time means not set yet.
 */
#include "platform/headless/host_progress.h"

#include <cstdio>
#include <ctime>

#include <unistd.h>

#include "program/program.h"

namespace {

double start_seconds = -1;
double last_shown = -1;

double now_seconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void show(uint32_t frames, uint32_t limit_frames, int finished) {
  if (finished) {
    if (last_shown >= 0) std::fputs("\r\033[K", stderr);  // the report follows on a clean line
    return;
  }
  if (start_seconds < 0) start_seconds = now_seconds();
  // The clock is read every 64 frames only: under /FAST a frame takes a few microseconds.
  if ((frames & 63) != 0) return;
  const double now = now_seconds();
  if (last_shown >= 0 && now - last_shown < 0.25) return;
  last_shown = now;
  char line[160];
  host_progress_line(frames, limit_frames, now - start_seconds, line, sizeof line);
  std::fprintf(stderr, "\r%s\033[K", line);
  std::fflush(stderr);
}

// One decimal, written with a comma as the report writes its seconds.
int put_decimal(char* out, int size, double v) {
  // Rounding in whole tenths lets a carry reach the units: 9.96 becomes 100 tenths, written 10,0.
  const unsigned long tenths = static_cast<unsigned long>(v * 10 + 0.5);
  return std::snprintf(out, static_cast<size_t>(size), "%lu,%lu", tenths / 10, tenths % 10);
}

}  // namespace

void host_progress_line(uint32_t frames, uint32_t limit_frames, double seconds, char* out,
                        int size) {
  const double shown = frames / 70.0;
  // Speed stays 0 when no time has passed, which leaves out both the speed and the time remaining.
  const double speed = seconds > 0 ? shown / seconds : 0;
  int n = std::snprintf(out, static_cast<size_t>(size), "Enregistrement : %lu images, ",
                        static_cast<unsigned long>(frames));
  // snprintf returns the length it wanted, so n can pass size; room is then 0 and later pieces
  // write nothing.
  auto room = [&] { return n < size ? size - n : 0; };
  n += put_decimal(out + n, room(), shown);
  n += std::snprintf(out + n, static_cast<size_t>(room()), " s");
  if (speed > 0) {
    n += std::snprintf(out + n, static_cast<size_t>(room()), ", ");
    n += put_decimal(out + n, room(), speed);
    n += std::snprintf(out + n, static_cast<size_t>(room()), " x temps reel");
  }
  if (limit_frames != 0) {
    const uint32_t done = frames < limit_frames ? frames : limit_frames;
    n += std::snprintf(out + n, static_cast<size_t>(room()), ", %lu %%",
                       static_cast<unsigned long>(uint64_t{done} * 100 / limit_frames));
    if (speed > 0) {
      // 700 frames left are 10 s of show, so at speed 2 they take 5 s.
      const double left = (limit_frames - done) / 70.0 / speed;
      std::snprintf(out + n, static_cast<size_t>(room()), ", reste %lu s",
                    static_cast<unsigned long>(left + 0.5));
    }
  }
}

void host_progress_install() {
  if (isatty(STDERR_FILENO)) program_set_progress_hook(show);
}
