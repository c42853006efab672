#pragma once
// The checks of a line against the menu, shared by an order's creation and the lines added or
// raised afterwards. Refusals are OrderError::Invalid; reads throw db::DbError.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/database.hpp"
#include "db/statement.hpp"
#include "orders/requests.hpp"

namespace zel::orders {

struct Dish {
  std::string id;
  std::string name;
  double price = 0;
  std::optional<std::int64_t> quantity_available;  // none when its portions are not counted
  std::string status;

  static Dish from_row(const db::Row& row);
};

// "la quantite doit etre au moins 1" below 1.
void check_line_quantity(std::int64_t quantity);

std::optional<Dish> find_dish(db::Database& db, const std::string& menu_item_id);

// "plat indisponible" for a hidden, unavailable or sold-out dish; "quantite insuffisante en
// stock" when fewer counted portions are left than `portions`.
void check_orderable(const Dish& dish, std::int64_t portions);

// The options at the menu's prices, for the guests, whose page could send any price;
// "option introuvable: {}" for a name the dish does not offer.
std::vector<SelectedOptionDto> options_priced_by_menu(db::Database& db, const std::string& menu_item_id,
                                                      const std::vector<SelectedOptionDto>& options);

}  // namespace zel::orders
