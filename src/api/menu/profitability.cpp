#include <algorithm>
#include <chrono>
#include <limits>
#include <unordered_map>

#include "api/days_query.hpp"
#include "api/guards.hpp"
#include "api/menu/routes.hpp"
#include "api/routes.hpp"
#include "common/clock.hpp"
#include "common/day_window.hpp"
#include "common/saturating.hpp"
#include "db/statement.hpp"
#include "db/transaction.hpp"

namespace zel::api {
namespace {

// By name in the database's byte order, which the sort below keeps among equal margins.
constexpr const char* kDishes = "SELECT id, name, price FROM menu_items WHERE status <> 'cache' ORDER BY name";
// Lines whose stock item is gone take no part.
constexpr const char* kRecipeCosts =
    "SELECT r.menu_item_id, r.quantity_per_unit, s.purchase_price "
    "FROM recipe_items r JOIN stock_items s ON s.id = r.stock_item_id";
// One pass over the order lines for every dish at once. Draft orders count, and so do the
// cancelled lines of orders that are not cancelled. Portions are a real sum, saturated when
// read, so that lines stored before quantities were bounded cannot overflow it.
constexpr const char* kSales =
    "SELECT oi.menu_item_id, total(oi.quantity) AS quantity_sold, "
    "COALESCE(SUM(oi.price_snapshot * oi.quantity), 0.0) AS revenue "
    "FROM order_items oi JOIN orders o ON o.id = oi.order_id "
    "WHERE oi.menu_item_id IS NOT NULL AND o.created_at >= ? AND o.status <> 'cancelled' "
    "GROUP BY oi.menu_item_id";

struct Dish {
  std::string id;
  std::string name;
  double price = 0;
};

struct RecipeCost {
  double quantity_per_unit = 0;
  std::optional<double> purchase_price;
};

struct Sales {
  std::int64_t quantity_sold = 0;
  double revenue = 0;
};

struct ProfitabilityRow {
  std::string menu_item_id;
  std::string name;
  double price = 0;
  std::optional<double> unit_cost;
  std::optional<double> margin;
  std::optional<double> margin_percent;
  std::int64_t quantity_sold = 0;
  double revenue = 0;
  std::optional<double> total_cost;
  std::optional<double> total_margin;

  void write(JsonWriter& out) const {
    out.begin_object()
        .field("menu_item_id", menu_item_id)
        .field("name", name)
        .field("price", price)
        .field("unit_cost", unit_cost)
        .field("margin", margin)
        .field("margin_percent", margin_percent)
        .field("quantity_sold", quantity_sold)
        .field("revenue", revenue)
        .field("total_cost", total_cost)
        .field("total_margin", total_margin)
        .end_object();
  }
};

// Unknown without a line, or when a line's stock item has no purchase price.
std::optional<double> unit_cost(const std::vector<RecipeCost>& lines) {
  if (lines.empty()) return std::nullopt;
  double cost = 0;
  for (const auto& line : lines) {
    if (!line.purchase_price) return std::nullopt;
    cost += line.quantity_per_unit * *line.purchase_price;
  }
  return cost;
}

ProfitabilityRow profitability_of(const Dish& dish, const std::vector<RecipeCost>& lines, const Sales& sales) {
  ProfitabilityRow row{.menu_item_id = dish.id,
                       .name = dish.name,
                       .price = dish.price,
                       .unit_cost = unit_cost(lines),
                       .margin = std::nullopt,
                       .margin_percent = std::nullopt,
                       .quantity_sold = sales.quantity_sold,
                       .revenue = sales.revenue,
                       .total_cost = std::nullopt,
                       .total_margin = std::nullopt};
  if (row.unit_cost) {
    const double cost = *row.unit_cost;
    row.margin = dish.price - cost;
    row.margin_percent = dish.price > 0 ? (dish.price - cost) / dish.price * 100 : 0;
    row.total_cost = static_cast<double>(sales.quantity_sold) * cost;
    row.total_margin = sales.revenue - *row.total_cost;
  }
  return row;
}

// One read snapshot, so that every row's cost and sales belong together.
std::vector<ProfitabilityRow> profitability(db::Database& db, const std::string& since) {
  std::unordered_map<std::string, std::vector<RecipeCost>> recipes;
  for (auto& [item_id, cost] : db::query_all(db, kRecipeCosts, [](const db::Row& r) {
         return std::pair(r.get<std::string>("menu_item_id"),
                          RecipeCost{.quantity_per_unit = r.get<double>("quantity_per_unit"),
                                     .purchase_price = r.get<std::optional<double>>("purchase_price")});
       })) {
    recipes[item_id].push_back(cost);
  }
  std::unordered_map<std::string, Sales> sales;
  for (auto& [item_id, sold] : db::query_all(
           db, kSales,
           [](const db::Row& r) {
             return std::pair(r.get<std::string>("menu_item_id"),
                              Sales{.quantity_sold = saturated_int64(r.get<double>("quantity_sold")),
                                    .revenue = r.get<double>("revenue")});
           },
           since)) {
    sales[item_id] = sold;
  }
  const auto dishes = db::query_all(db, kDishes, [](const db::Row& r) {
    return Dish{.id = r.get<std::string>("id"), .name = r.get<std::string>("name"), .price = r.get<double>("price")};
  });

  std::vector<ProfitabilityRow> rows;
  rows.reserve(dishes.size());
  for (const auto& dish : dishes) rows.push_back(profitability_of(dish, recipes[dish.id], sales[dish.id]));
  // An unknown margin counts as the lowest finite double: after every known one.
  const auto key = [](const ProfitabilityRow& row) {
    return row.total_margin.value_or(std::numeric_limits<double>::lowest());
  };
  std::stable_sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) { return key(a) > key(b); });
  return rows;
}

http::Response get_menu_profitability(const AppState& state, http::Request&, DaysQuery query, const auth::Claims&) {
  const auto since = to_rfc3339(window_start(state.clock->now(), query.days));
  auto tx = db::Transaction::read(*state.pool);
  const auto rows = profitability(tx.db(), since);
  return list_reply(rows);
}

}  // namespace

// It reads every order line of the period, so it runs off the I/O threads.
void register_menu_profitability_routes(Routes& routes) {
  routes.get("/api/menu/profitability", with_query<DaysQuery>(require_admin_or_gerant, get_menu_profitability),
             Exec::Read);
}

}  // namespace zel::api
