#pragma once
// The status history of delivery tickets (delivery_status_history): one row per change of a
// ticket's delivery status, its creation included. The one writer of the table.

#include <optional>
#include <string>

#include "db/database.hpp"

namespace zel::delivery {

struct StatusEntry {
  std::string delivery_order_id;  // the ticket's id, not the order's
  std::string from_status;        // empty for the creation
  std::string to_status;
  std::optional<std::string> reason{};
  std::optional<std::string> changed_by_user_id{};
};

// Writes the row at `at` on the connection of the caller's write, so that it commits with the
// change it records. A refused insert (a user id that names no account) is undone alone by
// SQLite and the write goes on without the row. Any other failure throws db::DbError.
void record_delivery_status(db::Database& db, const StatusEntry& entry, const std::string& at);

}  // namespace zel::delivery
