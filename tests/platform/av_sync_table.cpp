// Prints the picture-against-sound table of the live show for a build, so that the next change
// can be compared (bench/desktop/av_sync.sh runs it):
//   av_sync_table [--demo path] [--page folder] [--seconds n] [--rows desktop|web|all]
// One PulseAudio server, one Xvfb display and one calibration for all the rows; the show plays
// scene 1 to a click track once per row.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

#include "tests/platform/av_measure.h"

int main(int argc, char** argv) {
  AvCondition base;
  base.show_seconds = 60;
  std::string rows = "all";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--demo") == 0) base.demo = argv[i + 1];
    if (std::strcmp(argv[i], "--page") == 0) base.page = argv[i + 1];
    if (std::strcmp(argv[i], "--rows") == 0) rows = argv[i + 1];
    if (std::strcmp(argv[i], "--seconds") == 0) base.show_seconds = std::atoi(argv[i + 1]);
  }
  char dir[] = "/tmp/av_sync_table_XXXXXX";
  if (mkdtemp(dir) == nullptr) return 1;
  std::string skip;
  AvRig* rig = av_rig_start(dir, &skip);
  if (rig == nullptr) {
    std::printf("not measured: %s\n", skip.c_str());
    return 1;
  }
  std::printf("| condition | median | p5..p95 | clicks |\n|---|---|---|---|\n");
  for (const int latency : {0, 20, 60, 200}) {
    if (rows == "web") break;
    AvCondition c = base;
    c.latency_ms = latency;
    const AvResult r = av_measure(rig, c);
    const std::string name = latency == 0 ? "default server latency"
                                          : "`PULSE_LATENCY_MSEC=" + std::to_string(latency) + "`";
    if (!r.skip.empty() || !r.problem.empty()) {
      std::printf("| %s | not measured: %s | | |\n", name.c_str(),
                  (r.skip.empty() ? r.problem : r.skip).c_str());
    } else {
      std::printf("| %s | %+.0f ms | %+.0f..%+.0f | %zu |\n", name.c_str(), r.median, r.p5, r.p95,
                  r.lags.size());
    }
    std::fflush(stdout);
  }
  if (rows != "desktop") {
    AvCondition c = base;
    c.web = true;
    const AvResult r = av_measure(rig, c);
    if (!r.skip.empty() || !r.problem.empty()) {
      std::printf("| web page in Chromium, default | not measured: %s | | |\n",
                  (r.skip.empty() ? r.problem : r.skip).c_str());
    } else {
      std::printf("| web page in Chromium, default | %+.0f ms | %+.0f..%+.0f | %zu |\n", r.median,
                  r.p5, r.p95, r.lags.size());
    }
  }
  std::printf("(the capture's own offset, taken off: %+.1f ms over %d flashes)\n",
              av_calibration_ms(rig), av_calibration_clicks(rig));
  av_rig_stop(rig);
  return 0;
}
