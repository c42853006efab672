#pragma once
// What a line counts for in its order's amounts, the stored line as the routines that change
// lines read it, and the move of an order's amounts by such a change.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/database.hpp"
#include "orders/requests.hpp"

namespace zel::orders {

// quantity x (unit price + the options' price_delta summed in list order); nothing rounded.
double line_amount(std::int64_t quantity, double unit_price, const std::vector<SelectedOptionDto>& options);

// A line of an order, as stored.
struct StoredLine {
  std::optional<std::string> menu_item_id;
  double price_snapshot = 0;
  std::int64_t quantity = 0;
  std::optional<std::string> options_json;

  // Its amount at `quantity` portions; an options_json that is NULL or does not read as a list
  // of options counts as none.
  double amount_at(std::int64_t portions) const;
  double amount() const { return amount_at(quantity); }
};

// The line when it belongs to that order. Throws db::DbError.
std::optional<StoredLine> find_order_line(db::Database& db, const std::string& order_id, const std::string& line_id);

// Moves the order's stored subtotal and total by relative amounts, so that changes made at once
// all count, stamps updated_at, then recomputes service charge, tax and total from the new
// subtotal. On the caller's transaction; throws db::DbError.
void shift_order_amounts(db::Database& db, const std::string& order_id, double subtotal_by, double total_by,
                         const std::string& now);

}  // namespace zel::orders
