/*
 * Inserts benchmark rows with plain SQL, builds the JSON bodies that refer to them, and reads back
 * how far the numbering has gone. The rows must be in place before a body is sent: an order names
 * dishes by id, and a payment names an order made by arrange_served_orders.
 */
#include "write_data.hpp"

#include <nlohmann/json.hpp>

#include "common/ids.hpp"
#include "db/statement.hpp"
#include "support/staff.hpp"

namespace zel::bench {

std::string arrange_order(const AppState& state) {
  test::run_sql(state, "INSERT INTO menu_categories (id, name) VALUES ('bench', 'Bench')");
  auto items = nlohmann::json::array();
  for (int dish = 0; dish < 3; ++dish) {
    const auto id = new_id();
    test::run_sql(state, "INSERT INTO menu_items (id, category_id, name, price, created_at) VALUES ('" + id +
                             "', 'bench', 'Plat', 12.5, 't0')");
    for (int ingredient = 0; ingredient < 2; ++ingredient) {
      const auto stock = new_id();
      test::run_sql(state, "INSERT INTO stock_items (id, name, quantity, created_at) VALUES ('" + stock +
                               "', 'Ingredient', 1000000, 't0')");
      // Comes after the dish and the stock item because it refers to both ids.
      test::run_sql(state, "INSERT INTO recipe_items VALUES ('" + new_id() + "', '" + id + "', '" + stock + "', 0.25)");
    }
    // The quantities are 1, 2 and 3: six portions on three lines.
    items.push_back({{"menu_item_id", id}, {"quantity", 1 + dish}});
  }
  return nlohmann::json{{"source", "serveur"}, {"items", items}}.dump();
}

// The id goes into the SQL text as it stands, so it must hold no single quote. For "wo-d" the
// category is "wo-d-c", inserted first because the dish refers to it.
void arrange_dish(const AppState& state, const std::string& id) {
  test::run_sql(state, "INSERT INTO menu_categories (id, name) VALUES ('" + id + "-c', 'Plats');" +
                           "INSERT INTO menu_items (id, category_id, name, price, created_at) VALUES ('" + id + "', '" +
                           id + "-c', 'Plat', 12.5, '2026-01-01T00:00:00+00:00')");
}

std::int64_t last_order_number(db::Database& db) {
  // The inner query yields NULL when the setting has no row, which COALESCE turns into 0, so there
  // is a row to read even before the first order.
  return db::query_scalar<std::int64_t>(
      db, "SELECT COALESCE((SELECT CAST(value AS INTEGER) FROM app_settings WHERE key = 'order_seq'), 0)");
}

void arrange_served_orders(const AppState& state) {
  // The recursive query counts from 1 to kServedOrders inclusive, giving one order for each
  // number.
  test::run_sql(state, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                           std::to_string(kServedOrders) +
                           ") INSERT INTO orders (id, order_number, source, status, subtotal, total, created_at, "
                           "updated_at) SELECT 'bench-' || i, 'CMD-B' || i, 'caisse', 'served', 25, 25, "
                           "'2026-01-01T00:00:00+00:00', '2026-01-01T00:00:00+00:00' FROM n");
}

// The amount must stay equal to the total of 25 those orders are given. The key is the order's
// number, so repeating `n` repeats the key.
std::string served_order_payment(std::int64_t n) {
  const auto key = std::to_string(n);
  return nlohmann::json{{"order_id", "bench-" + key}, {"method", "especes"}, {"amount", 25}, {"idempotency_key", key}}
      .dump();
}

std::int64_t last_paid_order(db::Database& db) {
  // A count stands for the last order's number only while payments start from an empty table and
  // follow the orders' sequence: after three, the last is "bench-3".
  return db::query_scalar<std::int64_t>(db, "SELECT COUNT(*) FROM payments");
}

}  // namespace zel::bench
