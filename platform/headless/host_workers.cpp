// A fixed pool of threads compressing recorded frames. Jobs wait in a small queue; each job
// is known by its argument, and wait returns once that one has run, running queued jobs
// itself meanwhile.
#include "platform/headless/host_workers.h"

#include <sched.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "record/workers.h"

namespace {

constexpr int MAX_THREADS = 3;

struct Job {
  void (*run)(void*);
  void* arg;
};

// Never destroyed: the threads are still waiting on them while the process exits.
struct Pool {
  std::mutex lock;
  std::condition_variable queued;    // a job arrived
  std::condition_variable finished;  // a job ended
  std::deque<Job> queue;
  std::vector<void*> running;        // arguments of jobs queued or running
  int awake = 0;                     // threads not waiting for a job
};
Pool& p = *new Pool;
std::mutex& lock = p.lock;
std::condition_variable& queued = p.queued;
std::condition_variable& finished = p.finished;
std::deque<Job>& queue = p.queue;
std::vector<void*>& running = p.running;
int threads_made = 0;

// Under the lock: the job with arg has ended.
void forget(void* arg) {
  for (size_t i = 0; i < running.size(); i++) {
    if (running[i] == arg) {
      running[i] = running.back();
      running.pop_back();
      return;
    }
  }
}

bool is_running(void* arg) {
  for (void* a : running) {
    if (a == arg) return true;
  }
  return false;
}

void worker() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> hold(lock);
      while (queue.empty()) {
        p.awake--;
        queued.wait(hold);
        p.awake++;
      }
      job = queue.front();
      queue.pop_front();
    }
    job.run(job.arg);
    {
      std::lock_guard<std::mutex> hold(lock);
      forget(job.arg);
    }
    finished.notify_all();
  }
}

// A thread is woken only when none is awake or the queue outgrows those that are: a thread
// that finishes a job takes the next one without being woken, and every wake-up costs the
// program's thread a system call (and the machine an interrupt), about as much as a frame.
// first: ahead of the jobs waiting (the file's writes, which the caller waits for next).
void enqueue(void (*run)(void*), void* arg, bool first) {
  bool wake;
  {
    std::lock_guard<std::mutex> hold(lock);
    running.push_back(arg);
    if (first) {
      queue.push_front({run, arg});
    } else {
      queue.push_back({run, arg});
    }
    wake = p.awake == 0 || (p.awake < threads_made && queue.size() > 2 * static_cast<size_t>(p.awake));
  }
  if (wake) queued.notify_one();
}

void start(void (*run)(void*), void* arg) { enqueue(run, arg, false); }
void start_first(void (*run)(void*), void* arg) { enqueue(run, arg, true); }

// While the job is not done, the caller runs jobs still queued (the oldest first, so its own
// if it is among them) rather than sleep: the threads are behind, and the caller would idle.
void wait(void* arg) {
  std::unique_lock<std::mutex> hold(lock);
  while (is_running(arg)) {
    if (queue.empty()) {
      finished.wait(hold);
      continue;
    }
    const Job job = queue.front();
    queue.pop_front();
    hold.unlock();
    job.run(job.arg);
    hold.lock();
    forget(job.arg);
  }
}

RecordWorkers pool = {0, start, wait, start_first};

// The cores this process may use (taskset, cgroups), not all the machine's.
int usable_cores() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return CPU_COUNT(&set);
}

}  // namespace

void host_workers_install() {
  int threads = usable_cores() - 1;
  if (threads > MAX_THREADS) threads = MAX_THREADS;
  if (threads < 1) return;  // one core: compress at once on the program's thread
  // Room for every slot's job without reallocation while recording.
  running.reserve(33);
  pool.count = threads;
  threads_made = threads;
  p.awake = threads;  // each counts itself out when it first waits
  for (int i = 0; i < threads; i++) std::thread(worker).detach();
  recorder_use_workers(&pool);
}
