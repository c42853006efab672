#pragma once
// When each table's unanswered guest call was last announced, so that a guest who keeps
// pressing the button reaches the staff screens once every 10 seconds. Kept in memory: after a
// restart the next call is announced at once.

#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

#include "common/clock.hpp"

namespace zel::tables {

inline constexpr std::chrono::seconds kCallAnnouncementGap{10};

class CallAnnouncements {
 public:
  // Records an announcement of the table's call at `now`.
  void announced(const std::string& table_id, Instant now);

  // Whether the table's call may be announced again at `now`; when it may, that is recorded.
  bool take_turn(const std::string& table_id, Instant now);

 private:
  void record(const std::string& table_id, Instant now);  // under the lock

  std::mutex mutex_;
  std::unordered_map<std::string, Instant> last_;
};

}  // namespace zel::tables
