#include "orders/line_checks.hpp"

#include <fmt/format.h>

#include "common/api_error.hpp"
#include "common/bounds.hpp"
#include "common/text_bounds.hpp"
#include "orders/order_error.hpp"

namespace zel::orders {
namespace {

constexpr const char* kDish =
    "SELECT m.id, m.name, m.price, m.quantity_available, m.status, COALESCE((SELECT d.special_price FROM daily_menu d "
    "WHERE d.menu_item_id = m.id AND d.menu_date = ? AND d.active = 1 AND d.special_price IS NOT NULL), m.price) "
    "AS price_today FROM menu_items m WHERE m.id = ?";
constexpr const char* kMenuOption =
    "SELECT price_delta FROM menu_item_options WHERE menu_item_id = ? AND name = ? ORDER BY sort_order, rowid "
    "LIMIT 1";
constexpr const char* kLineCount = "SELECT COUNT(*) FROM order_items WHERE order_id = ?";

std::optional<double> menu_delta(db::Database& db, const std::string& menu_item_id, const std::string& name) {
  return db::query_optional(db, kMenuOption, db::column<double>("price_delta"), menu_item_id, name);
}

}  // namespace

Dish Dish::from_row(const db::Row& row) {
  return {row.get<std::string>("id"),     row.get<std::string>("name"),
          row.get<double>("price"),       row.get<std::optional<std::int64_t>>("quantity_available"),
          row.get<std::string>("status"), row.get<double>("price_today")};
}

void check_line_quantity(std::int64_t quantity) {
  if (quantity < 1) throw OrderError::invalid("la quantite doit etre au moins 1");
  if (quantity > bounds::kMaxLineQuantity) throw OrderError::invalid("la quantite ne peut pas depasser 999");
}

void check_line_request(const NewOrderItemDto& line) {
  check_line_quantity(line.quantity);
  if (line.options.size() > bounds::kMaxLineOptions) throw OrderError::invalid("une ligne compte au plus 50 options");
  for (const auto& option : line.options) bounds::checked_amount(option.price_delta);
}

void check_line_amount(double amount) {
  if (amount < 0) throw OrderError::invalid("le montant d'une ligne ne peut pas etre negatif");
}

void check_order_line_count(std::size_t lines) {
  if (lines > bounds::kMaxOrderLines) throw OrderError::invalid("une commande compte au plus 500 lignes");
}

std::size_t stored_line_count(db::Database& db, const std::string& order_id) {
  return static_cast<std::size_t>(db::query_scalar<std::int64_t>(db, kLineCount, order_id));
}

std::optional<Dish> find_dish(db::Database& db, const Clock& clock, const std::string& menu_item_id) {
  const auto today = to_rfc3339(clock.now()).substr(0, 10);
  return db::query_optional(db, kDish, Dish::from_row, today, menu_item_id);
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
    const auto delta = menu_delta(db, menu_item_id, option.name);
    if (!delta) throw OrderError::invalid(fmt::format("option introuvable: {}", option.name));
    priced.push_back({option.name, *delta});
  }
  return priced;
}

std::vector<SelectedOptionDto> options_priced_for_staff(db::Database& db, const std::string& menu_item_id,
                                                        const std::vector<SelectedOptionDto>& options,
                                                        bool may_discount) {
  std::vector<SelectedOptionDto> priced;
  for (const auto& option : options) {
    const auto delta = menu_delta(db, menu_item_id, option.name);
    if (!delta && option.price_delta < 0 && !may_discount) throw ApiError::forbidden();
    if (!delta) check_new_text("name", option.name, kMaxOptionText);
    priced.push_back({option.name, delta.value_or(option.price_delta)});
  }
  return priced;
}

}  // namespace zel::orders
