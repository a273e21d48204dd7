#pragma once
// The model's program bank: 129 programs read from the program file, and the key map a
// program's zones make.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "model_samples.h"

namespace quintarello::model {

struct ModelZone {
  std::int32_t lowKey = 0;
  std::int32_t highKey = 0;
  std::int32_t sampleIndex = 0;
};

struct ModelProgram {
  std::vector<ModelZone> zones;
  float volume = 1.0f;
  std::int32_t bendRange = 2;
  /// 24 characters and a zero.
  std::array<char, 25> name{};

  ModelProgram() { setName("Default"); }
  void setName(const char* text);
};

struct ModelBank {
  static constexpr int kPrograms = 129;

  /// Reads the program file, naming samples through `library`.
  void loadProgramFile(const std::string& path, const ModelLibrary& library);
  /// The slot of each key under `program`'s zones; 0 where none maps it.
  std::array<std::int32_t, 128> keyMap(int program) const;

  std::array<ModelProgram, kPrograms> programs;
};

}  // namespace quintarello::model
