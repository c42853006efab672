/*
 * Appends one row to the ticket status history inside the caller's write, treating a row refused
 * by a constraint as a loss to log and other database failures as fatal to the write.
 */
#include "delivery/status_history.hpp"

#include "common/ids.hpp"
#include "common/log.hpp"
#include "db/error.hpp"
#include "db/statement.hpp"

namespace zel::delivery {
namespace {

constexpr const char* kInsertStatusHistory =
    "INSERT INTO delivery_status_history (id, delivery_order_id, from_status, to_status, reason, "
    "changed_by_user_id, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)";

}  // namespace

void record_delivery_status(db::Database& db, const StatusEntry& entry, const std::string& at) {
  try {
    db::exec(db, kInsertStatusHistory, new_id(), entry.delivery_order_id, entry.from_status, entry.to_status,
             entry.reason, entry.changed_by_user_id, at);
  } catch (const db::DbError& e) {
    // Rethrowing the rest matters: after a full disk or an I/O error the whole transaction may be
    // gone, and the caller must not go on.
    if (!e.is_constraint_violation()) throw;
    logger()->warn("delivery status history row dropped: {}", e.what());
  }
}

}  // namespace zel::delivery
