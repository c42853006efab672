#pragma once
// An order's lines checked and priced from one read of the menu, which reads each distinct dish
// once with its options and its recipe. The decision itself takes no database: it can be made
// before the write lock from a read snapshot, and the write under the lock only stores it.

#include <array>
#include <cstdint>
#include <exception>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/clock.hpp"
#include "db/database.hpp"
#include "orders/line_checks.hpp"
#include "orders/requests.hpp"
#include "orders/stock.hpp"

namespace zel::orders {

// Every table the menu's read looks at: a pool that watches them all tells whether a decision
// made from an earlier read still holds.
inline constexpr std::array<const char*, 4> kMenuTables = {"menu_items", "daily_menu", "menu_item_options",
                                                           "recipe_items"};

struct MenuDish {
  Dish dish;
  MenuOptions options;
  Recipe recipe;
};

// The dishes that the lines name, as one read found them; a missing id names no dish.
struct MenuRead {
  std::string day;  // the day whose specials priced them
  std::unordered_map<std::string, MenuDish> dishes;
};

// Throws db::DbError.
MenuRead read_menu(db::Database& db, const Clock& clock, const std::vector<NewOrderItemDto>& lines);

// A line that passed its checks.
struct PlannedLine {
  const NewOrderItemDto& request;
  const MenuDish& dish;
  std::vector<SelectedOptionDto> options;
  std::int64_t portions_taken = 0;
};

// Counted portions an order takes from one dish.
struct PortionsTaken {
  std::string menu_item_id;
  std::int64_t portions = 0;
};

struct LinePlan {
  // The first refusal met, in the order the lines and their checks come: OrderError::Invalid or
  // an ApiError. When there is one, nothing else is to be stored.
  std::exception_ptr refusal;
  // Whether a staff line's price was lowered by an option off the menu: the plan holds for the
  // caller's right to discount only.
  bool asked_discount = false;
  std::vector<PlannedLine> lines;
  double subtotal = 0;
  // In the order of each dish's last line, which is the one that may run it out: so each dish's
  // run-out is heard of in line order.
  std::vector<PortionsTaken> portions;
};

// Each line checked after the portions of the lines before it: request, dish, status and
// portions, options, amount. The plan refers to `menu` and `request`, which must outlive it.
LinePlan plan_lines(const MenuRead& menu, const CreateOrderDto& request);

// The 'sortie' movements of the planned lines' recipes, in line order.
std::vector<stock::Movement> recipe_sales(const LinePlan& plan, const std::string& created_at);

}  // namespace zel::orders
