#include "tools/import/set_writer.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>
#include <thread>

#include "tools/import/sample_render.h"
#include "tools/import/set_folder.h"
#include "tools/output/leftovers.h"
#include "tools/output/wav_header.h"

namespace quintarello::import {

namespace fs = std::filesystem;

namespace {

// Low byte first, as WAV data needs, whatever the byte order of the machine: 0x1234 becomes 34 12.
void put16(std::string& out, std::uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}

bool writeWave(const fs::path& path, const std::vector<std::int16_t>& values, int channels,
               std::uint32_t rate, std::uint64_t& bytes) {
  output::WavFormat format;
  format.channels = static_cast<std::uint32_t>(channels);
  format.bitsPerSample = 16;
  format.sampleRate = rate;
  const std::uint64_t data = values.size() * 2;
  // Tested before the file is opened, so a wave too long for the format leaves nothing behind.
  if (data > output::maxWavDataBytes(format)) return false;
  const output::WavHeader header(format, data, true);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(header.data()),
            static_cast<std::streamsize>(header.size()));
  std::string pcm;
  pcm.reserve(values.size() * 2);
  for (std::int16_t v : values) put16(pcm, static_cast<std::uint16_t>(v));
  out.write(pcm.data(), static_cast<std::streamsize>(pcm.size()));
  // Closing flushes what is still buffered, so a full disk may show only here; the stream's state
  // is read after it.
  out.close();
  bytes += header.size() + pcm.size();
  return static_cast<bool>(out);
}

bool writeText(const fs::path& path, const std::string& text, std::uint64_t& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.close();
  bytes += text.size();
  return static_cast<bool>(out);
}

// A number as the set format's attributes take it: plain decimal, no exponent, no + sign,
// trailing zeros dropped.
std::string decimal(double value) {
  char text[48];
  std::snprintf(text, sizeof text, "%.4f", value);
  std::string s = text;
  s.erase(s.find_last_not_of('0') + 1);
  if (s.back() == '.') s.pop_back();
  if (s == "-0") s = "0";
  return s;
}

// An extended set's sample attributes: the wave's kept loop, the slot's tune, pan and release.
std::string sampleAttributes(const ImportPlan& plan, const PlannedSlot& slot) {
  const SlotSound& sound = slot.sound;
  const WaveRecipe& recipe = plan.waves[static_cast<std::size_t>(slot.wave)].recipe;
  std::string text;
  if (sound.loop != 0 && recipe.keepLoop) {
    text += ",loop-start=" + std::to_string(recipe.keptLoopStart) +
            ",loop-end=" + std::to_string(recipe.keptLoopEnd) +
            ",loop=" + std::to_string(sound.loop);
  }
  if (sound.tuneCents != 0.0) text += ",tune=" + decimal(sound.tuneCents);
  return text;
}

std::string sampleList(const ImportPlan& plan) {
  std::string text;
  for (const PlannedSlot& slot : plan.slots) {
    text += slot.fileName + "," + slot.name + "," + std::to_string(slot.rootKey);
    if (plan.extended) text += sampleAttributes(plan, slot);
    text += "\n";
  }
  return text;
}

// An extended set's zone attributes: its velocity layer, level, pan, release and choke group.
std::string zoneAttributes(const PlannedZone& zone, double madeUpDb) {
  ZoneSound sound = zone.sound;
  sound.gainDb = std::round((sound.gainDb + madeUpDb) * 100.0) / 100.0;
  std::string text;
  if (zone.lowVelocity != 1) text += ",lovel=" + std::to_string(zone.lowVelocity);
  if (zone.highVelocity != 127) text += ",hivel=" + std::to_string(zone.highVelocity);
  if (sound.gainDb != 0.0) text += ",gain=" + decimal(std::clamp(sound.gainDb, -144.0, 24.0));
  if (sound.pan != 0.0) text += ",pan=" + decimal(std::clamp(sound.pan, -100.0, 100.0));
  if (sound.release >= 0.0) text += ",release=" + decimal(sound.release);
  if (sound.oneShot) text += ",one-shot=1";
  if (sound.group != 0) text += ",group=" + std::to_string(sound.group);
  if (sound.offBy != 0) text += ",off-by=" + std::to_string(sound.offBy);
  return text;
}

// The file that makes the set an extended one: its rate, polyphony and velocity curve.
std::string extensionFile(const ImportPlan& plan) {
  std::string text = "extensions,1\n";
  text += "rate," + std::to_string(plan.rate) + "\n";
  text += "voices," + std::to_string(plan.voices) + "\n";
  if (plan.velocityTable.empty()) {
    text += "velocity-curve,soundfont\n";
  } else {
    text += "velocity-curve,table\n";
    for (std::size_t v = 0; v < plan.velocityTable.size(); ++v)
      text += "velocity," + std::to_string(v) + "," + decimal(plan.velocityTable[v]) + "\n";
  }
  return text;
}

// Programs fill the bank in the order of the file, so every number up to the last one
// imported gets a block; those the source does not fill play the silent slot 0 on every key.
std::string programFile(const ImportPlan& plan, const std::vector<double>& madeUpDb) {
  std::string text;
  int next = 0;
  for (const PlannedProgram& p : plan.programs) {
    for (; next < p.number; ++next)
      text += "Program\nP,1.0,2,Empty " + std::to_string(next) + "\nS,0,127," +
              plan.slots[0].fileName + "\nEnd\n";
    char volume[32];
    std::snprintf(volume, sizeof volume, "%.6g", p.volume);
    text += "Program\nP," + std::string(volume) + ",2," + p.name + "\n";
    for (const PlannedZone& z : p.zones) {
      text += "S," + std::to_string(z.lowKey) + "," + std::to_string(z.highKey) + "," +
              plan.slots[static_cast<std::size_t>(z.slot)].fileName;
      if (plan.extended) {
        text += zoneAttributes(
            z,
            madeUpDb[static_cast<std::size_t>(plan.slots[static_cast<std::size_t>(z.slot)].wave)]);
      }
      text += "\n";
    }
    text += "End\n";
    next = p.number + 1;
  }
  return text;
}

// An empty folder passes. One that cannot be opened yields no entries but leaves `ec` set, so it
// does not.
bool looksLikeSet(const fs::path& folder) {
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder, ec)) {
    // Links are not followed: a link to a .wav file is not a regular file here and rules the
    // folder out.
    const fs::file_status status = fs::symlink_status(entry.path(), ec);
    const std::string ext = entry.path().extension().string();
    if (!fs::is_regular_file(status) ||
        (ext != ".wav" && ext != ".txt" && ext != ".json" && ext != ".WAV")) {
      return false;
    }
  }
  return !ec;
}

// The system's reason for the last failure of this thread, or a plain word when it gave none.
std::string reason() {
  return errno != 0 ? std::strerror(errno) : "the write failed";
}

// The memory a wave takes while it is made, at its peak: a float for each value of the
// resampled channels and one of the wave with its envelope (renderSample), then that wave with
// its 16-bit copy and the bytes written; and the resampler's filter and buffers.
std::uint64_t waveMemory(const PlannedWave& wave) {
  constexpr std::uint64_t kBytesPerValue = 8;
  constexpr std::uint64_t kResamplerBytes = std::uint64_t{4} << 20;
  const auto channels = static_cast<std::uint64_t>(wave.channels);
  return wave.frames * channels * kBytesPerValue + channels * kResamplerBytes;
}

// "sets/new/" becomes "sets/new", while "/" alone is kept.
std::string withoutTrailingSeparator(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

bool checkTarget(const std::string& inputPath, const std::string& target, bool force,
                 std::string& error) {
  std::error_code ec;
  // "." or "..", however spelt ("./", "a/.."), or the root: a folder the set cannot take the
  // name of, as the current folder cannot be swapped with another.
  const fs::path named = fs::path(withoutTrailingSeparator(target)).lexically_normal();
  const std::string last = named.filename().string();
  if (last.empty() || last == "." || last == "..") {
    error = target +
            " names the current folder, one above it or the root: give the set a "
            "folder of its own (-o NAME/SampleData)";
    return false;
  }
  // Without a trailing separator, which would make the look at the name follow a link.
  const fs::file_status status = fs::symlink_status(withoutTrailingSeparator(target), ec);
  if (!fs::exists(status)) return true;
  if (!force) {
    error = target + " exists (--force replaces it once the new set is complete)";
    return false;
  }
  if (fs::is_symlink(status) || !fs::is_directory(status)) {
    error = target + " is not a folder: it is left alone";
    return false;
  }
  const fs::path input = fs::weakly_canonical(inputPath, ec);
  const fs::path folder = fs::weakly_canonical(target, ec);
  for (fs::path p = input.parent_path(); !p.empty(); p = p.parent_path()) {
    if (p == folder) {
      error = target + " holds the input " + inputPath + ": it is not replaced";
      return false;
    }
    if (p == p.parent_path()) break;
  }
  if (!looksLikeSet(target)) {
    error = target + " holds more than a set's .wav and .txt files: it is not replaced";
    return false;
  }
  // Its files are removed once the new set has its name: a folder that does not let them be
  // would stay behind, hidden.
  if (::access(target.c_str(), W_OK | X_OK) != 0) {
    error =
        target + " cannot be replaced: its files cannot be removed (" + std::strerror(errno) + ")";
    return false;
  }
  return true;
}

namespace {

bool fillAndPlace(const SourceInstrument& source, const ImportPlan& plan, std::uint32_t rate,
                  const std::string& inputPath, const std::string& target, bool force,
                  const std::function<void(double)>& progress, WriteResult& result,
                  std::string& error, const MemoryLimit& memory, const fs::path& temp,
                  const fs::path& finalPath, const std::function<bool(const std::string&)>& fail) {
  std::error_code ec;
  const fs::path parent = finalPath.parent_path();
  result = WriteResult{};
  // Resampling dominates an import and every wave is made on its own, so several are made at
  // once. Each wave's dither is seeded by its number: the set is the same however many run.
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex shared;  // guards `error`, `result`, `held` and the progress callback
  std::condition_variable memoryFreed;
  // What the decoded source leaves of the memory limit, and what the waves being made hold.
  const std::uint64_t room = memory.limit - std::min(memory.used, memory.limit);
  std::uint64_t held = 0;
  std::size_t done = 0;
  std::vector<double> madeUpDb(plan.waves.size(), 0.0);  // the gain a lowered wave's zones add
  auto makeWaves = [&] {
    std::vector<float> frames;
    std::string own;
    for (std::size_t i = next++; i < plan.waves.size() && !failed; i = next++) {
      const PlannedWave& wave = plan.waves[i];
      const std::uint64_t need = waveMemory(wave);
      bool clipped = false;
      bool ok = true;
      std::uint64_t bytes = 0;
      if (need > room) {
        ok = false;
        own = wave.fileName + ": making it takes " + bytesText(need) + " beside the " +
              bytesText(memory.used) + " of decoded samples, " + pastMemoryLimit(memory);
      } else {
        {  // a wave waits until the others leave it room
          std::unique_lock<std::mutex> lock(shared);
          memoryFreed.wait(lock, [&] { return failed || need <= room - held; });
          if (failed) return;
          held += need;
        }
        try {
          ok = renderSample(source, wave.recipe, wave.channels, rate,
                            wave.recipe.gainDb + plan.setGainDb, frames, own);
          if (!ok) {
            own = wave.fileName + ": " + own;
          } else {
            float peak = 0.0f;
            for (float v : frames) peak = std::max(peak, std::fabs(v));
            if (peak > 1.0f) {  // resampling overshoot: scaled back, not clipped
              for (float& v : frames) v /= peak;
              clipped = true;
              peak = 1.0f;
            }
            if (peak > kLoudestSample) {
              const float factor = kLoudestSample / peak;
              for (float& v : frames) v *= factor;
              madeUpDb[i] = -20.0 * std::log10(static_cast<double>(factor));
            }
            errno = 0;
            ok = writeWave(temp / wave.fileName,
                           ditherTo16Bits(frames, static_cast<std::uint32_t>(i)), wave.channels,
                           rate, bytes);
            // Named as it would have been in the set: the temporary folder is gone by the time
            // the message is read.
            if (!ok) own = "cannot write " + (finalPath / wave.fileName).string() + ": " + reason();
            // Written out here, while the other threads resample, rather than all at the end.
            if (ok && !syncFile(temp / wave.fileName, own)) {
              ok = false;
              own = "cannot write " + (finalPath / wave.fileName).string() + ": " + own;
            }
          }
        } catch (const std::bad_alloc&) {
          ok = false;
          own = wave.fileName + ": not enough memory to make it";
        } catch (const std::exception& e) {
          ok = false;
          own = wave.fileName + ": " + e.what();
        }
        std::vector<float>().swap(frames);  // what it held is given back with its count
      }
      const std::lock_guard<std::mutex> lock(shared);
      if (need <= room) held -= need;
      memoryFreed.notify_all();
      if (!ok) {
        if (!failed) error = own;
        failed = true;
        return;
      }
      result.bytes += bytes;
      result.clippedSamples += clipped ? 1 : 0;
      result.loweredSamples += madeUpDb[i] > 0.0 ? 1 : 0;
      ++done;
      if (progress) progress(static_cast<double>(done) / static_cast<double>(plan.waves.size()));
    }
  };
  // Nothing a thread throws may end the process: it stops the set with a message.
  auto work = [&] {
    try {
      makeWaves();
    } catch (const std::exception& e) {
      const std::lock_guard<std::mutex> lock(shared);
      if (!failed) {
        try {
          error = dynamic_cast<const std::bad_alloc*>(&e) != nullptr
                      ? "not enough memory to make the samples"
                      : std::string("cannot make the samples: ") + e.what();
        } catch (const std::bad_alloc&) {
          error.clear();  // main() says that memory ran out when the message is empty
        }
      }
      failed = true;
      memoryFreed.notify_all();
    }
  };
  const unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  std::vector<std::thread> threads;
  try {
    for (unsigned t = 1; t < workers; ++t) threads.emplace_back(work);
  } catch (const std::system_error&) {
    // No more threads to be had: the waves are made by those there are.
  }
  work();
  for (std::thread& t : threads) t.join();
  if (failed) return fail(error);
  // A slot that shares its wave's audio under a name of its own: a hard link where the file
  // system has them, else a copy.
  for (const PlannedSlot& slot : plan.slots) {
    const PlannedWave& wave = plan.waves[static_cast<std::size_t>(slot.wave)];
    if (slot.fileName == wave.fileName) continue;
    fs::create_hard_link(temp / wave.fileName, temp / slot.fileName, ec);
    if (ec) fs::copy_file(temp / wave.fileName, temp / slot.fileName, ec);
    if (ec) return fail("cannot write " + (temp / slot.fileName).string() + ": " + ec.message());
    result.bytes += fs::file_size(temp / slot.fileName, ec);
  }
  struct TextFile {
    const char* name;
    std::string text;
  };
  std::vector<TextFile> texts{{"samples.txt", sampleList(plan)},
                              {"programs.txt", programFile(plan, madeUpDb)}};
  if (plan.extended) texts.push_back({"extensions.txt", extensionFile(plan)});
  for (const TextFile& file : texts) {
    errno = 0;
    if (!writeText(temp / file.name, file.text, result.bytes))
      return fail("cannot write " + (finalPath / file.name).string() + ": " + reason());
  }
  std::string why;
  if (!syncSetFolder(temp, why)) return fail("cannot write the set " + target + ": " + why);
  // Checked again: something may have appeared at the target while the set was being made.
  if (!checkTarget(inputPath, target, force, error)) return fail(error);
  if (fs::exists(fs::symlink_status(finalPath, ec))) {
    keepModesOf(finalPath, temp);
    // The two folders trade names in one step; the old set is removed only after that.
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, finalPath.c_str(), RENAME_EXCHANGE) != 0) {
      return fail("cannot put the new set in place of " + target + ": " + reason());
    }
    syncFolder(parent, why);
    fs::remove_all(temp, ec);
    if (ec) {
      error = "the new set is in place at " + target +
              ", but the old one could not be removed: " + ec.message() + "; it is left at " +
              temp.string();
      return false;
    }
  } else {
    fs::rename(temp, finalPath, ec);
    if (ec) return fail("cannot move the new set to " + target + ": " + ec.message());
    syncFolder(parent, why);
  }
  return true;
}

}  // namespace

bool writeSet(const SourceInstrument& source, const ImportPlan& plan, std::uint32_t rate,
              const std::string& inputPath, const std::string& target, bool force,
              const std::function<void(double)>& progress, WriteResult& result, std::string& error,
              const MemoryLimit& memory) {
  if (!checkTarget(inputPath, target, force, error)) return false;
  fs::path finalPath = fs::absolute(fs::path(target).lexically_normal());
  if (finalPath.filename().empty()) finalPath = finalPath.parent_path();
  const fs::path parent = finalPath.parent_path();
  std::error_code ec;
  const std::string tempPrefix = "." + finalPath.filename().string() + ".import-";
  output::removeLeftovers(parent.string(), tempPrefix, true);
  fs::path temp;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = parent / output::temporaryName(tempPrefix, static_cast<unsigned>(attempt));
    if (fs::create_directory(temp, ec)) break;
    if (ec) {
      error = "cannot make a folder beside " + target + ": " + ec.message();
      return false;
    }
    temp.clear();
  }
  if (temp.empty()) {
    error = "cannot make a folder beside " + target;
    return false;
  }
  auto fail = [&](const std::string& what) {
    error = what;
    std::error_code ignored;
    fs::remove_all(temp, ignored);
    return false;
  };
  // Every failure from here on removes the temporary folder, whatever throws.
  try {
    return fillAndPlace(source, plan, rate, inputPath, target, force, progress, result, error,
                        memory, temp, finalPath, fail);
  } catch (const std::bad_alloc&) {
    return fail("not enough memory to write the set (the import's own, beside --max-memory)");
  } catch (const std::exception& e) {
    return fail(std::string("cannot write the set: ") + e.what());
  }
}

}  // namespace quintarello::import
