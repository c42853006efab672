#include "tables/call_announcements.hpp"

namespace zel::tables {

void CallAnnouncements::announced(const std::string& table_id, Instant now) {
  std::lock_guard guard(mutex_);
  record(table_id, now);
}

bool CallAnnouncements::take_turn(const std::string& table_id, Instant now) {
  std::lock_guard guard(mutex_);
  const auto last = last_.find(table_id);
  if (last != last_.end() && now - last->second < kCallAnnouncementGap) return false;
  record(table_id, now);
  return true;
}

void CallAnnouncements::record(const std::string& table_id, Instant now) {
  // Turns long past play no part, so the map holds only the tables that called lately.
  std::erase_if(last_, [&](const auto& entry) { return now - entry.second >= kCallAnnouncementGap; });
  last_[table_id] = now;
}

}  // namespace zel::tables
