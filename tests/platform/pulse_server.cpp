/*
 * Runs a throwaway sound server in a temporary folder and starts players and other clients against
 * it. Server and clients go through one fork-and-exec helper, with one environment list that
 * points them at that folder. The constructor returns once the socket exists or leaves a reason in
 * why_, so ok() has to be checked before playing. pid_ goes back to -1 when the server is reaped
 * early, which tells the destructor not to signal it.
 */
#include "pulse_server.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

bool have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Returns in the parent at once, with -1 if the fork failed. The child never returns: a program
// that cannot be executed shows up later as exit status 127.
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
            const std::string& log) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // A test that dies takes its server and players with it.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // putenv keeps the pointer instead of copying, so the strings must live until execvp; the
  // child's copy of env does.
  for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
  unsetenv("DISPLAY");  // no D-Bus or X11 session lookups
  std::freopen(log.c_str(), "w", stdout);
  // The first open empties the log; this one appends, so it does not truncate it again.
  std::freopen(log.c_str(), "a", stderr);
  execvp(argv[0], argv.data());
  _exit(127);
}

}  // namespace

PulseServer::PulseServer() {
  if (!have("pulseaudio") || !have("paplay")) {
    why_ = "pulseaudio and paplay are not installed (scripts/install-deps.sh --tests)";
    return;
  }
  // Short and private: a socket path must stay under 108 bytes.
  char tmpl[] = "/tmp/demo-pulse-XXXXXX";
  // mkdtemp fills in the X's in place, hence a writable array. dir_ is set only after it succeeds,
  // so the destructor removes only a folder made here.
  if (mkdtemp(tmpl) == nullptr) {
    why_ = "no temporary folder";
    return;
  }
  dir_ = tmpl;
  FILE* f = std::fopen((dir_ + "/server.pa").c_str(), "w");
  std::fprintf(f,
               "load-module module-null-sink sink_name=live rate=22050 channels=1 format=s16le\n"
               "load-module module-native-protocol-unix socket=%s/native auth-anonymous=1\n",
               dir_.c_str());
  std::fclose(f);
  f = std::fopen((dir_ + "/client.conf").c_str(), "w");
  std::fprintf(f, "autospawn = no\n");
  std::fclose(f);
  // Without daemonizing, the server keeps the process number that fork gave, which waitpid and
  // kill rely on.
  pid_ = spawn({"pulseaudio", "-n", "-F", dir_ + "/server.pa", "--daemonize=no",
                "--exit-idle-time=-1", "--disable-shm=yes", "--use-pid-file=no",
                "--log-target=stderr"},
               env(), dir_ + "/server.log");
  struct stat st;
  // 400 tries 50 ms apart make the 20 s. On a timeout pid_ stays set, so the destructor still
  // stops the server.
  for (int i = 0; i < 400; i++) {
    if (stat((dir_ + "/native").c_str(), &st) == 0) return;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      why_ = "pulseaudio exited at start (see " + dir_ + "/server.log)";
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  why_ = "pulseaudio made no socket within 20 s (see " + dir_ + "/server.log)";
}

std::vector<std::string> PulseServer::env() const {
  return {"PULSE_SERVER=unix:" + dir_ + "/native", "PULSE_RUNTIME_PATH=" + dir_,
          "PULSE_STATE_PATH=" + dir_, "PULSE_CLIENTCONFIG=" + dir_ + "/client.conf",
          "XDG_RUNTIME_DIR=" + dir_, "HOME=" + dir_};
}

pid_t PulseServer::play(const std::string& wav) {
  const pid_t p = spawn({"paplay", "--latency-msec=10", "-d", "live", wav}, env(), dir_ + "/paplay.log");
  players_.push_back(p);
  return p;
}

// A client killed by a signal gives -1.
int PulseServer::command(const std::vector<std::string>& args) {
  const pid_t p = spawn(args, env(), dir_ + "/command.log");
  int status = 0;
  waitpid(p, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void PulseServer::kill_now() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

PulseServer::~PulseServer() {
  for (pid_t p : players_) {
    // A player that has already exited keeps its process number until waitpid, so this signal
    // cannot reach another process.
    kill(p, SIGTERM);
    waitpid(p, nullptr, 0);
  }
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  if (!dir_.empty()) std::system(("rm -rf '" + dir_ + "'").c_str());
}

void write_wav(const std::string& path, const std::vector<short>& samples) {
  FILE* f = std::fopen(path.c_str(), "wb");
  // Low byte first, as WAV requires: 22050 (0x5622) is written 22 56 00 00.
  const auto u32 = [&](unsigned v) { for (int i = 0; i < 4; i++) std::fputc(int(v >> (8 * i)) & 0xFF, f); };
  const auto u16 = [&](unsigned v) { std::fputc(int(v & 0xFF), f); std::fputc(int(v >> 8) & 0xFF, f); };
  const unsigned bytes = unsigned(samples.size() * 2);
  std::fwrite("RIFF", 1, 4, f);
  // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the format chunk and 8 for
  // the data header make 36.
  u32(36 + bytes);
  std::fwrite("WAVEfmt ", 1, 8, f);
  u32(16); u16(1); u16(1); u32(22050); u32(44100); u16(2); u16(16);
  std::fwrite("data", 1, 4, f);
  u32(bytes);
  for (short s : samples) u16(unsigned(static_cast<unsigned short>(s)));
  std::fclose(f);
}
