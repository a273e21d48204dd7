/*
 * Turns an instrument file into a SampleData folder by running an import module loaded at run
 * time, and keeps the result in a per-user cache. The ImportedSet constructor finds the module,
 * writes down everything the result depends on as a key text, and hashes that text to name the
 * entry's folder. An entry counts as a hit when its stored key equals the new one. Otherwise the
 * set is imported, then the key is stored, the entry is stamped as used and older entries are
 * evicted. With noCache the set goes to a temporary folder, which the destructor removes.
 */
#include "tools/render/soundfont_cache.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "tools/import/import_plan.h"
#include "tools/render/import/import_backend.h"
#include "tools/render/loadable_module.h"

namespace quintarello::render {

namespace fs = std::filesystem;

namespace {

constexpr const char* kBackendFile = "quintarello-render-import.so";
// Raised when an entry's layout changes, so that old entries are not taken for new ones.
constexpr int kCacheLayout = 1;
constexpr const char* kLastUsed = "last-used";
constexpr const char* kKeyFile = "key.txt";

// readlink does not end its result with a zero, so one byte of the buffer is kept back for it. An
// empty result makes findBackend pass over the two places relative to the program.
std::string executableDirectory() {
  char path[4096];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return {};
  path[length] = '\0';
  return fs::path(path).parent_path().string();
}

// Where the import module may be: named by QUINTARELLO_RENDER_IMPORT, beside the program, in
// ../lib/quintarello (installed), or in the build tree that built the program.
std::string findBackend() {
  // A path named here is returned without a look at whether it exists: a wrong one surfaces later
  // as an error, rather than quietly giving way to another module.
  if (const char* named = std::getenv("QUINTARELLO_RENDER_IMPORT"); named != nullptr && *named) {
    return named;
  }
  std::vector<std::string> candidates;
  const std::string here = executableDirectory();
  if (!here.empty()) {
    candidates.push_back(here + "/" + kBackendFile);
    candidates.push_back(here + "/../lib/quintarello/" + kBackendFile);
  }
  candidates.emplace_back(QUINTARELLO_RENDER_IMPORT_BUILT);
  for (const std::string& candidate : candidates) {
    std::error_code error;
    // The error_code form of exists does not throw, so a folder that cannot be searched counts as
    // a place without the module and the next candidate is tried.
    if (!candidate.empty() && fs::exists(candidate, error)) return candidate;
  }
  throw std::runtime_error(std::string("--soundfont needs the import module ") + kBackendFile +
                           ", which is not installed beside the renderer");
}

// Describes a file without reading its contents. stat follows symbolic links, so the numbers are
// those of the target. The nanoseconds are not padded (5 s and 7 ns gives "5.7"), which is enough
// because the text is compared for equality and not read back as a number. Throws when the file
// cannot be examined.
std::string identity(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    throw std::runtime_error(path + ": " + std::strerror(errno));
  }
  std::error_code error;
  const fs::path resolved = fs::canonical(path, error);
  return (error ? path : resolved.string()) + " device " + std::to_string(status.st_dev) +
         " inode " + std::to_string(status.st_ino) + " size " + std::to_string(status.st_size) +
         " modified " + std::to_string(status.st_mtim.tv_sec) + "." +
         std::to_string(status.st_mtim.tv_nsec);
}

// Every option the import runs with, as the importer's defaults have them now.
std::string importOptions(std::uint32_t rate) {
  import::PlanOptions options;
  options.rate = rate;
  // An option that alters the imported set has to appear in this text; otherwise a set made with
  // its former value would still match.
  std::string text =
      "rate " + std::to_string(options.rate) + " sustain " +
      std::to_string(options.sustainSeconds) + " velocity " + std::to_string(options.velocity) +
      " bank " + std::to_string(options.bank) + " drum kit " + std::to_string(options.drumKit) +
      " program " + std::to_string(options.program) + " bound " + std::to_string(options.maxBytes) +
      " chord " + std::to_string(options.chordNotes) + " presets";
  // Bank 0, preset 5 sent to program 3 adds " 0:5>3". The order of the choices is part of the key
  // too.
  for (const import::PresetChoice& choice : options.presets) {
    text += " " + std::to_string(choice.bank) + ":" + std::to_string(choice.preset) + ">" +
            std::to_string(choice.program);
  }
  return text;
}

// The import module, loaded and checked to be the one this renderer was built with.
class ImportModule {
 public:
  explicit ImportModule(const std::string& path) : module_(path) {
    using Entry = const QuintarelloImportApi* (*)();
    // api_ comes from the module held by module_, so it is to be used only while this object
    // lives. The version is compared before either function of the table is called.
    auto entry = reinterpret_cast<Entry>(module_.symbol(QUINTARELLO_IMPORT_API_SYMBOL));
    api_ = entry != nullptr ? entry() : nullptr;
    if (api_ == nullptr || api_->version != kQuintarelloImportApiVersion) {
      throw std::runtime_error(path + ": not the import module this renderer was built with");
    }
  }

  void importSet(const std::string& instrument, const std::string& target,
                 std::uint32_t rate) const {
    // Zeroed first, so that a failure reported without a message still leaves a valid, empty text
    // to append.
    char error[1024] = {};
    if (api_->importSet(instrument.c_str(), target.c_str(), rate, error, sizeof error) != 0) {
      throw std::runtime_error(instrument + ": " + error);
    }
  }

  std::vector<std::string> listFiles(const std::string& instrument) const {
    std::vector<std::string> files;
    char error[1024] = {};
    // The lambda captures nothing, so that it converts to a plain function pointer; the vector
    // travels through `context` instead. Each name is copied during the call.
    const auto add = [](void* context, const char* file) {
      static_cast<std::vector<std::string>*>(context)->emplace_back(file);
    };
    if (api_->listFiles(instrument.c_str(), add, &files, error, sizeof error) != 0) {
      throw std::runtime_error(instrument + ": " + error);
    }
    return files;
  }

 private:
  LoadableModule module_;
  const QuintarelloImportApi* api_ = nullptr;
};

// A SoundFont holds its samples; an SFZ file names them, and includes other files: its set
// is stale when any of them changes, appears or goes. (Only then is the import module loaded
// on a render that finds its set in the cache.)
bool namesOtherFiles(const std::string& instrument) {
  std::string extension = fs::path(instrument).extension().string();
  // tolower is undefined for negative values other than EOF, hence the cast to unsigned char for
  // bytes above 0x7F.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".sfz";
}

// One identity for a SoundFont; for an SFZ file, one line for each listed file, in the order the
// module gives them. listFiles returns its vector by value, so the loop can go on after the
// temporary ImportModule is gone.
std::string sourceKey(const std::string& instrument, const std::string& backend) {
  if (!namesOtherFiles(instrument)) return identity(instrument);
  std::string key;
  for (const std::string& file : ImportModule(backend).listFiles(instrument)) {
    struct stat status {};
    // Tested first because identity throws for an absent file. Here absence is a state worth
    // recording: when the file appears, its line changes and the old set no longer matches.
    key += (::stat(file.c_str(), &status) == 0 ? identity(file) : "missing " + file) + "\n";
  }
  return key;
}

// Joins all that decides the result. Since the module's own identity is included, a rebuilt module
// leads to new entries, and the old ones stay until evict removes them.
std::string cacheKey(const std::string& instrument, std::uint32_t rate,
                     const std::string& backend) {
  return "layout " + std::to_string(kCacheLayout) + "\nimporter " QUINTARELLO_VERSION " " +
         identity(backend) + "\nsource " + sourceKey(instrument, backend) + "\noptions " +
         importOptions(rate) + "\n";
}

// 64-bit FNV-1a, as the entry's name; the key itself is kept in the entry and compared.
std::string hashName(const std::string& text) {
  std::uint64_t hash = 14695981039346656037ull;
  // Unsigned, as a negative char would be sign-extended and flip the upper bits of the hash.
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  // Sixteen hexadecimal digits and the closing zero; leading zeros are kept, so names have one
  // length.
  char name[17];
  std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
  return name;
}

fs::path cacheRoot() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  // A relative value such as "cache" is passed over in favour of HOME, so the cache does not
  // depend on the working directory.
  if (xdg != nullptr && *xdg == '/') return fs::path(xdg) / "quintarello";
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') {
    throw std::runtime_error(
        "--soundfont: neither XDG_CACHE_HOME nor HOME names the cache's place");
  }
  return fs::path(home) / ".cache" / "quintarello";
}

// A value with trailing characters, such as "4G", falls back to kCacheBytes. "0" is accepted, and
// then an import evicts the other complete entries.
std::uint64_t cacheBound() {
  const char* named = std::getenv("QUINTARELLO_CACHE_BYTES");
  if (named == nullptr || *named == '\0') return kCacheBytes;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(named, &end, 10);
  return end != nullptr && *end == '\0' ? value : kCacheBytes;
}

// A file that cannot be opened reads as an empty text, which equals no key, so an entry without
// its key is a miss.
std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Written beside and renamed into place, so that a reader sees the whole key or none.
void writeTextAtomically(const fs::path& path, const std::string& text) {
  // The process number keeps two renderers from writing the same temporary file. It lies in the
  // same folder because a rename is atomic only within one file system.
  const fs::path temporary = path.string() + ".partial." + std::to_string(::getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    // Checked before the rename, so that a full disk gives an error and not a cut-off key. The
    // inner scope then closes the file.
    if (!out.flush()) throw std::runtime_error("cannot write " + temporary.string());
  }
  fs::rename(temporary, path);
}

// Truncating the empty file renews its modification time, which evict sorts by. A failure is
// ignored, as it affects only the order of eviction.
void markUsed(const fs::path& entry) {
  const fs::path stamp = entry / kLastUsed;
  std::ofstream(stamp, std::ios::binary | std::ios::trunc).flush();
}

// Bytes of the regular files below `folder`, a file with several links counted once.
std::uint64_t folderBytes(const fs::path& folder) {
  std::uint64_t bytes = 0;
  std::set<std::pair<dev_t, ino_t>> seen;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    struct stat status {};
    // lstat does not follow symbolic links, so a link adds nothing and files outside the folder
    // are not counted.
    if (::lstat(it->path().c_str(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
    if (seen.emplace(status.st_dev, status.st_ino).second) {
      bytes += static_cast<std::uint64_t>(status.st_size);
    }
  }
  return bytes;
}

// Entries used least recently go until the cache is within its bound; `keep` stays.
void evict(const fs::path& root, const fs::path& keep) {
  struct Entry {
    fs::path path;
    fs::file_time_type used;
    std::uint64_t bytes;
  };
  std::vector<Entry> entries;
  std::uint64_t total = 0;
  std::error_code error;
  for (const fs::directory_entry& item : fs::directory_iterator(root, error)) {
    // Folders without a key are neither counted nor removed: they may be imports still running in
    // another process.
    if (!item.is_directory(error) || !fs::exists(item.path() / kKeyFile, error)) continue;
    const auto used = fs::last_write_time(item.path() / kLastUsed, error);
    // An entry without a readable stamp gets the earliest time and so is among the first to go.
    Entry entry{item.path(), error ? fs::file_time_type::min() : used, folderBytes(item.path())};
    total += entry.bytes;
    // `keep` counts towards the total but is no candidate. With a bound of 4 GiB, `keep` at 2 and
    // others at 1.5 (older) and 1, the total of 4.5 falls to 3 after the older goes, and the loop
    // stops.
    if (item.path() != keep) entries.push_back(std::move(entry));
  }
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.used < b.used; });
  const std::uint64_t bound = cacheBound();
  for (const Entry& entry : entries) {
    if (total <= bound) break;
    // Its key first: a half-removed entry is then no longer taken for a whole one.
    fs::remove(entry.path / kKeyFile, error);
    fs::remove_all(entry.path, error);
    total -= entry.bytes;
  }
}

void runImport(const std::string& backendPath, const std::string& instrument,
               const std::string& target, std::uint32_t rate) {
  ImportModule(backendPath).importSet(instrument, target, rate);
}

}  // namespace

ImportedSet::ImportedSet(const std::string& instrument, std::uint32_t rate, bool noCache,
                         bool say) {
  const std::string backend = findBackend();
  // Built with noCache as well, so a missing SoundFont fails here, before a folder is made.
  const std::string key = cacheKey(instrument, rate, backend);
  if (noCache) {
    // mkdtemp replaces the X's in place, hence the writable string; afterwards it holds the real
    // path.
    std::string pattern = (fs::temp_directory_path() / "quintarello-set.XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      throw std::runtime_error(std::string("a temporary folder for the set: ") +
                               std::strerror(errno));
    }
    // A non-empty temporary_ is what tells the destructor to remove the folder.
    temporary_ = pattern;
    sampleData_ = (fs::path(temporary_) / "SampleData").string();
    if (say) std::fprintf(stderr, "importing %s (not cached)\n", instrument.c_str());
    runImport(backend, instrument, sampleData_, rate);
    imported_ = true;
    return;
  }
  const fs::path root = cacheRoot();
  const fs::path entry = root / hashName(key);
  const fs::path set = entry / "SampleData";
  std::error_code error;
  if (fs::is_directory(set, error) && readText(entry / kKeyFile) == key) {
    markUsed(entry);
    sampleData_ = set.string();
    return;
  }
  // Absent, half removed, or another key of the same name (then replaced).
  fs::remove_all(entry, error);
  // Makes the entry but not SampleData, which is the importer's to put in place; its presence is
  // tested below as the sign of a finished import.
  fs::create_directories(entry, error);
  if (error)
    throw std::runtime_error("cannot make the cache folder " + entry.string() + ": " +
                             error.message());
  if (say) std::fprintf(stderr, "importing %s into %s (once)\n", instrument.c_str(), root.c_str());
  try {
    runImport(backend, instrument, set.string(), rate);
  } catch (const std::exception&) {
    // Another process may have imported the same file meanwhile.
    if (!fs::is_directory(set, error)) {
      // No set came from elsewhere, so the empty entry is cleared away and the importer's own
      // error goes on to the caller.
      fs::remove_all(entry, error);
      throw;
    }
  }
  // The key comes after the set because it makes the entry valid. A run stopped before this point
  // leaves a folder without a key, which the next run for the same key clears and imports again.
  writeTextAtomically(entry / kKeyFile, key);
  markUsed(entry);
  imported_ = true;
  sampleData_ = set.string();
  // Eviction runs only after an import, since a hit adds no set to the cache.
  evict(root, entry);
}

// Cached sets are left alone. The error_code form is used because an exception must not leave a
// destructor.
ImportedSet::~ImportedSet() {
  if (temporary_.empty()) return;
  std::error_code error;
  fs::remove_all(temporary_, error);
}

}  // namespace quintarello::render
