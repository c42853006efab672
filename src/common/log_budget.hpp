#pragma once
// Lines that one source of failures (a route) may write to the log in a window, the rest
// counted: a device repeating a failing request must not push the log's older lines, the start
// and its first steps among them, out of the rotated files.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "common/clock.hpp"

namespace zel {

class LogBudget {
 public:
  LogBudget(std::size_t lines, std::chrono::seconds window) : lines_(lines), window_(window) {}

  // The budget's own text of a source, valid as long as the budget: sources are named once, when
  // they are made (a route at its registration), so that they are a fixed set.
  std::string_view source(std::string name);

  struct Turn {
    bool write = true;
    // Lines of the source's last window that were not written; said once, with the first line
    // of the next one.
    std::uint64_t held_back = 0;
  };
  // One line of `source` at `now`: its window starts with its first line and lasts `window`.
  Turn take(std::string_view source, Instant now);

  std::size_t lines() const { return lines_; }

 private:
  struct Window {
    Instant start{};
    std::size_t written = 0;
    std::uint64_t held_back = 0;
  };

  const std::size_t lines_;
  const std::chrono::microseconds window_;
  std::mutex mutex_;
  std::map<std::string, Window, std::less<>> windows_;
};

}  // namespace zel
