#pragma once
// The checks of a line against the menu, shared by an order's creation and the lines added or
// raised afterwards. Refusals are OrderError::Invalid; reads throw db::DbError.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/clock.hpp"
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
  double price_today = 0;  // today's (UTC) active special price, else the menu price

  static Dish from_row(const db::Row& row);
};

// "la quantite doit etre au moins 1" below 1, "la quantite ne peut pas depasser 999" above the
// bound.
void check_line_quantity(std::int64_t quantity);

// What a line asks for before its dish is read: its quantity, then "une ligne compte au plus 50
// options", then each option's price_delta within the bound of an amount.
void check_line_request(const NewOrderItemDto& line);

// "le montant d'une ligne ne peut pas etre negatif" for an amount below 0.
void check_line_amount(double amount);

// "une commande compte au plus 500 lignes" when an order would hold more than `lines`.
void check_order_line_count(std::size_t lines);

// The lines stored on the order.
std::size_t stored_line_count(db::Database& db, const std::string& order_id);

// The day (UTC) whose specials price the dishes now.
std::string menu_day(const Clock& clock);

std::optional<Dish> find_dish(db::Database& db, const Clock& clock, const std::string& menu_item_id);

// Those of the dishes that exist, in no particular order, each once.
std::vector<Dish> find_dishes(db::Database& db, const Clock& clock, const std::vector<std::string>& menu_item_ids);

// What each option a dish offers adds to its price, by name: the first of a name in the menu's
// order.
using MenuOptions = std::map<std::string, double, std::less<>>;

MenuOptions find_menu_options(db::Database& db, const std::string& menu_item_id);

// The options of each of the dishes that offers any.
std::unordered_map<std::string, MenuOptions> find_menu_options(db::Database& db,
                                                               const std::vector<std::string>& menu_item_ids);

// "plat indisponible" for a hidden, unavailable or sold-out dish; "quantite insuffisante en
// stock" when fewer counted portions are left than `portions`.
void check_orderable(const Dish& dish, std::int64_t portions);

// The options at the menu's prices, for the guests, whose page could send any price;
// "option introuvable: {}" for a name the dish does not offer.
std::vector<SelectedOptionDto> options_priced_by_menu(const MenuOptions& offered,
                                                      const std::vector<SelectedOptionDto>& options);

// A staff member's option that the dish does not offer and that lowers the line's price: a
// discount.
bool lowers_price(const MenuOptions& offered, const std::vector<SelectedOptionDto>& options);

// The options of a staff member's line: one the dish offers takes the menu's price_delta, one
// it does not keeps the request's; ApiError 403 when they lower the price (lowers_price) unless
// `may_discount`. One it does not offer is a new text, held to kMaxOptionText.
std::vector<SelectedOptionDto> options_priced_for_staff(const MenuOptions& offered,
                                                        const std::vector<SelectedOptionDto>& options,
                                                        bool may_discount);

}  // namespace zel::orders
