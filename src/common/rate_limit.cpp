#include "common/rate_limit.hpp"

#include <algorithm>
#include <iterator>

namespace zel {

bool RateLimit::admit(std::string_view key, Instant now) {
  const std::lock_guard lock(mutex_);
  auto found = index_.find(key);
  if (found == index_.end()) {
    if (keys_.size() >= kMaxKeys) {
      // The index names the key by a view of its node's text: it goes first.
      index_.erase(keys_.front().name);
      keys_.pop_front();
    }
    keys_.push_back({std::string(key), {}});
    found = index_.emplace(keys_.back().name, std::prev(keys_.end())).first;
  } else {
    keys_.splice(keys_.end(), keys_, found->second);
  }
  auto& events = found->second->events;
  const auto window_start = now - window_;
  events.erase(events.begin(),
               std::find_if(events.begin(), events.end(), [&](Instant at) { return at > window_start; }));
  if (events.size() >= limit_) return false;
  events.push_back(now);
  return true;
}

}  // namespace zel
