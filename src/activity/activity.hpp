#pragma once

#include <optional>
#include <string>

#include "common/clock.hpp"
#include "db/pool.hpp"

namespace zel::db {
class Write;
}  // namespace zel::db

namespace zel::activity {

struct ActivityEntry {
  std::optional<std::string> user_id{};
  std::string action;  // "order.created"
  std::string module;  // "orders"
  std::optional<std::string> detail{};
  std::optional<std::string> device{};
};

// Writes one activity_log row on a connection of its own, for an action that wrote nothing
// else. It never fails the caller: a row that cannot be written is reported as a warning in
// the log and dropped. Inside a write transaction it would lose the row (the writers' lock is
// not re-entrant): use the form below there.
void log_activity(db::Pool& pool, const Clock& clock, const ActivityEntry& entry);

// Writes the row on the caller's write transaction, so that it commits or rolls back with the
// change it records. A refused insert (a user id that names no account) is undone alone by
// SQLite and reported as a warning; the transaction goes on. Any other failure throws
// db::DbError, since SQLite may have ended the transaction.
void log_activity(db::Write& write, const Clock& clock, const ActivityEntry& entry);

}  // namespace zel::activity
