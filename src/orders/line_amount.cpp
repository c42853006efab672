#include "orders/line_amount.hpp"

#include "db/statement.hpp"
#include "orders/totals.hpp"

namespace zel::orders {
namespace {

constexpr const char* kLine =
    "SELECT menu_item_id, price_snapshot, quantity, options_json FROM order_items WHERE id = ? AND order_id = ?";

constexpr const char* kShift =
    "UPDATE orders SET subtotal = subtotal + ?, total = total + ?, updated_at = ? WHERE id = ?";

}  // namespace

double line_amount(std::int64_t quantity, double unit_price, const std::vector<SelectedOptionDto>& options) {
  double deltas = 0;
  for (const auto& option : options) deltas += option.price_delta;
  return static_cast<double>(quantity) * (unit_price + deltas);
}

double StoredLine::amount_at(std::int64_t portions) const {
  const auto options = options_json ? read_stored_options(*options_json) : std::nullopt;
  return line_amount(portions, price_snapshot, options.value_or(std::vector<SelectedOptionDto>{}));
}

std::optional<StoredLine> find_order_line(db::Database& db, const std::string& order_id, const std::string& line_id) {
  return db::query_optional(
      db, kLine,
      [](const db::Row& row) {
        return StoredLine{.menu_item_id = row.get<std::optional<std::string>>("menu_item_id"),
                          .price_snapshot = row.get<double>("price_snapshot"),
                          .quantity = row.get<std::int64_t>("quantity"),
                          .options_json = row.get<std::optional<std::string>>("options_json")};
      },
      line_id, order_id);
}

void shift_order_amounts(db::Database& db, const std::string& order_id, double subtotal_by, double total_by,
                         const std::string& now) {
  db::exec(db, kShift, subtotal_by, total_by, now, order_id);
  recompute_order_totals(db, order_id);
}

}  // namespace zel::orders
