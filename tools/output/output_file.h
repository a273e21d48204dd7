#pragma once
// An output opened as chooseOutput decided: a temporary file beside the file it will replace,
// or the stream itself. Nothing is replaced until commit(); a file that is given up (a failure,
// an interruption, or the object going without commit) removes its temporary file and leaves
// the old file untouched. A stream cannot be taken back: what was written stays written.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "tools/output/output_target.h"

namespace quintarello::output {

/// How the output's stream buffers what is written.
enum class Buffering {
  /// In pieces of 64 KiB, for writers of many small pieces.
  kFull,
  /// None: for a writer that collects large pieces itself, each write goes to the system
  /// as it is, without a copy through the stream's buffer.
  kNone,
};

/// Makes every FIFO or pipe output stop waiting for its reader: from the call on, a write
/// that would wait fails instead (EAGAIN), also one the C library retries after a signal cut
/// it short, and an output still waiting to open a FIFO fails (EINTR). Async-signal-safe: for
/// the handler of a signal that ends the tool.
void stopWaitingOnPipes();

class OutputFile {
 public:
  /// Opens the output; throws std::runtime_error "cannot write NAME: REASON". Opening a FIFO
  /// waits for its reader (in naps of 10 ms), as writing to one does.
  explicit OutputFile(const OutputTarget& target, Buffering buffering = Buffering::kFull);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  const OutputTarget& target() const { return target_; }
  /// Buffered as the constructor was told; valid until commit() or discard().
  std::FILE* stream() const { return stream_; }
  /// True when what was written can be read and rewritten from `start()` on: a temporary
  /// file, or standard output opened by the shell on a regular file (not for appending).
  bool seekable() const { return seekable_; }
  /// Where in the stream this output began (not 0 for standard output after other text).
  std::int64_t start() const { return start_; }

  /// Flushes and closes the stream, then gives a temporary file its destination's name.
  /// Throws std::runtime_error "cannot write NAME: REASON" (and discards) on failure.
  void commit();
  /// Gives up the output (see above). Safe to call more than once.
  void discard();

  /// "cannot write NAME: REASON", discarding first.
  [[noreturn]] void fail(const std::string& reason);

 private:
  void forgetPipe();

  OutputTarget target_;
  std::string temporaryPath_;
  std::FILE* stream_ = nullptr;
  std::unique_ptr<char[]> buffer_;
  bool seekable_ = false;
  std::int64_t start_ = 0;
  int pipeSlot_ = -1;  ///< where this output's pipe is known to stopWaitingOnPipes, or -1
};

}  // namespace quintarello::output
