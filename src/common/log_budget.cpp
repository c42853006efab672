/*
 * Counts each source's lines in windows under one mutex; the first line of a new window reports
 * what the last one held back.
 */
#include "common/log_budget.hpp"

namespace zel {

std::string_view LogBudget::source(std::string name) {
  const std::lock_guard lock(mutex_);
  // Map nodes never move, so the view survives later insertions; a repeated name yields the text
  // already held.
  return windows_.try_emplace(std::move(name)).first->first;
}

LogBudget::Turn LogBudget::take(std::string_view source, Instant now) {
  const std::lock_guard lock(mutex_);
  auto found = windows_.find(source);
  if (found == windows_.end()) found = windows_.try_emplace(std::string(source)).first;
  auto& window = found->second;
  // A clock set back starts a new window too.
  if (window.written == 0 || now < window.start || now - window.start >= window_) {
    // Taken before the next statement resets the count.
    const Turn turn{true, window.held_back};
    window = {now, 1, 0};
    return turn;
  }
  if (window.written < lines_) {
    ++window.written;
    return {};
  }
  ++window.held_back;
  return {false, 0};
}

}  // namespace zel
