#pragma once
// A dynamically loaded module (shared object or DLL) and the few other system services the
// renderer needs. Every call into the system's loader lives in the one source file per
// system that implements this header.

#include <memory>
#include <string>

namespace quintarello::render {

class LoadableModule {
 public:
  /// Loads the module at `path`; throws std::runtime_error with the system's reason.
  explicit LoadableModule(const std::string& path);
  /// Loads the system library `name` (a file name such as "libsndfile.so.1") from the
  /// loader's search path; throws std::runtime_error with the system's reason.
  static std::unique_ptr<LoadableModule> systemLibrary(const std::string& name);
  ~LoadableModule();
  LoadableModule(const LoadableModule&) = delete;
  LoadableModule& operator=(const LoadableModule&) = delete;

  /// The address of the exported symbol `name`, or null when the module has none.
  void* symbol(const char* name) const;

 private:
  struct FromSearchPath {};
  LoadableModule(FromSearchPath, const std::string& name);
  void open(const std::string& file);

  void* handle_ = nullptr;
};

/// True when standard error is an interactive terminal (progress output makes sense).
bool standardErrorIsTerminal();

/// The processors this process may run on (its affinity mask where the system has one), at
/// least 1.
int usableProcessors();

}  // namespace quintarello::render
