/*
 * Computes line amounts from quantity, unit price and options, and rebuilds an order's stored
 * subtotal from them. Rows become StoredLine values through line_from_row, whose amounts all pass
 * by line_amount. The subtotal is never adjusted by a difference: it is summed afresh from the
 * stored lines, so callers write their line changes first.
 */
#include "orders/line_amount.hpp"

#include "db/compensated_sum.hpp"
#include "db/statement.hpp"
#include "orders/totals.hpp"

namespace zel::orders {
namespace {

constexpr const char* kLineAmountLine =
    "SELECT menu_item_id, price_snapshot, quantity, options_json, portions_taken FROM order_items "
    "WHERE id = ? AND order_id = ?";
// The order of load_order_items.
constexpr const char* kLines =
    "SELECT menu_item_id, price_snapshot, quantity, options_json, portions_taken FROM order_items "
    "WHERE order_id = ? ORDER BY created_at ASC, rowid ASC";
constexpr const char* kSetSubtotal = "UPDATE orders SET subtotal = ?, updated_at = ? WHERE id = ?";

StoredLine line_from_row(const db::Row& row) {
  return {.menu_item_id = row.get<std::optional<std::string>>("menu_item_id"),
          .price_snapshot = row.get<double>("price_snapshot"),
          .quantity = row.get<std::int64_t>("quantity"),
          .options_json = row.get<std::optional<std::string>>("options_json"),
          .portions_taken = row.get<std::optional<std::int64_t>>("portions_taken")};
}

}  // namespace

double line_amount(std::int64_t quantity, double unit_price, const std::vector<SelectedOptionDto>& options) {
  double deltas = 0;
  for (const auto& option : options) deltas += option.price_delta;
  // Options are charged per portion: 2 portions at 10 with deltas 1.5 and -0.5 give 2 x 11 = 22.
  return static_cast<double>(quantity) * (unit_price + deltas);
}

double StoredLine::amount_at(std::int64_t portions) const {
  const auto options = options_json ? read_stored_options(*options_json) : std::nullopt;
  return line_amount(portions, price_snapshot, options.value_or(std::vector<SelectedOptionDto>{}));
}

std::optional<StoredLine> find_order_line(db::Database& db, const std::string& order_id, const std::string& line_id) {
  // Bound in the query's order, line before order, the reverse of the parameters; both are
  // strings, so the compiler would not catch a swap.
  return db::query_optional(db, kLineAmountLine, line_from_row, line_id, order_id);
}

void set_subtotal_from_lines(db::Database& db, const std::string& order_id, const std::string& now) {
  db::CompensatedSum subtotal;
  for (const auto& line : db::query_all(db, kLines, line_from_row, order_id)) subtotal.add(line.amount());
  db::exec(db, kSetSubtotal, subtotal.value(), now, order_id);
  // Must follow the UPDATE: it receives only the order's id, not the new subtotal.
  recompute_order_totals(db, order_id);
}

}  // namespace zel::orders
