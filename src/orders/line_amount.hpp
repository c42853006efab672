#pragma once
// What a line counts for in its order's amounts, the stored line as the routines that change
// lines read it, and the order's subtotal computed again from its lines after such a change.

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
  // Counted portions the line took from its dish; NULL (rows stored before they were kept)
  // reads as the quantity.
  std::optional<std::int64_t> portions_taken;

  std::int64_t taken() const { return portions_taken.value_or(quantity); }

  // Its amount at `quantity` portions; an options_json that is NULL or does not read as a list
  // of options counts as none.
  double amount_at(std::int64_t portions) const;
  double amount() const { return amount_at(quantity); }
};

// The line when it belongs to that order. Throws db::DbError.
std::optional<StoredLine> find_order_line(db::Database& db, const std::string& order_id, const std::string& line_id);

// Sets the order's subtotal to its stored lines' amounts, added in line order with compensation
// so that no change leaves a rounding residue behind, stamps updated_at, then recomputes service
// charge, tax and total. On the caller's write transaction; throws db::DbError.
void set_subtotal_from_lines(db::Database& db, const std::string& order_id, const std::string& now);

}  // namespace zel::orders
