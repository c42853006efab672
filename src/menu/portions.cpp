/*
 * Keeps a dish's portion count and its status in step as orders take or return portions. Taking
 * subtracts first, then judges the returned row; giving back raises the count first, then reopens
 * the dish if the new count allows it. A kitchen report sets both columns at once.
 */
#include "menu/portions.hpp"

#include "common/bounds.hpp"
#include "db/statement.hpp"

namespace zel::menu {
namespace {

// RETURNING yields the count after the subtraction. An uncounted dish stays NULL, since NULL minus
// a number is NULL.
constexpr const char* kDecrement =
    "UPDATE menu_items SET quantity_available = quantity_available - ? WHERE id = ? RETURNING quantity_available, "
    "status";
constexpr const char* kRunOut = "UPDATE menu_items SET status = 'en_rupture' WHERE id = ?";
constexpr const char* kGiveBack =
    "UPDATE menu_items SET quantity_available = MIN(quantity_available + ?, ?) WHERE id = ? "
    "AND quantity_available IS NOT NULL";
constexpr const char* kAvailableAgain =
    "UPDATE menu_items SET status = 'disponible' WHERE id = ? AND status = 'en_rupture' AND quantity_available > 0";
constexpr const char* kReportedRunOut =
    "UPDATE menu_items SET status = 'en_rupture', quantity_available = 0 WHERE id = ?";

struct Portions {
  std::optional<std::int64_t> left;
  std::string status;
};

}  // namespace

// With 0 left, "disponible" gives true but "en_rupture" gives false, so a dish already out is not
// reported again.
bool runs_out(std::int64_t left, std::string_view status) {
  return left <= 0 && (status == "disponible" || status == "menu_du_jour");
}

std::optional<std::string> decrement_quantity(db::Database& db, const std::string& menu_item_id,
                                              std::int64_t quantity) {
  const auto portions = db::query_optional(
      db, kDecrement,
      [](const db::Row& row) {
        return Portions{row.get<std::optional<std::int64_t>>("quantity_available"), row.get<std::string>("status")};
      },
      quantity, menu_item_id);
  // No row means an unknown id; an empty count means unlimited portions. Neither can run out.
  if (!portions || !portions->left || !runs_out(*portions->left, portions->status)) return std::nullopt;
  db::exec(db, kRunOut, menu_item_id);
  return menu_item_id;
}

void restore_quantity(db::Database& db, const std::string& menu_item_id, std::int64_t quantity) {
  // The count must rise before the status check reads it: from 0, giving back 2 leaves 2 and
  // reopens the dish.
  db::exec(db, kGiveBack, quantity, bounds::kMaxQuantityAvailable, menu_item_id);
  db::exec(db, kAvailableAgain, menu_item_id);
}

// Writing 0 also turns an uncounted dish into a counted one.
void mark_run_out(db::Database& db, const std::string& menu_item_id) { db::exec(db, kReportedRunOut, menu_item_id); }

}  // namespace zel::menu
