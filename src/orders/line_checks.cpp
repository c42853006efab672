#include "orders/line_checks.hpp"

#include <fmt/format.h>

#include "orders/order_error.hpp"

namespace zel::orders {
namespace {

constexpr const char* kDish = "SELECT id, name, price, quantity_available, status FROM menu_items WHERE id = ?";
constexpr const char* kMenuOption =
    "SELECT price_delta FROM menu_item_options WHERE menu_item_id = ? AND name = ? ORDER BY sort_order, rowid "
    "LIMIT 1";

}  // namespace

Dish Dish::from_row(const db::Row& row) {
  return {row.get<std::string>("id"), row.get<std::string>("name"), row.get<double>("price"),
          row.get<std::optional<std::int64_t>>("quantity_available"), row.get<std::string>("status")};
}

void check_line_quantity(std::int64_t quantity) {
  if (quantity < 1) throw OrderError::invalid("la quantite doit etre au moins 1");
}

std::optional<Dish> find_dish(db::Database& db, const std::string& menu_item_id) {
  return db::query_optional(db, kDish, Dish::from_row, menu_item_id);
}

void check_orderable(const Dish& dish, std::int64_t portions) {
  if (dish.status == "cache" || dish.status == "en_rupture" || dish.status == "indisponible") {
    throw OrderError::invalid("plat indisponible");
  }
  if (dish.quantity_available && *dish.quantity_available < portions) {
    throw OrderError::invalid("quantite insuffisante en stock");
  }
}

std::vector<SelectedOptionDto> options_priced_by_menu(db::Database& db, const std::string& menu_item_id,
                                                      const std::vector<SelectedOptionDto>& options) {
  std::vector<SelectedOptionDto> priced;
  for (const auto& option : options) {
    const auto delta = db::query_optional(
        db, kMenuOption, [](const db::Row& row) { return row.get<double>("price_delta"); }, menu_item_id, option.name);
    if (!delta) throw OrderError::invalid(fmt::format("option introuvable: {}", option.name));
    priced.push_back({option.name, *delta});
  }
  return priced;
}

}  // namespace zel::orders
