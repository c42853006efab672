#include "orders/stock.hpp"

#include "common/bounds.hpp"
#include "db/statement.hpp"
#include "stock/movement.hpp"

namespace zel::orders {
namespace {

constexpr const char* kDecrement =
    "UPDATE menu_items SET quantity_available = quantity_available - ? WHERE id = ? RETURNING quantity_available, "
    "status";
constexpr const char* kRunOut = "UPDATE menu_items SET status = 'en_rupture' WHERE id = ?";
constexpr const char* kRecipe = "SELECT stock_item_id, quantity_per_unit FROM recipe_items WHERE menu_item_id = ?";
constexpr const char* kSaleReason = "Vente automatique (recette)";
constexpr const char* kGiveBack =
    "UPDATE menu_items SET quantity_available = MIN(quantity_available + ?, ?) WHERE id = ? "
    "AND quantity_available IS NOT NULL";
constexpr const char* kAvailableAgain =
    "UPDATE menu_items SET status = 'disponible' WHERE id = ? AND status = 'en_rupture' AND quantity_available > 0";

struct Portions {
  std::optional<std::int64_t> left;
  std::string status;
};

struct RecipeLine {
  std::string stock_item_id;
  double quantity_per_unit = 0;
};

}  // namespace

std::optional<std::string> decrement_menu_quantity(db::Database& db, const std::string& menu_item_id,
                                                   std::int64_t quantity) {
  const auto portions = db::query_optional(
      db, kDecrement,
      [](const db::Row& row) {
        return Portions{row.get<std::optional<std::int64_t>>("quantity_available"), row.get<std::string>("status")};
      },
      quantity, menu_item_id);
  if (!portions || !portions->left || *portions->left > 0) return std::nullopt;
  if (portions->status != "disponible" && portions->status != "menu_du_jour") return std::nullopt;
  db::exec(db, kRunOut, menu_item_id);
  return menu_item_id;
}

void add_recipe_sales(db::Database& db, const std::string& created_at, const std::string& menu_item_id,
                      std::int64_t quantity, std::vector<stock::Movement>& sales) {
  const auto recipe = db::query_all(
      db, kRecipe,
      [](const db::Row& row) {
        return RecipeLine{row.get<std::string>("stock_item_id"), row.get<double>("quantity_per_unit")};
      },
      menu_item_id);
  for (const auto& line : recipe) {
    sales.push_back({.stock_item_id = line.stock_item_id,
                     .type = stock::MovementType::Sortie,
                     .quantity = static_cast<double>(quantity) * line.quantity_per_unit,
                     .reason = kSaleReason,
                     .created_at = created_at});
  }
}

void consume_recipe_stock(db::Database& db, const Clock& clock, const std::string& menu_item_id,
                          std::int64_t quantity) {
  std::vector<stock::Movement> sales;
  add_recipe_sales(db, now_rfc3339(clock), menu_item_id, quantity, sales);
  stock::record_movements(db, sales);
}

void restore_menu_quantity(db::Database& db, const std::string& menu_item_id, std::int64_t quantity) {
  db::exec(db, kGiveBack, quantity, bounds::kMaxQuantityAvailable, menu_item_id);
  db::exec(db, kAvailableAgain, menu_item_id);
}

}  // namespace zel::orders
