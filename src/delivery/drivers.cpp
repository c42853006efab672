#include "delivery/drivers.hpp"

#include "db/statement.hpp"

namespace zel::delivery {
namespace {

constexpr const char* kSetStatus = "UPDATE delivery_drivers SET status = ?, updated_at = ? WHERE id = ?";
constexpr const char* kOpenTickets =
    "SELECT COUNT(*) FROM delivery_orders WHERE driver_id = ? AND delivery_status IN ('assignee', 'sortie')";

}  // namespace

void set_driver_status(db::Database& db, const std::string& driver_id, const char* status, const std::string& now) {
  db::exec(db, kSetStatus, status, now, driver_id);
}

std::int64_t open_ticket_count(db::Database& db, const std::string& driver_id) {
  return db::query_scalar<std::int64_t>(db, kOpenTickets, driver_id);
}

}  // namespace zel::delivery
