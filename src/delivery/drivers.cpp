/*
 * Reads and writes driver rows and counts what is out on the road. A driver's status and the
 * tickets assigned to that driver live in separate tables, and nothing here derives one from the
 * other: set_driver_status writes the word it is given, while open_ticket_count looks at the
 * tickets alone.
 */
#include "delivery/drivers.hpp"

#include <array>

#include "delivery/ticket.hpp"

namespace zel::delivery {
namespace {

constexpr const char* kAll = "SELECT * FROM delivery_drivers ORDER BY name ASC";
constexpr const char* kById = "SELECT * FROM delivery_drivers WHERE id = ?";
// user_id comes last here, after the two times, unlike in Driver; the arguments of insert_driver
// follow this order.
constexpr const char* kInsert =
    "INSERT INTO delivery_drivers (id, name, phone, vehicle, status, active, created_at, updated_at, user_id) "
    "VALUES (?, ?, ?, ?, 'disponible', 1, ?, ?, ?)";
constexpr const char* kSetStatus = "UPDATE delivery_drivers SET status = ?, updated_at = ? WHERE id = ?";
constexpr const char* kTouchDriver = "UPDATE delivery_drivers SET updated_at = ? WHERE id = ?";
// The NOT IN, which the IN implies, names the index of the tickets on the road, so that the
// driver's delivered history is not read.
constexpr const char* kOpenTickets =
    "SELECT COUNT(*) FROM delivery_orders WHERE driver_id = ? AND delivery_status NOT IN " ZEL_DELIVERY_CLOSED_STATUSES
    " AND delivery_status IN " ZEL_DELIVERY_WITH_DRIVER_STATUSES;
// Counts by the driver's own status, not by tickets: a driver with a ticket out but another status
// is not counted.
constexpr const char* kDriversOut = "SELECT COUNT(*) FROM delivery_drivers WHERE status = 'en_livraison'";

// 'disponible' and 'en_livraison' are also spelled out in the statements above, so a changed word
// must change there too.
constexpr std::array<std::string_view, 5> kStatuses = {"disponible", "occupe", "en_livraison", "de_retour",
                                                       "indisponible"};

}  // namespace

bool is_driver_status(std::string_view word) {
  for (const auto status : kStatuses) {
    // Exact comparison: "Disponible" or a word with a trailing space is refused.
    if (status == word) return true;
  }
  return false;
}

std::vector<Driver> list_drivers(db::Database& db) { return db::query_all(db, kAll, Driver::from_row); }

std::optional<Driver> find_driver(db::Database& db, const std::string& id) {
  return db::query_optional(db, kById, Driver::from_row, id);
}

void insert_driver(db::Database& db, const std::string& id, const NewDriver& driver, const std::string& now) {
  db::exec(db, kInsert, id, driver.name, driver.phone, driver.vehicle, now, now, driver.user_id);
}

void set_driver_status(db::Database& db, const std::string& driver_id, const char* status, const std::string& now) {
  // The word goes to the table unchecked by this function; text from outside belongs in
  // is_driver_status first.
  db::exec(db, kSetStatus, status, now, driver_id);
}

void touch_driver(db::Database& db, const std::string& driver_id, const std::string& now) {
  db::exec(db, kTouchDriver, now, driver_id);
}

std::int64_t open_ticket_count(db::Database& db, const std::string& driver_id) {
  // For tickets 'assignee', 'sortie' and 'livree' the count is 2; with none it is 0, since COUNT
  // still returns a row.
  return db::query_scalar<std::int64_t>(db, kOpenTickets, driver_id);
}

std::int64_t drivers_out(db::Database& db) { return db::query_scalar<std::int64_t>(db, kDriversOut); }

}  // namespace zel::delivery
