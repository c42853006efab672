#pragma once

#include <optional>
#include <string>

#include "common/clock.hpp"
#include "db/pool.hpp"

namespace zel::activity {

struct ActivityEntry {
  std::optional<std::string> user_id{};
  std::string action;  // "order.created"
  std::string module;  // "orders"
  std::optional<std::string> detail{};
  std::optional<std::string> device{};
};

// Writes one activity_log row on a connection of its own. It never fails the caller: a row
// that cannot be written is reported as a warning in the log and dropped.
void log_activity(db::Pool& pool, const Clock& clock, const ActivityEntry& entry);

}  // namespace zel::activity
