#pragma once
// The real server on a fixed clock with a dish on the menu, staff sessions, drivers written by
// SQL, deliveries created through the API, and the events kept for reading.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/ids.hpp"
#include "support/server_fixture.hpp"

namespace zel::test {

class DeliveryDesk : public ServerFixture {
 protected:
  void override_permission(const std::string& user_id, bool allowed) {
    sql("INSERT INTO permissions_overrides (id, user_id, permission_key, allowed) VALUES (?, ?, 'delivery.manage', ?)",
        new_id(), user_id, allowed);
  }
  // A driver record, linked to a login when one is given.
  std::string driver(const std::optional<std::string>& user_id = {}, const std::string& status = "disponible") {
    const auto id = new_id();
    sql("INSERT INTO delivery_drivers (id, name, status, created_at, updated_at, user_id) "
        "VALUES (?, 'Rado', ?, 't0', 't0', NULLIF(?, ''))",
        id, status, user_id.value_or(""));
    return id;
  }
  std::string zone(double fee, bool active = true) {
    const auto id = new_id();
    sql("INSERT INTO delivery_zones (id, name, fee, active, created_at) VALUES (?, 'Nord', ?, ?, 't0')", id, fee,
        active);
    return id;
  }

  // A column of the row the condition names, the condition's values bound.
  template <class... Args>
  std::string column(const std::string& table, const std::string& name, const std::string& where, const Args&... args) {
    return sql_text("SELECT " + name + " FROM " + table + " WHERE " + where, args...);
  }
  std::string ticket(const std::string& order_id, const std::string& name) {
    return column("delivery_orders", name, "order_id = ?", order_id);
  }
  std::string order_status(const std::string& order_id) { return column("orders", "status", "id = ?", order_id); }
  void set_order_status(const std::string& order_id, const std::string& status) {
    sql("UPDATE orders SET status = ? WHERE id = ?", status, order_id);
  }
  // The ticket's columns as the assignments say, their values bound before the order's id.
  template <class... Args>
  void set_ticket(const std::string& order_id, const std::string& assignments, const Args&... args) {
    sql("UPDATE delivery_orders SET " + assignments + " WHERE order_id = ?", args..., order_id);
  }

  nlohmann::json delivery_body(const std::string& phone = "0341100000") {
    return {{"customer_name", "Soa"},
            {"customer_phone", phone},
            {"address", "Lot II A 12"},
            {"items", {{{"menu_item_id", dish}, {"quantity", 2}}}}};
  }
  HttpResponse send(const std::string& method, const std::string& target, const nlohmann::json& body,
                    const HeaderList& headers) {
    return client.send_json(method, target, body, headers);
  }
  // A new delivery's order id; the reply must be 200.
  std::string delivery(nlohmann::json body = {}) {
    if (body.is_null()) body = delivery_body();
    const auto reply = send("POST", "/api/delivery/orders", body, gerant.headers);
    EXPECT_EQ(reply.status, 200u) << reply.body;
    return reply.json().value("id", "");
  }
  // A delivery assigned to that driver, its order in that status.
  std::string assigned(const std::string& driver_id, const std::string& order_status = "ready") {
    const auto id = delivery();
    set_ticket(id, "driver_id = ?, delivery_status = 'assignee'", driver_id);
    set_order_status(id, order_status);
    return id;
  }

  // n requests sent together, each on its own connection.
  template <class Fn>
  std::vector<HttpResponse> at_once(int n, Fn request) {
    return test::at_once(server.port(), n, std::move(request));
  }

  StaffMember admin = staff_member("admin");
  StaffMember gerant = staff_member("gerant");
  std::string dish = [this] {
    const auto id = new_id();
    sql("INSERT INTO menu_categories (id, name) VALUES ('plats', 'Plats')");
    sql("INSERT INTO menu_items (id, category_id, name, price, created_at) VALUES (?, 'plats', 'Romazava', 12.5, 't0')",
        id);
    return id;
  }();
};

}  // namespace zel::test
