#pragma once
// Reads of `update_history`, which only the start-up's version record writes.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/pool.hpp"

namespace zel::updates {

struct UpdateHistoryEntry {
  std::string id;
  std::optional<std::string> previous_version;
  std::string new_version;
  std::optional<std::string> backup_filename;
  std::string status;
  std::string installed_at;

  // The members in the order above.
  nlohmann::ordered_json to_list_json() const;
  // The members in ascending key order.
  nlohmann::json to_map_json() const;
};

// Every row, newest first. Throws db::DbError.
std::vector<UpdateHistoryEntry> update_history(db::Pool& pool);
std::optional<UpdateHistoryEntry> last_update(db::Pool& pool);

}  // namespace zel::updates
