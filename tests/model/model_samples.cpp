/*
 * Loads WAV files into sample records, decodes single frames from their stored bytes, and parses
 * the comma-separated text files. A sample list is read into lines, then fields, then a resolved
 * path, and each usable line fills the next slot. Lookups afterwards compare against the file
 * names exactly as the list spelled them, backslashes included.
 */
#include "model_samples.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "base/power_of_two.h"

namespace quintarello::model {

// The one piece of arithmetic taken from the instrument's base: a C library's pow() differs
// from the correctly rounded power in the last place now and then, and the instrument must
// sound alike on every system, so it uses this power; its own tests check it on its domain.
double noteToFrequency(double x) {
  // Note 69 gives 440 and note 81, twelve steps higher, 880.
  return powerOfTwo((x - 69.0) * (1.0 / 12.0)) * 440.0;
}

std::int16_t ModelSample::getFrame(std::uint32_t index, int channel) const {
  if (index >= frameCount()) return 0;
  // Channel numbers beyond 1 wrap by their lowest bit, so channel 3 reads as channel 1. A mono
  // sample ignores the channel altogether.
  const int c = channel & 1;
  auto byteAt = [this](std::uint64_t offset) -> std::uint8_t {
    return offset < data.size() ? data[offset] : 0;
  };
  if (bitsPerSample == 16) {
    // In two-channel data, frame 3 of channel 1 starts at byte 4 * 3 + 2 = 14. The ull factors
    // keep the product in 64 bits for large indices.
    std::uint64_t offset = channels == 1 ? 2ull * index : 4ull * index + 2ull * c;
    const int low = byteAt(offset);
    const int high = byteAt(offset + 1);
    // Going through uint16_t makes the top bit the sign: bytes FF FF give 65535, which becomes -1.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
  }
  std::uint64_t offset = channels == 1 ? index : 2ull * index + c;
  // Other depths are read as unsigned bytes centred on 128: 128 gives 0, 0 gives -128 and 255
  // gives 127.
  return static_cast<std::int16_t>(static_cast<int>(byteAt(offset)) - 128);
}

namespace {

std::uint32_t little32(const std::uint8_t* p) {
  // The top byte is cast before its shift because, as a promoted int, a value of 128 or more would
  // reach the sign bit.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint16_t little16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

}  // namespace

// Reads the whole file, finds the form, then its format chunk, then the data chunk after it. No
// field is written until all three are found. A data chunk cut short still fills the record, with
// the bytes that are there, and then returns false.
bool ModelSample::loadWave(const std::string& path) {
  if (path.empty()) return false;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[65536];
  for (;;) {
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, file);
    bytes.insert(bytes.end(), buffer, buffer + got);
    if (got < sizeof buffer) break;
  }
  std::fclose(file);

  // The RIFF form of type WAVE among the file's chunks.
  std::uint64_t at = 0;
  std::uint64_t formStart = 0;
  std::uint64_t formEnd = 0;
  bool found = false;
  while (at + 12 <= bytes.size()) {
    const std::uint32_t size = little32(&bytes[at + 4]);
    if (std::memcmp(&bytes[at], "RIFF", 4) == 0 && std::memcmp(&bytes[at + 8], "WAVE", 4) == 0) {
      formStart = at + 12;
      // The form's size counts from just after its 8-byte header and includes the WAVE tag: a form
      // at 0 with size 36 ends at 44.
      formEnd = at + 8 + size;
      found = true;
      break;
    }
    at += 8 + size + (size & 1);
  }
  if (!found) return false;
  // A sub-chunk `id` of the form from `from` on: its data's offset and size.
  auto findChunk = [&](std::uint64_t from, const char* id, std::uint64_t& dataAt,
                       std::uint32_t& size) {
    std::uint64_t p = from;
    while (p + 8 <= bytes.size() && p + 8 <= formEnd) {
      const std::uint32_t chunkSize = little32(&bytes[p + 4]);
      if (std::memcmp(&bytes[p], id, 4) == 0) {
        dataAt = p + 8;
        size = chunkSize;
        return true;
      }
      // Chunks of odd size carry a pad byte that their size leaves out, so a size of 5 moves on 8
      // + 5 + 1 = 14 bytes.
      p += 8 + chunkSize + (chunkSize & 1);
    }
    return false;
  };
  std::uint64_t formatAt = 0;
  std::uint32_t formatSize = 0;
  if (!findChunk(formStart, "fmt ", formatAt, formatSize)) return false;
  // A format chunk shorter than 18 bytes leaves the rest zero, so fields it lacks read as 0.
  std::uint8_t format[18] = {};
  const std::uint32_t wanted = formatSize < 18 ? formatSize : 18;
  if (formatAt + wanted > bytes.size()) return false;
  std::memcpy(format, &bytes[formatAt], wanted);
  std::uint64_t dataAt = 0;
  std::uint32_t dataSize = 0;
  if (!findChunk(formatAt + formatSize + (formatSize & 1), "data", dataAt, dataSize)) return false;

  dataBytes = dataSize;
  sampleRate = static_cast<std::int32_t>(little32(format + 4));
  channels = little16(format + 2);
  bitsPerSample = little16(format + 14);
  blockAlign = little16(format + 12);
  // findChunk accepts a header only if all 8 bytes lie in the file, so dataAt cannot pass the end
  // and the subtraction cannot go below zero.
  const std::uint64_t present = bytes.size() - dataAt < dataSize ? bytes.size() - dataAt : dataSize;
  data.assign(bytes.begin() + static_cast<std::ptrdiff_t>(dataAt),
              bytes.begin() + static_cast<std::ptrdiff_t>(dataAt + present));
  return present == dataSize;
}

// `opened` tells a file that could not be opened from an empty one, as both return no lines. A
// 300-character line comes back as two entries, of 254 and 46 characters.
std::vector<std::string> readLines(const std::string& path, bool& opened) {
  std::vector<std::string> lines;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  opened = file != nullptr;
  if (file == nullptr) return lines;
  char piece[255];
  while (std::fgets(piece, sizeof piece, file) != nullptr) {
    std::string line(piece);
    if (!line.empty() && line.back() == '\n') {
      line.pop_back();
      if (!line.empty() && line.back() == '\r') line.pop_back();
    }
    lines.push_back(line);
  }
  std::fclose(file);
  return lines;
}

// "a,,b," yields "a" and "b". An empty field therefore shifts the later ones left, and callers
// that index by position see the shifted order.
std::vector<std::string> splitFields(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  for (char c : line) {
    if (c == ',') {
      if (!field.empty()) fields.push_back(field);
      field.clear();
    } else {
      field.push_back(c);
    }
  }
  if (!field.empty()) fields.push_back(field);
  return fields;
}

std::int32_t readInteger(const std::string& text) {
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (value > 2147483647LL) return 2147483647;
  // Written as a subtraction because 2147483648 does not fit in an int, so its negation would not
  // have type int.
  if (value < -2147483648LL) return -2147483647 - 1;
  return static_cast<std::int32_t>(value);
}

namespace {

bool sameIgnoringCase(const std::string& a, const std::string& b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  if (a.size() != b.size()) return false;
  for (std::size_t k = 0; k < a.size(); ++k) {
    if (lower(a[k]) != lower(b[k])) return false;
  }
  return true;
}

// A list entry's file below `directory`, found as on the system the lists are written for:
// backslashes separate folders, and a name that differs from the one on disk only in the
// case of A to Z finds it.
std::string wavePath(const std::string& directory, const std::string& entry) {
  namespace fs = std::filesystem;
  std::string relative = entry;
  for (char& c : relative) {
    if (c == '\\') c = '/';
  }
  // Resolves one folder or file name at a time, since any part of the path may differ in case.
  fs::path path = directory;
  std::size_t from = 0;
  while (from <= relative.size()) {
    std::size_t to = relative.find('/', from);
    if (to == std::string::npos) to = relative.size();
    const std::string part = relative.substr(from, to - from);
    from = to + 1;
    if (part.empty()) continue;
    std::error_code error;
    // The exact spelling wins, and the directory is searched only when it does not exist.
    if (fs::exists(path / part, error)) {
      path /= part;
      continue;
    }
    fs::path found;
    for (const fs::directory_entry& item : fs::directory_iterator(path, error)) {
      if (sameIgnoringCase(item.path().filename().string(), part)) {
        found = item.path();
        break;
      }
    }
    // With no match the part is kept as given, so the path still comes back and opening it is left
    // to fail.
    path = found.empty() ? path / part : found;
  }
  return path.string();
}

}  // namespace

void ModelLibrary::loadSampleList(const std::string& listPath, const std::string& dataDirectory) {
  bool opened = false;
  const std::vector<std::string> lines = readLines(listPath, opened);
  sampleCount = 0;
  for (const std::string& line : lines) {
    if (sampleCount == kSlots) break;
    const std::vector<std::string> fields = splitFields(line);
    // A line with fewer than three fields takes no slot, so the following entries move up.
    if (fields.size() < 3) continue;
    ModelSample& sample = samples[static_cast<std::size_t>(sampleCount)];
    // The result is ignored on purpose of numbering: an entry whose file fails to load still
    // occupies its slot, and later slot numbers stay put.
    sample.loadWave(wavePath(dataDirectory, fields[0]));
    sample.fileName = fields[0];
    sample.name = fields[1];
    sample.rootFrequency = noteToFrequency(static_cast<double>(readInteger(fields[2])));
    ++sampleCount;
  }
}

std::int32_t ModelLibrary::findSample(const std::string& fileName) const {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::int32_t i = 0; i < sampleCount; ++i) {
    const std::string& candidate = samples[static_cast<std::size_t>(i)].fileName;
    if (candidate.size() != fileName.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < candidate.size() && same; ++k)
      same = lower(candidate[k]) == lower(fileName[k]);
    // With duplicate names the lowest slot wins.
    if (same) return i;
  }
  return -1;
}

}  // namespace quintarello::model
