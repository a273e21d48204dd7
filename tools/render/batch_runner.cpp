/*
 * Forks one child per song, keeps up to `jobs` of them running, and gathers their progress,
 * printed text and exit status. The parent loops over the same steps: fill free places, pass on an
 * interruption, wait briefly for a child to end, reap those that have, redraw the bar. A child
 * reports its progress through shared memory, its text through temporary files and its result
 * through its exit status. The loop ends once no child is running and none may be started.
 */
#include "tools/render/batch_runner.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <stdexcept>

#include "tools/render/progress_bar.h"
#include "tools/render/render_report.h"

namespace quintarello::render {

namespace {

// How often the bar is redrawn while no child ends, and how long an interruption may wait to
// be seen without one.
constexpr long kWakeMilliseconds = 100;

// Each song's progress, 0..1, in memory the children share with this process.
class SharedProgress {
 public:
  // At least one slot is mapped, since mmap refuses a length of zero. The mapping must exist
  // before the first fork, or the children would not share it.
  explicit SharedProgress(std::size_t songs)
      : bytes_(std::max<std::size_t>(1, songs) * sizeof(Slot)) {
    void* memory =
        ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED)
      throw std::runtime_error(std::string("mmap: ") + std::strerror(errno));
    slots_ = static_cast<Slot*>(memory);
    for (std::size_t i = 0; i < songs; ++i) new (&slots_[i]) Slot();
  }
  ~SharedProgress() { ::munmap(slots_, bytes_); }
  SharedProgress(const SharedProgress&) = delete;
  SharedProgress& operator=(const SharedProgress&) = delete;

  void set(std::size_t song, double fraction) {
    // Relaxed order is enough: each fraction stands alone and announces no other data.
    slots_[song].fraction.store(fraction, std::memory_order_relaxed);
  }
  double get(std::size_t song) const {
    return slots_[song].fraction.load(std::memory_order_relaxed);
  }

 private:
  // Lock-free, so that it works across processes.
  struct Slot {
    std::atomic<double> fraction{0.0};
  };
  static_assert(std::atomic<double>::is_always_lock_free);
  std::size_t bytes_;
  Slot* slots_ = nullptr;
};

// A running song: its child and the files that hold what it prints.
struct Child {
  // Index into the batch's songs, also used for the progress slot and in `outcome.failed`.
  std::size_t song = 0;
  std::FILE* out = nullptr;
  std::FILE* err = nullptr;
};

void copyAndClose(std::FILE* from, std::FILE* to) {
  // The child wrote through a duplicate of this descriptor, which shares its file offset, so the
  // offset stands at the end of the text.
  std::rewind(from);
  char buffer[8192];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, from)) > 0) std::fwrite(buffer, 1, got, to);
  std::fclose(from);
  std::fflush(to);
}

// Must not return: the child would go on in the parent's loop and fork songs itself.
[[noreturn]] void runChild(const BatchSong& song, std::size_t index, const Child& child,
                           SharedProgress& progress, const SongJob& job) {
  // The mask with SIGCHLD blocked is inherited over the fork; the job starts with no signal
  // blocked.
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::dup2(::fileno(child.out), STDOUT_FILENO);
  ::dup2(::fileno(child.err), STDERR_FILENO);
  // Stays 1 when the job throws, so the parent counts the song as failed.
  int status = 1;
  try {
    status = job(song, [&](double fraction) { progress.set(index, fraction); });
  } catch (const std::exception& error) {
    std::fprintf(stderr, "quintarello-render: %s\n", error.what());
  }
  // _exit does not flush stdio, so text still buffered would be lost.
  std::fflush(stdout);
  std::fflush(stderr);
  // Neither the instances nor anything else is closed: the parent still holds them, and the
  // process's memory goes with it.
  ::_exit(status);
}

// Empty for a child that exited by itself, whatever its status.
std::string describeEnd(int status) {
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    const char* name = ::strsignal(signal);
    return "the render ended on signal " + std::to_string(signal) + " (" +
           (name != nullptr ? name : "unknown") + "); no file written";
  }
  return {};
}

}  // namespace

BatchOutcome runBatch(const std::vector<BatchSong>& songs, int jobs, bool showProgress,
                      const std::atomic<bool>& interrupted, const SongJob& job) {
  BatchOutcome outcome;
  SharedProgress progress(songs.size());
  ProgressBar bar(showProgress);
  // Children that end are noticed at once by waiting for the signal, not by polling.
  sigset_t childEnded;
  // Blocked before the first fork, so that a child ending before the wait begins leaves the signal
  // pending and the wait returns at once.
  sigemptyset(&childEnded);
  sigaddset(&childEnded, SIGCHLD);
  sigset_t previous;
  ::sigprocmask(SIG_BLOCK, &childEnded, &previous);

  std::map<pid_t, Child> running;
  std::size_t next = 0;
  std::size_t finished = 0;
  bool stopSent = false;
  while (true) {
    while (!interrupted && next < songs.size() && running.size() < static_cast<std::size_t>(jobs)) {
      Child child;
      child.song = next;
      child.out = std::tmpfile();
      child.err = std::tmpfile();
      if (child.out == nullptr || child.err == nullptr) {
        throw std::runtime_error(std::string("a temporary file for a song's messages: ") +
                                 std::strerror(errno));
      }
      // Text still buffered here would be copied into the child and printed a second time with the
      // song's own.
      std::fflush(stdout);
      std::fflush(stderr);
      const pid_t pid = ::fork();
      if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
      if (pid == 0) runChild(songs[next], next, child, progress, job);
      running.emplace(pid, child);
      ++next;
    }
    if (running.empty()) break;
    if (interrupted && !stopSent) {
      for (const auto& [pid, child] : running) ::kill(pid, SIGTERM);
      stopSent = true;
    }
    // 100 ms is 100,000,000 ns; the nanosecond field must stay below one second.
    const timespec wake{0, kWakeMilliseconds * 1000000L};
    ::sigtimedwait(&childEnded, nullptr, &wake);
    int status = 0;
    pid_t pid = 0;
    // Several children ending together may leave just one pending SIGCHLD, so each wake reaps
    // until none is left.
    while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) {
      auto found = running.find(pid);
      if (found == running.end()) continue;
      const Child child = found->second;
      running.erase(found);
      ++finished;
      bar.finish();
      copyAndClose(child.out, stdout);
      copyAndClose(child.err, stderr);
      // -1 lies outside the 0 to 255 of an exit status, so a child ended by a signal counts as
      // failed.
      const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      if (code == 0 || code == kExitSilent) {
        ++outcome.written;
        if (code == kExitSilent) ++outcome.silent;
      } else {
        // Added as children end, so the indexes need not be ascending.
        outcome.failed.push_back(child.song);
        const std::string end = describeEnd(status);
        if (!end.empty()) {
          std::fprintf(stderr, "quintarello-render: %s: %s\n", songs[child.song].song.c_str(),
                       end.c_str());
        }
      }
    }
    // A finished song counts as 1, failed or not. With 4 songs, one finished and two running at
    // 0.5 and 0.25, the bar gets 1.75 / 4 = 0.4375.
    double done = static_cast<double>(finished);
    for (const auto& [childPid, child] : running) done += progress.get(child.song);
    if (!songs.empty()) bar.update(done / static_cast<double>(songs.size()));
  }
  bar.finish();
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
  outcome.interrupted = interrupted;
  return outcome;
}

}  // namespace quintarello::render
