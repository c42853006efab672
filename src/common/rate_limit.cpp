#include "common/rate_limit.hpp"

#include <algorithm>

namespace zel {

bool RateLimit::admit(std::string_view key, Instant now) {
  const auto window_start = now - window_;
  const auto stale = [&](Instant at) { return at <= window_start; };
  const std::lock_guard lock(mutex_);
  auto found = events_.find(std::string(key));
  if (found == events_.end()) {
    if (events_.size() >= kMaxKeys) {
      std::erase_if(events_, [&](const auto& entry) { return entry.second.empty() || stale(entry.second.back()); });
      if (events_.size() >= kMaxKeys) return false;
    }
    found = events_.emplace(std::string(key), std::vector<Instant>{}).first;
  }
  auto& events = found->second;
  events.erase(events.begin(), std::find_if_not(events.begin(), events.end(), stale));
  if (events.size() >= limit_) return false;
  events.push_back(now);
  return true;
}

}  // namespace zel
