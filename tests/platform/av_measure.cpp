#include "tests/platform/av_measure.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/platform/xvfb.h"

struct AvRig {
  std::string dir;
  pid_t xvfb = -1;
  int display = -1;
  pid_t pulse = -1;
  std::vector<std::string> env;  // what every client is given: display, server, runtime folder
  double calibration_ms = 0;
  int calibration_clicks = 0;
  std::string log;
};

namespace {

// The desktop window: 1280 x 960, the largest 4:3 size on Xvfb's 1280 x 1024 screen, centred.
// The strip is the picture's first 8 rows (38.4 screen rows), less a row each side.
constexpr int WINDOW_X = 0, WINDOW_Y = 32;
constexpr int STRIP_W = 1280, STRIP_H = 36;
constexpr double PAIR_S = 0.4;    // a flash belongs to the click at most this far from it
constexpr double QUIET_S = 0.3;   // an onset follows at least this much quiet
constexpr double MAX_GAP_S = 0.012;  // an onset timed closer than this, or not at all
constexpr int RATE = 22050;

void pause_ms(long ms) {
  const timespec t = {ms / 1000, (ms % 1000) * 1000000L};
  nanosleep(&t, nullptr);
}

double now_s() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

bool have(const char* tool) {
  return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

std::string read_text(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Starts argv in dir with env added; its output goes to the file out (appended).
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
            const std::string& dir, const std::string& out) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // A process group of its own, so that a stop reaches what it starts.
  setpgid(0, 0);
  if (!dir.empty() && chdir(dir.c_str()) != 0) _exit(126);
  const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd >= 0) {
    dup2(fd, 1);
    dup2(fd, 2);
    close(fd);
  }
  const int in = open("/dev/null", O_RDONLY);
  if (in >= 0) dup2(in, 0);
  for (const std::string& e : env) putenv(strdup(e.c_str()));
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

// Waits for pid at most seconds; then sends sig and waits again. Returns the exit status.
int finish(pid_t pid, double seconds, int sig = SIGTERM) {
  int status = 0;
  const double end = now_s() + seconds;
  while (now_s() < end) {
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    pause_ms(20);
  }
  kill(pid, sig);
  for (int i = 0; i < 250; i++) {
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    pause_ms(20);
  }
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return status;
}

// "frame:N pts:P pts_time:T" then "key=value": (P in microseconds, value) pairs.
std::vector<std::pair<double, double>> read_series(const std::string& path) {
  std::vector<std::pair<double, double>> series;
  std::ifstream f(path);
  std::string line;
  double t = 0;
  while (std::getline(f, line)) {
    if (line.rfind("frame:", 0) == 0) {
      const size_t p = line.find("pts:");
      t = p == std::string::npos ? 0 : std::strtod(line.c_str() + p + 4, nullptr) / 1e6;
    } else if (const size_t eq = line.find('='); eq != std::string::npos) {
      const std::string v = line.substr(eq + 1);
      series.emplace_back(t, v.find("inf") != std::string::npos ? -200.0
                                                                : std::strtod(v.c_str(), nullptr));
    }
  }
  return series;
}

// Times at which the series rises above the threshold after QUIET_S below it.
std::vector<double> onsets(const std::vector<std::pair<double, double>>& s, double threshold) {
  std::vector<double> at;
  double last_above = -1e9;
  for (const auto& [t, v] : s) {
    if (v <= threshold) continue;
    if (t - last_above > QUIET_S) at.push_back(t);
    last_above = t;
  }
  return at;
}

double percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const double k = q * static_cast<double>(v.size() - 1);
  const size_t i = static_cast<size_t>(k);
  const double f = k - static_cast<double>(i);
  return i + 1 < v.size() ? v[i] * (1 - f) + v[i + 1] * f : v[i];
}

struct Capture {
  std::vector<double> picture;  // flash onsets, s
  std::vector<double> sound;    // click onsets, s
  std::vector<double> lags_ms;  // per click with a flash within PAIR_S, in order
  int unclear = 0;              // clicks left out: the capture was held up just then
  std::string problem;
};

// One ffmpeg capturing the strip of the screen and the sink's monitor while run() plays; each
// frame's mean brightness and each millisecond's peak level go to files with the capture's
// own timestamps (kept as they come, so the two inputs share one clock).
Capture capture(AvRig* rig, const std::string& name, int x, int y, int w, int h,
                const std::function<std::string()>& run) {
  Capture c;
  const std::string video = rig->dir + "/" + name + "-picture.txt";
  const std::string audio = rig->dir + "/" + name + "-sound.txt";
  std::remove(video.c_str());
  std::remove(audio.c_str());
  const std::string screen = ":" + std::to_string(rig->display) + "+" + std::to_string(x) + "," +
                             std::to_string(y);
  const std::string size = std::to_string(w) + "x" + std::to_string(h);
  const pid_t ff = spawn(
      {"ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "fatal", "-copyts", "-f", "x11grab",
       "-framerate", "200", "-video_size", size, "-i", screen, "-f", "pulse", "-sample_rate",
       "44100", "-channels", "1", "-fragment_size", "1764", "-i", "measure.monitor", "-map",
       "0:v", "-vf",
       "settb=AVTB,format=gray,signalstats,metadata=mode=print:key=lavfi.signalstats.YAVG:file=" +
           video,
       "-f", "null", "/dev/null", "-map", "1:a", "-af",
       "asettb=AVTB,asetnsamples=n=44:p=0,astats=metadata=1:reset=1,ametadata=mode=print:"
       "key=lavfi.astats.Overall.Peak_level:file=" +
           audio,
       "-f", "null", "/dev/null"},
      rig->env, rig->dir, rig->dir + "/ffmpeg.log");
  // ffmpeg writes its files in large blocks: the sound's first block (about 2.4 s) says that
  // both inputs are open and running.
  const double ready_by = now_s() + 20;
  while (now_s() < ready_by && read_text(audio).empty() && waitpid(ff, nullptr, WNOHANG) == 0) {
    pause_ms(50);
  }
  if (read_text(audio).empty()) {
    finish(ff, 0, SIGINT);
    c.problem = "ffmpeg did not start capturing within 20 s (see ffmpeg.log)";
    return c;
  }
  pause_ms(300);
  c.problem = run();
  pause_ms(300);
  finish(ff, 0, SIGINT);
  if (!c.problem.empty()) return c;

  const auto pictures = read_series(video);
  const auto sounds = read_series(audio);
  if (pictures.size() < 100 || sounds.size() < 100) {
    c.problem = "the capture holds almost nothing";
    return c;
  }
  c.sound = onsets(sounds, -30.0);
  if (c.sound.empty()) {
    c.problem = "no click heard";
    return c;
  }
  std::vector<double> levels;
  for (const auto& p : pictures) levels.push_back(p.second);
  const double dark = percentile(levels, 0.5);
  const double bright = *std::max_element(levels.begin(), levels.end());
  if (bright - dark < 5) {
    c.problem = "nothing lit in the captured strip";
    return c;
  }
  // The first sign counts: the newest rows of a click split over two band frames light only
  // a few dim letters at first, and the strip is black between clicks.
  c.picture = onsets(pictures, dark + std::max(0.5, 0.02 * (bright - dark)));
  // An onset is timed to within the capture's gap before it: where the capture was held up
  // (a busy machine), the click is left out rather than timed wrongly.
  const auto gap_before = [](const std::vector<std::pair<double, double>>& series, double t) {
    const auto at = std::lower_bound(series.begin(), series.end(), std::make_pair(t, -1e300));
    return at == series.begin() ? 1e9 : t - std::prev(at)->first;
  };
  for (const double s : c.sound) {
    double best = 1e9;
    for (const double p : c.picture) {
      if (std::fabs(p - s) < std::fabs(best)) best = p - s;
    }
    if (std::fabs(best) > PAIR_S) continue;
    if (gap_before(pictures, s + best) > MAX_GAP_S || gap_before(sounds, s) > MAX_GAP_S) {
      c.unclear++;
      continue;
    }
    c.lags_ms.push_back(best * 1000);
  }
  return c;
}

// Clicks 0.55..1.45 s apart from 1 s on: 5 ms bursts of noise, 22050 Hz mono 16-bit.
bool write_click_track(const std::string& path, double seconds) {
  const uint32_t frames = static_cast<uint32_t>(seconds * RATE);
  std::vector<int16_t> s(frames, 0);
  uint32_t seed = 987654321u;
  const auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed;
  };
  for (double t = 1.0; t < seconds - 1.5;) {
    const uint32_t at = static_cast<uint32_t>(t * RATE);
    for (uint32_t k = 0; k < 110 && at + k < frames; k++) {
      s[at + k] = static_cast<int16_t>(static_cast<int32_t>(next() >> 16) % 20000);
    }
    t += 0.55 + 0.9 * static_cast<double>(next() >> 8) / 16777216.0;
  }
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const auto u32 = [f](uint32_t v) {
    const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v >> 16),
                                static_cast<unsigned char>(v >> 24)};
    std::fwrite(b, 1, 4, f);
  };
  const auto u16 = [f](uint32_t v) {
    const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
    std::fwrite(b, 1, 2, f);
  };
  std::fwrite("RIFF", 1, 4, f);
  u32(36 + frames * 2);
  std::fwrite("WAVEfmt ", 1, 8, f);
  u32(16);
  u16(1);
  u16(1);
  u32(RATE);
  u32(RATE * 2);
  u16(2);
  u16(16);
  std::fwrite("data", 1, 4, f);
  u32(frames * 2);
  for (const int16_t v : s) u16(static_cast<uint16_t>(v));
  return std::fclose(f) == 0;
}

void summarise(AvResult* r) {
  r->median = percentile(r->lags, 0.5);
  r->p5 = percentile(r->lags, 0.05);
  r->p95 = percentile(r->lags, 0.95);
}

// The clicks' lags, calibration taken off; a run with too few of them timed is not judged.
void judge(const AvRig* rig, const Capture& c, AvResult* r) {
  r->clicks_heard = static_cast<int>(c.sound.size());
  r->unclear = c.unclear;
  for (const double l : c.lags_ms) r->lags.push_back(l - rig->calibration_ms);
  summarise(r);
  if (r->lags.size() < 10 || (r->lags.size() + c.unclear) * 5 < c.sound.size() * 4) {
    r->problem = std::to_string(r->lags.size()) + " of " + std::to_string(c.sound.size()) +
                 " clicks timed, " + std::to_string(c.unclear) + " while the capture was held up";
  }
}

AvResult desktop_run(AvRig* rig, const AvCondition& cond) {
  AvResult r;
  r.calibration_ms = rig->calibration_ms;
  r.calibration_clicks = rig->calibration_clicks;
  const std::string show = rig->dir + "/show";
  mkdir(show.c_str(), 0755);
  mkdir((show + "/audios").c_str(), 0755);
  if (!write_click_track(show + "/audios/M02.WAV", cond.show_seconds + 2.0)) {
    r.skip = "cannot write the click track";
    return r;
  }
  {
    std::ofstream playlist(show + "/DEMO.TXT");
    playlist << "1\n";
  }
  std::vector<std::string> env = rig->env;
  if (cond.latency_ms > 0) env.push_back("PULSE_LATENCY_MSEC=" + std::to_string(cond.latency_ms));
  const std::string out = rig->dir + "/demo.log";
  std::remove(out.c_str());
  const auto run = [&]() -> std::string {
    std::vector<std::string> argv = {cond.demo.empty() ? DEMO_BINARY_DIR "/demo" : cond.demo};
    argv.insert(argv.end(), cond.demo_args.begin(), cond.demo_args.end());
    const double started = now_s();
    const pid_t demo = spawn(argv, env, show, out);
    double paused = 0;
    for (size_t i = 0; i < cond.space_at.size(); i++) {
      while (now_s() < started + cond.space_at[i]) pause_ms(5);
      const pid_t key = spawn({"xdotool", "key", "space"}, env, show, rig->dir + "/xdotool.log");
      finish(key, 10);
      if (i % 2 == 1) paused += cond.space_at[i] - cond.space_at[i - 1];
    }
    const int status = finish(demo, cond.show_seconds + 1.0 + paused - (now_s() - started), SIGINT);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the show did not end cleanly";
    return "";
  };
  const Capture c = capture(rig, "show", WINDOW_X, WINDOW_Y + 2, STRIP_W, STRIP_H, run);
  r.log = read_text(out);
  r.problem = c.problem;
  if (!r.problem.empty()) return r;
  // The show plays to the end of its sound without a gap, or nothing can be judged of it.
  const size_t u = r.log.find("Trous de son (sous-alimentations) : ");
  if (u == std::string::npos) {
    r.problem = "the show printed no report";
    return r;
  }
  const long underruns = std::strtol(r.log.c_str() + u + 36, nullptr, 10);
  if (underruns != 0) {
    r.problem = "the sound ran dry " + std::to_string(underruns) + " time(s) (a busy machine)";
    return r;
  }
  judge(rig, c, &r);
  return r;
}

AvResult web_run(AvRig* rig, const AvCondition& cond) {
  AvResult r;
  r.calibration_ms = rig->calibration_ms;
  r.calibration_clicks = rig->calibration_clicks;
  const std::string page = cond.page.empty() ? DEMO_SOURCE_DIR "/build-web/site" : cond.page;
  if (access((page + "/demo.wasm").c_str(), R_OK) != 0) {
    r.skip = "the web page is not built in " + page + " (scripts/build-web.sh builds it)";
    return r;
  }
  if (!have("node") || !(have("chromium") || have("chromium-browser"))) {
    r.skip = "node or chromium is not installed (scripts/install-deps.sh --tests installs them)";
    return r;
  }
  const std::string track = rig->dir + "/web-M02.WAV";
  if (!write_click_track(track, cond.show_seconds + 2.0)) {
    r.skip = "cannot write the click track";
    return r;
  }
  const std::string geometry = rig->dir + "/web-geometry", go = rig->dir + "/web-go";
  const std::string out = rig->dir + "/page.log";
  std::remove(geometry.c_str());
  std::remove(go.c_str());
  std::remove(out.c_str());
  std::vector<std::string> env = rig->env;
  if (cond.latency_ms > 0) env.push_back("PULSE_LATENCY_MSEC=" + std::to_string(cond.latency_ms));
  const pid_t node = spawn({"node", DEMO_SOURCE_DIR "/tests/web/av_sync_page.mjs", page, track,
                            std::to_string(cond.show_seconds), geometry, go},
                           env, rig->dir, out);
  int x = 0, y = 0, w = 0, h = 0;
  const double by = now_s() + 150;
  while (now_s() < by && waitpid(node, nullptr, WNOHANG) == 0) {
    std::ifstream f(geometry);
    if (f >> x >> y >> w >> h) break;
    pause_ms(100);
  }
  if (w < 64 || h < 40) {
    finish(node, 0);
    r.log = read_text(out);
    if (r.log.find("SKIPPED: ") != std::string::npos) {
      r.skip = r.log.substr(r.log.find("SKIPPED: ") + 9);
    } else {
      r.problem = "the page did not open: " + r.log;
    }
    return r;
  }
  // The canvas's first 8 of 200 rows, less a row each side.
  const int strip = h * 8 / 200 - 2;
  const auto run = [&]() -> std::string {
    std::ofstream(go) << "go\n";
    const int status = finish(node, cond.show_seconds + 60.0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the page failed";
    return "";
  };
  const Capture c = capture(rig, "web", x, y + 1, w - w % 2, strip - strip % 2, run);
  r.log = read_text(out);
  r.problem = c.problem;
  if (!r.problem.empty()) return r;
  if (r.log.find("underruns 0 gaps 0 audio running") == std::string::npos) {
    r.problem = "the page's sound did not run whole: " + r.log;
    return r;
  }
  judge(rig, c, &r);
  return r;
}

bool calibrate(AvRig* rig, std::string* problem) {
  const std::string out = rig->dir + "/calibrate.log";
  const auto run = [&]() -> std::string {
    const pid_t p = spawn({DEMO_BINARY_DIR "/tests/platform/av_calibrate", "8"}, rig->env,
                          rig->dir, out);
    const int status = finish(p, 40);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "" : "av_calibrate failed";
  };
  const Capture c = capture(rig, "calibration", WINDOW_X, WINDOW_Y + 2, STRIP_W, STRIP_H, run);
  *problem = c.problem;
  if (!problem->empty()) return false;
  if (c.lags_ms.size() < 5) {
    *problem = std::to_string(c.lags_ms.size()) + " calibration flashes seen";
    return false;
  }
  rig->calibration_ms = percentile(c.lags_ms, 0.5);
  rig->calibration_clicks = static_cast<int>(c.lags_ms.size());
  // Flash and click come from one clock: a spread this wide is the machine's load.
  if (percentile(c.lags_ms, 0.9) - percentile(c.lags_ms, 0.1) > 25) {
    *problem = "calibration spread over more than 25 ms";
    return false;
  }
  return true;
}

}  // namespace

AvRig* av_rig_start(const std::string& dir, std::string* skip, bool calibrated) {
  for (const char* tool : {"pulseaudio", "pactl", "ffmpeg", "Xvfb"}) {
    if (!have(tool)) {
      *skip = std::string(tool) +
              " is not installed (scripts/install-deps.sh --tests installs it)";
      return nullptr;
    }
  }
  auto* rig = new AvRig;
  rig->dir = dir;
  mkdir(dir.c_str(), 0755);
  const std::string run = dir + "/run", home = dir + "/home";
  mkdir(run.c_str(), 0700);
  mkdir(home.c_str(), 0700);
  rig->display = xvfb_start(&rig->xvfb);
  if (rig->display < 0) {
    *skip = "Xvfb would not start";
    delete rig;
    return nullptr;
  }
  const std::string socket = dir + "/pulse.sock";
  rig->env = {"DISPLAY=:" + std::to_string(rig->display), "XDG_RUNTIME_DIR=" + run,
              "HOME=" + home, "PULSE_SERVER=unix:" + socket, "PULSE_LATENCY_MSEC="};
  // The server's own folder and socket, a null sink whose monitor the capture records, no
  // configuration read, no exit when idle.
  rig->pulse = spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                      "--use-pid-file=no", "--log-target=stderr",
                      "-L", "module-native-protocol-unix socket=" + socket + " auth-anonymous=1",
                      "-L", "module-null-sink sink_name=measure rate=44100 channels=1"},
                     rig->env, dir, dir + "/pulseaudio.log");
  bool up = false;
  for (int i = 0; i < 100 && !up; i++) {
    pause_ms(100);
    const pid_t p = spawn({"pactl", "info"}, rig->env, dir, dir + "/pactl.log");
    const int status = finish(p, 5);
    up = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  if (!up) {
    *skip = "the PulseAudio server would not start: " + read_text(dir + "/pulseaudio.log");
    av_rig_stop(rig);
    return nullptr;
  }
  if (!calibrated) return rig;
  std::string problem;
  for (int attempt = 0; attempt < 3; attempt++) {
    if (calibrate(rig, &problem)) return rig;
    rig->log += "calibration: " + problem + "\n";
  }
  *skip = "calibration impossible on this machine now: " + problem;
  av_rig_stop(rig);
  return nullptr;
}

void av_rig_stop(AvRig* rig) {
  if (rig == nullptr) return;
  if (rig->pulse > 0) finish(rig->pulse, 0);
  xvfb_stop(rig->xvfb);
  // The captures and logs stay for a look when AV_KEEP is set.
  if (std::getenv("AV_KEEP") == nullptr) {
    const std::string rm = "rm -rf '" + rig->dir + "'";
    if (std::system(rm.c_str()) != 0) {
      std::fprintf(stderr, "could not remove %s\n", rig->dir.c_str());
    }
  }
  delete rig;
}

std::vector<std::string> av_rig_env(const AvRig* rig) { return rig->env; }

double av_calibration_ms(const AvRig* rig) { return rig->calibration_ms; }
int av_calibration_clicks(const AvRig* rig) { return rig->calibration_clicks; }

AvResult av_measure(AvRig* rig, const AvCondition& c, int attempts) {
  AvResult r;
  std::string tried;
  for (int i = 0; i < attempts; i++) {
    r = c.web ? web_run(rig, c) : desktop_run(rig, c);
    if (r.problem.empty() || !r.skip.empty()) break;
    tried += (tried.empty() ? "" : "; ") + r.problem;
  }
  if (!r.problem.empty()) r.problem = tried;
  return r;
}

void av_pool(AvResult* into, const AvResult& more) {
  into->lags.insert(into->lags.end(), more.lags.begin(), more.lags.end());
  into->clicks_heard += more.clicks_heard;
  into->unclear += more.unclear;
  summarise(into);
}

std::string av_describe(const AvResult& r) {
  char line[200];
  std::snprintf(line, sizeof line,
                "median %+.0f ms, p5..p95 %+.0f..%+.0f, %zu clicks timed of %d heard "
                "(calibration %+.1f ms over %d)",
                r.median, r.p5, r.p95, r.lags.size(), r.clicks_heard, r.calibration_ms,
                r.calibration_clicks);
  return line;
}
