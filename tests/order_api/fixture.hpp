#pragma once
// A test server with a floor of two tables, dishes arranged by SQL, orders placed through the
// API and guests seated at a table by their session row.

#include <gtest/gtest.h>

#include <functional>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/ids.hpp"
#include "db/statement.hpp"
#include "support/floor_fixture.hpp"

namespace zel::test {

class OrderApiTest : public FloorTest {
 public:
  OrderApiTest() { run_sql(state(), "INSERT INTO menu_categories (id, name) VALUES ('cat', 'Plats')"); }

  // A dish at that price; its portions counted when given.
  std::string dish(double price, std::optional<std::int64_t> portions = std::nullopt,
                   const std::string& status = "disponible") {
    const auto id = new_id();
    auto connection = state().pool->acquire();
    db::exec(connection.db(),
             "INSERT INTO menu_items (id, category_id, name, price, quantity_available, status, created_at) "
             "VALUES (?, 'cat', 'Plat', ?, ?, ?, 't0')",
             id, price, portions, status);
    return id;
  }
  std::string dish_column(const std::string& id, const std::string& column) {
    return sql_text("SELECT " + column + " FROM menu_items WHERE id = ?", id);
  }

  // The "x-guest-token" of a new active session at the table.
  HeaderList guest_at(const TableRef& table) {
    const auto token = new_id();
    run_sql(state(),
            "INSERT INTO table_sessions (id, table_id, guest_token, status, created_at, expires_at) VALUES (?, ?, ?, "
            "'active', 'x', '2026-06-16T00:00:00Z')",
            new_id(), table.id, token);
    return {{"x-guest-token", token}};
  }

  HttpResponse call(const std::string& method, const std::string& target, const nlohmann::json& body,
                    const HeaderList& headers) {
    return client.send_json(method, target, body.dump(), headers);
  }
  // A POST without a body, as the operations that read none are sent.
  HttpResponse post(const std::string& target, const HeaderList& headers) {
    return client.request("POST", target, "", headers);
  }
  // An order placed by an admin; `table` none for a counter order.
  nlohmann::json place(const std::optional<TableRef>& table, const nlohmann::json& items) {
    nlohmann::json body = {{"source", "serveur"}, {"items", items}};
    if (table) body["table_id"] = table->id;
    const auto r = call("POST", "/api/orders", body, as("admin"));
    EXPECT_EQ(r.status, 200u) << r.body;
    events.take();
    return r.json();
  }
  static nlohmann::json line(const std::string& dish_id, std::int64_t quantity, nlohmann::json options = {}) {
    nlohmann::json out = {{"menu_item_id", dish_id}, {"quantity", quantity}};
    if (!options.is_null()) out["options"] = std::move(options);
    return out;
  }
  // Each call on its own connection and thread, all released together; the replies in call order.
  using Call = std::function<HttpResponse(HttpClient&)>;
  std::vector<HttpResponse> together(const std::vector<Call>& calls) {
    std::vector<HttpResponse> replies(calls.size());
    std::vector<HttpClient> clients;
    for (std::size_t i = 0; i < calls.size(); ++i) clients.push_back(server.client());
    std::latch start(static_cast<std::ptrdiff_t>(calls.size()));
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        replies[i] = calls[i](clients[i]);
      });
    }
    for (auto& thread : threads) thread.join();
    return replies;
  }
  void set_status(const std::string& order_id, const std::string& status) {
    run_sql(state(), "UPDATE orders SET status = ? WHERE id = ?", status, order_id);
  }
  std::string order_column(const std::string& order_id, const std::string& column) {
    return sql_text("SELECT " + column + " FROM orders WHERE id = ?", order_id);
  }
  std::string table_status(const TableRef& table) {
    return sql_text("SELECT status FROM restaurant_tables WHERE id = ?", table.id);
  }

  std::string zone = add_zone(state(), "Salle");
  TableRef t1 = add_table(state(), zone, "1");
  TableRef t2 = add_table(state(), zone, "2");
};

}  // namespace zel::test
