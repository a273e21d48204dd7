#include "tools/output/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "tools/output/leftovers.h"
#include "tools/output/replace_file.h"

namespace quintarello::output {

namespace {

// Output is written in pieces this large rather than with one system call per few kilobytes.
constexpr std::size_t kBufferBytes = 64 << 10;

// ".NAME.partial-": the start of the temporary names for NAME.
std::string temporaryPrefixFor(const std::filesystem::path& target) {
  return "." + target.filename().string() + ".partial-";
}

std::string temporaryNameFor(const std::string& path) {
  static std::atomic<unsigned> counter{0};
  const std::filesystem::path target(path);
  return (target.parent_path() / temporaryName(temporaryPrefixFor(target), counter++)).string();
}

// The group and permission bits of the file `target` names, given to the new file open as
// `descriptor`: a render over a file of mode 0600 stays 0600. The group is kept where this
// user may give it (a group of theirs); the owner is this user's either way.
void keepModeOf(const std::string& target, int descriptor) {
  struct stat old {};
  if (::stat(target.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return;
  struct stat made {};
  if (::fstat(descriptor, &made) == 0 && made.st_gid != old.st_gid) {
    if (::fchown(descriptor, static_cast<uid_t>(-1), old.st_gid) != 0) {
      // Not a group of this user's: the new file keeps the user's own.
    }
  }
  ::fchmod(descriptor, old.st_mode & 07777 & ~static_cast<mode_t>(S_ISUID | S_ISGID));
}

// The pipe outputs open now, for stopWaitingOnPipes: a few slots a signal handler can read.
constexpr int kPipeSlots = 8;
std::atomic<int> openPipes[kPipeSlots] = {-1, -1, -1, -1, -1, -1, -1, -1};

std::atomic<bool> stopWaiting{false};

// Opens a device or FIFO for writing. A FIFO without a reader is waited for in short naps,
// not in a call that blocks, so that stopWaitingOnPipes ends the wait however early it came.
int openStream(const std::string& path) {
  for (;;) {
    const int descriptor = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor >= 0) {
      const int flags = ::fcntl(descriptor, F_GETFL);
      if (flags >= 0 && !stopWaiting) ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
      return descriptor;
    }
    struct stat status {};
    if (errno != ENXIO || ::stat(path.c_str(), &status) != 0 || !S_ISFIFO(status.st_mode)) {
      return -1;
    }
    if (stopWaiting) {
      errno = EINTR;
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

int rememberPipe(int descriptor) {
  for (int slot = 0; slot < kPipeSlots; ++slot) {
    int expected = -1;
    if (openPipes[slot].compare_exchange_strong(expected, descriptor)) return slot;
  }
  return -1;
}

std::string displayName(const OutputTarget& target) {
  return target.standardOutput ? std::string("standard output") : target.name;
}

}  // namespace

OutputFile::OutputFile(const OutputTarget& target, Buffering buffering) : target_(target) {
  int descriptor = -1;
  if (target.standardOutput) {
    // A descriptor of our own, so that closing the output leaves standard output open.
    std::fflush(stdout);
    descriptor = ::dup(STDOUT_FILENO);
  } else if (target.kind == OutputKind::kStream) {
    // No O_CREAT: should the device or FIFO have gone meanwhile, no regular file appears in
    // its place.
    descriptor = openStream(target.file);
  } else {
    const std::filesystem::path file(target.file);
    removeLeftovers(file.parent_path().string(), temporaryPrefixFor(file), false);
    temporaryPath_ = temporaryNameFor(target.file);
    descriptor = ::open(temporaryPath_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0) temporaryPath_.clear();
  }
  if (descriptor < 0) {
    throw std::runtime_error("cannot write " + displayName(target) + ": " + std::strerror(errno));
  }
  struct stat status {};
  if (target.kind == OutputKind::kReplaceFile) {
    seekable_ = true;
  } else if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
             (::fcntl(descriptor, F_GETFL) & O_APPEND) == 0) {
    const off_t here = ::lseek(descriptor, 0, SEEK_CUR);
    seekable_ = here >= 0;
    start_ = here >= 0 ? here : 0;
  } else if (!target.standardOutput && (::fstat(descriptor, &status) != 0 ||
                                        (!S_ISCHR(status.st_mode) && !S_ISFIFO(status.st_mode)))) {
    ::close(descriptor);
    throw std::runtime_error("cannot write " + displayName(target) +
                             ": it changed into another kind of file");
  }
  if (target.kind == OutputKind::kStream && ::fstat(descriptor, &status) == 0 &&
      S_ISFIFO(status.st_mode)) {
    // Only a pipe: its open file is this tool's alone, where a terminal's is the shell's too.
    pipeSlot_ = rememberPipe(descriptor);
  }
  // Only a temporary file is opened for reading too (an encoder may read back what it wrote).
  stream_ = ::fdopen(descriptor, temporaryPath_.empty() ? "wb" : "w+b");
  if (stream_ == nullptr) {
    const std::string reason = std::strerror(errno);
    ::close(descriptor);
    discard();
    throw std::runtime_error("cannot write " + displayName(target) + ": " + reason);
  }
  if (buffering == Buffering::kNone) {
    std::setvbuf(stream_, nullptr, _IONBF, 0);
  } else {
    buffer_ = std::make_unique<char[]>(kBufferBytes);
    std::setvbuf(stream_, buffer_.get(), _IOFBF, kBufferBytes);
  }
}

OutputFile::~OutputFile() {
  discard();
}

void stopWaitingOnPipes() {
  stopWaiting = true;
  for (std::atomic<int>& pipe : openPipes) {
    const int descriptor = pipe.load();
    if (descriptor < 0) continue;
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags >= 0) ::fcntl(descriptor, F_SETFL, flags | O_NONBLOCK);
  }
}

void OutputFile::forgetPipe() {
  if (pipeSlot_ >= 0) openPipes[pipeSlot_] = -1;
  pipeSlot_ = -1;
}

void OutputFile::commit() {
  if (stream_ == nullptr) fail("the output was already closed");
  std::string reason;
  if (std::ferror(stream_) != 0 || std::fflush(stream_) != 0) {
    reason = std::strerror(errno != 0 ? errno : EIO);
  }
  if (reason.empty() && !temporaryPath_.empty()) {
    // The file it replaces keeps who may read it; and the data is on the disk before the
    // name changes, so that a crash just after leaves the old file or the whole new one.
    keepModeOf(target_.file, ::fileno(stream_));
    if (::fsync(::fileno(stream_)) != 0) reason = std::strerror(errno);
  }
  forgetPipe();  // before its descriptor is closed, and its number maybe given to another
  const bool closed = std::fclose(stream_) == 0;
  if (reason.empty() && !closed) reason = std::strerror(errno);
  stream_ = nullptr;
  if (!reason.empty()) fail(reason);
  if (temporaryPath_.empty()) return;
  std::error_code error;
  replaceFile(temporaryPath_, target_.file, error);
  if (error) fail(error.message());
  temporaryPath_.clear();
}

void OutputFile::discard() {
  forgetPipe();
  if (stream_ != nullptr) std::fclose(stream_);
  stream_ = nullptr;
  if (!temporaryPath_.empty()) {
    std::error_code error;
    std::filesystem::remove(temporaryPath_, error);
    temporaryPath_.clear();
  }
}

void OutputFile::fail(const std::string& reason) {
  discard();
  throw std::runtime_error("cannot write " + displayName(target_) + ": " + reason);
}

}  // namespace quintarello::output
