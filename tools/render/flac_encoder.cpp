/*
 * Turns interleaved float frames into FLAC on a C stdio stream, through libsndfile functions
 * looked up at run time. Both check() and the encoder go through sndfile(), which loads the
 * library on first use and then hands out the same function table. The encoder opens a virtual
 * file whose callbacks receive the FILE* as their user pointer, so the library does its input and
 * output through stdio on the caller's stream. The SNDFILE handle lives from the constructor until
 * finish() or the destructor closes it, whichever comes first.
 */
#include "tools/render/flac_encoder.h"

#include <sndfile.h>
#include <sys/types.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "tools/render/loadable_module.h"

namespace quintarello::render {

namespace {

constexpr const char* kSndfileLibraryName = "libsndfile.so.1";

// The library, kept loaded for the rest of the process, and the functions used, typed by its
// own header so that a mismatch fails to compile.
struct Sndfile {
  std::unique_ptr<LoadableModule> library;
  decltype(&sf_format_check) formatCheck = nullptr;
  decltype(&sf_open_virtual) openVirtual = nullptr;
  decltype(&sf_command) command = nullptr;
  decltype(&sf_writef_float) writefFloat = nullptr;
  decltype(&sf_close) close = nullptr;
  decltype(&sf_strerror) strerror = nullptr;
  decltype(&sf_error_number) errorNumber = nullptr;
};

template <typename Function>
void find(const LoadableModule& library, const char* name, Function& function) {
  void* address = library.symbol(name);
  if (address == nullptr) {
    throw std::runtime_error(std::string(kSndfileLibraryName) + " lacks " + name +
                             ", which FLAC output needs");
  }
  function = reinterpret_cast<Function>(address);
}

Sndfile load() {
  Sndfile functions;
  try {
    functions.library = LoadableModule::systemLibrary(kSndfileLibraryName);
  } catch (const std::runtime_error& error) {
    throw std::runtime_error("FLAC output needs " + std::string(kSndfileLibraryName) +
                             ", which cannot be loaded: " + error.what());
  }
  const LoadableModule& library = *functions.library;
  find(library, "sf_format_check", functions.formatCheck);
  find(library, "sf_open_virtual", functions.openVirtual);
  find(library, "sf_command", functions.command);
  find(library, "sf_writef_float", functions.writefFloat);
  find(library, "sf_close", functions.close);
  find(library, "sf_strerror", functions.strerror);
  find(library, "sf_error_number", functions.errorNumber);
  return functions;
}

// Loaded once; a failed load throws here and is tried again on the next call.
const Sndfile& sndfile() {
  static const Sndfile functions = load();
  return functions;
}

// Any format but kFlac24 gives 16-bit samples: kFlac16 becomes SF_FORMAT_FLAC | SF_FORMAT_PCM_16.
// The fields not set here stay zero.
SF_INFO infoFor(AudioFormat format, std::uint32_t sampleRate) {
  SF_INFO info{};
  info.samplerate = static_cast<int>(sampleRate);
  info.channels = 2;
  info.format =
      SF_FORMAT_FLAC | (format == AudioFormat::kFlac24 ? SF_FORMAT_PCM_24 : SF_FORMAT_PCM_16);
  return info;
}

SNDFILE* handle(void* file) {
  return static_cast<SNDFILE*>(file);
}

std::FILE* stream(void* user) {
  return static_cast<std::FILE*>(user);
}

// Measures by seeking to the end and back, since the library expects its position unchanged by a
// length query. Returns -1 when the stream cannot seek.
sf_count_t streamLength(void* user) {
  std::FILE* file = stream(user);
  const off_t here = ::ftello(file);
  if (here < 0 || ::fseeko(file, 0, SEEK_END) != 0) return -1;
  const off_t end = ::ftello(file);
  ::fseeko(file, here, SEEK_SET);
  return end;
}

sf_count_t streamSeek(sf_count_t offset, int whence, void* user) {
  if (::fseeko(stream(user), static_cast<off_t>(offset), whence) != 0) return -1;
  // The library wants the new offset from the start, whereas fseeko only returns 0 on success, so
  // the position is asked for separately.
  return ::ftello(stream(user));
}

// With an item size of 1, fread's result is a count of bytes, which is what the library expects;
// streamWrite does the same with fwrite.
sf_count_t streamRead(void* buffer, sf_count_t count, void* user) {
  return static_cast<sf_count_t>(
      std::fread(buffer, 1, static_cast<std::size_t>(count), stream(user)));
}

sf_count_t streamWrite(const void* buffer, sf_count_t count, void* user) {
  return static_cast<sf_count_t>(
      std::fwrite(buffer, 1, static_cast<std::size_t>(count), stream(user)));
}

sf_count_t streamTell(void* user) {
  return ::ftello(stream(user));
}

// The order is that of SF_VIRTUAL_IO's fields: length, seek, read, write, tell.
SF_VIRTUAL_IO streamIo{streamLength, streamSeek, streamRead, streamWrite, streamTell};

}  // namespace

void FlacEncoder::check(const std::string& path, AudioFormat format, std::uint32_t sampleRate) {
  const Sndfile* functions = nullptr;
  try {
    functions = &sndfile();
  } catch (const std::exception& error) {
    throw std::runtime_error("cannot write " + path + ": " + error.what());
  }
  SF_INFO info = infoFor(format, sampleRate);
  if (!functions->formatCheck(&info)) {
    throw std::runtime_error("cannot write " + describe(format) + " at " +
                             std::to_string(sampleRate) + " Hz");
  }
}

FlacEncoder::FlacEncoder(std::FILE* stream, AudioFormat format, std::uint32_t sampleRate)
    : stream_(stream) {
  const Sndfile& functions = sndfile();
  SF_INFO info = infoFor(format, sampleRate);
  SNDFILE* file = functions.openVirtual(&streamIo, SFM_WRITE, &info, stream_);
  // No handle exists after a failed open, so the reason is asked for with a null one.
  if (file == nullptr) throw std::runtime_error(functions.strerror(nullptr));
  // Without clipping, a float beyond full scale can wrap round to the opposite sign when converted
  // to an integer.
  functions.command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  file_ = file;
}

FlacEncoder::~FlacEncoder() {
  // Closing also writes out what the encoder still holds, so the stream must still be open here.
  // After finish() the handle is null and nothing is done.
  if (file_ != nullptr) sndfile().close(handle(file_));
}

void FlacEncoder::write(const float* interleaved, std::int64_t frames) {
  const Sndfile& functions = sndfile();
  const auto count = static_cast<sf_count_t>(frames);
  if (functions.writefFloat(handle(file_), interleaved, count) != count) {
    std::string reason = functions.strerror(handle(file_));
    if (std::ferror(stream_)) reason = std::strerror(errno);
    throw std::runtime_error(reason);
  }
}

std::string FlacEncoder::finish() {
  const int result = sndfile().close(handle(file_));
  // sf_close has released the handle, even if it reported an error; clearing it keeps the
  // destructor from closing it twice. The error text therefore has to come from the result number,
  // not from the handle.
  file_ = nullptr;
  return result != 0 ? sndfile().errorNumber(result) : "";
}

}  // namespace quintarello::render
