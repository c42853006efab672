#pragma once
// The menu tests' server with a chef_cuisine session, orders arranged through the order engine
// and put in any status by SQL, and the events the server publishes as records.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "common/ids.hpp"
#include "events/event_hub.hpp"
#include "orders/create.hpp"
#include "state/engine_env.hpp"
#include "support/menu_fixture.hpp"
#include "support/staff.hpp"

namespace zel::test {

class KitchenFixture : public MenuFixture {
 protected:
  void SetUp() override {
    sql("INSERT INTO menu_categories (id, name) VALUES ('cat', 'Plats');"
        "INSERT INTO table_zones (id, name) VALUES ('zone', 'Salle')");
  }

  std::string dish(const std::string& name = "Plat", double price = 10) {
    const auto id = new_id();
    sql("INSERT INTO menu_items (id, category_id, name, price, created_at) VALUES (?, 'cat', ?, ?, 't0')", id, name,
        price);
    return id;
  }
  std::string table(const std::string& number = "12") {
    const auto id = new_id();
    sql("INSERT INTO restaurant_tables (id, zone_id, number, qr_token, created_at) VALUES (?, 'zone', ?, ?, 't0')", id,
        number, new_id());
    return id;
  }

  // An order of one line per name, created a second after the previous one, then put in
  // `status` by SQL; no event of its making is left to read.
  orders::OrderWithItems order(const std::string& status, const std::optional<std::string>& table_id = std::nullopt,
                               const std::vector<std::string>& lines = {"Plat"}) {
    clock->advance(std::chrono::seconds(1));
    orders::CreateOrderDto request;
    request.table_id = table_id;
    request.source = "serveur";
    for (const auto& name : lines)
      request.items.push_back({.menu_item_id = dish(name), .quantity = 1, .options = {}, .notes = {}});
    const auto created = orders::create_order(engine_env(server.state()), request, chef_id);
    sql("UPDATE orders SET status = ? WHERE id = ?", status, created.order.id);
    take_events();
    return created;
  }
  void set_line(const std::string& line_id, const std::string& status) {
    sql("UPDATE order_items SET status = ? WHERE id = ?", status, line_id);
  }
  std::string line_statuses(const std::string& order_id) {
    std::string out;
    for (const auto& s : rows("SELECT status FROM order_items WHERE order_id = ? ORDER BY rowid", order_id)) {
      out += (out.empty() ? "" : " ") + s;
    }
    return out;
  }
  // "action module detail user" of every activity row, oldest first.
  std::vector<std::string> activity() {
    return rows(
        "SELECT action || ' ' || module || ' ' || COALESCE(detail, '-') || ' ' || COALESCE(user_id, '-') FROM "
        "activity_log ORDER BY rowid");
  }

  HttpResponse post(const std::string& target, const HeaderList& headers) {
    return client.request("POST", target, "", headers);
  }
  HttpResponse post_json(const std::string& target, const std::string& body, const HeaderList& headers) {
    return client.send_json("POST", target, body, headers);
  }

  std::string chef_id = add_staff(server.state(), {.name = "Chef", .role = "chef_cuisine"});
  HeaderList chef = bearer(token_for(server.state(), chef_id));
};

}  // namespace zel::test
