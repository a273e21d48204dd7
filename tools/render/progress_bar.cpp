/*
 * Redraws one line of standard error by starting each drawing with a carriage return and ending it
 * without a newline; percent_ remembers the last percentage drawn, so the many updates that fall
 * within one percent write nothing.
 */
#include "tools/render/progress_bar.h"

#include <cstdio>
#include <string>

namespace quintarello::render {

namespace {
constexpr int kWidth = 40;
}

void ProgressBar::update(double fraction) {
  if (!enabled_) return;
  int percent = static_cast<int>(fraction * 100.0);
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  if (percent == percent_) return;
  percent_ = percent;
  // Rounded down: 99 percent fills 39 of the 40 cells, so the bar is full at 100 alone.
  int filled = percent * kWidth / 100;
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(kWidth - filled), '.');
  std::fprintf(stderr, "\rrendering [%s] %3d%%", bar.c_str(), percent);
  std::fflush(stderr);
  drawn_ = true;
}

void ProgressBar::finish() {
  if (!drawn_) return;
  std::fprintf(stderr, "\r\033[K");
  std::fflush(stderr);
  drawn_ = false;
  percent_ = -1;  // drawn again at its next update, whatever it says
}

}  // namespace quintarello::render
