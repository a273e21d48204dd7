// module_render MODULE OUTPUT: copies MODULE into a fresh directory beside the golden
// SampleData fixture, loads it as a host would, plays the golden script through its entry
// point and writes the raw 32-bit float output (little-endian) to OUTPUT. Prints the
// output's hash. Exit status 0 only when the module was found, read its fixture and sounded.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "golden_render.h"
#include "support/plugin_module.h"
#include "support/temp_dir.h"

namespace {

int fail(const std::string& why) {
  std::fprintf(stderr, "module_render: %s\n", why.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace quintarello::test;
  if (argc != 3) return fail("usage: module_render MODULE OUTPUT");
  try {
    TempDir directory;
    const std::filesystem::path source(argv[1]);
    const std::filesystem::path copy =
        copyModule(source, directory.path(), source.filename().string());
    writeGoldenSampleData(directory.path().string());

    std::vector<float> output;
    {
      PluginModule module(copy.string());
      if (!module.isLoaded()) return fail(module.error());
      PluginModule::EntryPoint entry = module.entryPoint();
      if (entry == nullptr) return fail("no VSTPluginMain");
      vst::AEffect* effect = entry(&goldenHostCallback);
      if (effect == nullptr) return fail("the entry point gave no instrument");
      char name[vst::kVstMaxProgNameLen + 1] = {};
      effect->dispatcher(effect, vst::effGetProgramNameIndexed, 0, 0, name, 0.0f);
      if (std::string(name) != kGoldenProgramName) {
        effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f);
        return fail(std::string("the fixture was not read (program 0 is \"") + name + "\")");
      }
      output = renderGoldenScript(effect);
      effect->dispatcher(effect, vst::effClose, 0, 0, nullptr, 0.0f);
    }

    bool sounded = false;
    for (float sample : output) sounded = sounded || sample != 0.0f;
    if (!sounded) return fail("the golden render is silent");

    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(output.data()),
              static_cast<std::streamsize>(output.size() * sizeof(float)));
    if (!out) return fail(std::string("cannot write ") + argv[2]);
    std::printf("frames %zu hash %016llx\n", output.size() / 2,
                static_cast<unsigned long long>(hashSamples(output)));
    return 0;
  } catch (const std::exception& error) {
    return fail(error.what());
  }
}
