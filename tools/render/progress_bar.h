#pragma once
// A one-line progress bar on standard error, redrawn in place when its percentage changes.

namespace quintarello::render {

class ProgressBar {
 public:
  /// `enabled` false makes every call do nothing.
  explicit ProgressBar(bool enabled) : enabled_(enabled) {}
  ~ProgressBar() { finish(); }

  /// `fraction` 0..1.
  void update(double fraction);
  /// Clears the line.
  void finish();

 private:
  bool enabled_;
  bool drawn_ = false;
  int percent_ = -1;
};

}  // namespace quintarello::render
