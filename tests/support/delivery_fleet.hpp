#pragma once
// The real server on a fixed clock, staff sessions, and the fleet's rows written by SQL:
// drivers, zones, orders with their deliveries, status history rows.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/ids.hpp"
#include "support/server_fixture.hpp"

namespace zel::test {

// A delivery as the tests place it; text fields are SQL literals ("NULL" included).
struct PlacedDelivery {
  std::string order_type = "delivery";
  std::string order_status = "paid";
  double total = 100;
  std::string created_at = "2026-03-14T09:00:00+00:00";
  std::string driver_id = "NULL";
  std::string zone_id = "NULL";
  double fee = 10;
  std::string delivery_status = "livree";
  std::string payment_method = "NULL";
  std::string amount_to_collect = "NULL";
  int settled = 0;
  std::string phone = "'0341100000'";
};

class DeliveryFleet : public ServerFixture {
 protected:
  static std::string quoted(const std::string& text) { return "'" + text + "'"; }

  std::string driver(const std::string& name = "Rado", const std::string& status = "disponible", int active = 1) {
    const auto id = new_id();
    sql("INSERT INTO delivery_drivers (id, name, status, active, created_at, updated_at) "
        "VALUES (?, ?, ?, ?, 't0', 't0')",
        id, name, status, active);
    return id;
  }
  std::string zone(const std::string& name) {
    const auto id = new_id();
    sql("INSERT INTO delivery_zones (id, name, fee, created_at) VALUES (?, ?, 0, 't0')", id, name);
    return id;
  }
  // The delivery's own id; its order's id is "o-" followed by it.
  std::string place(const PlacedDelivery& d) {
    const auto id = new_id();
    sql("INSERT INTO orders (id, order_number, source, order_type, status, total, created_at, updated_at) VALUES "
        "('o-' || ?1, 'CMD-' || ?1, 'caisse', ?2, ?3, ?4, ?5, ?5)",
        id, d.order_type, d.order_status, d.total, d.created_at);
    if (d.order_type == "takeaway") return id;
    // The fields that may be NULL stay literals: the binding has no form for "NULL or a value".
    sql("INSERT INTO delivery_orders (id, order_id, customer_phone, delivery_zone_id, delivery_fee, driver_id, "
        "delivery_status, payment_method, amount_to_collect, settled, created_at, updated_at) VALUES "
        "(?1, 'o-' || ?1, " +
            d.phone + ", " + d.zone_id + ", ?2, " + d.driver_id + ", ?3, " + d.payment_method + ", " +
            d.amount_to_collect + ", ?4, ?5, ?5)",
        id, d.fee, d.delivery_status, d.settled, d.created_at);
    return id;
  }
  void history_row(const std::string& delivery_id, const std::string& to_status, const std::string& at) {
    sql("INSERT INTO delivery_status_history (id, delivery_order_id, to_status, created_at) VALUES (?, ?, ?, ?)",
        new_id(), delivery_id, to_status, at);
  }

  // The status, and the message when one is given.
  static void expect_reply(const HttpResponse& reply, unsigned status, const std::string& error) {
    EXPECT_EQ(reply.status, status) << reply.body;
    if (!error.empty()) {
      EXPECT_EQ(reply.json()["error"], error);
    }
  }

  HttpResponse send(const std::string& method, const std::string& target, const nlohmann::json& body,
                    const HeaderList& headers) {
    return client.send_json(method, target, body, headers);
  }
  static std::vector<std::string> keys_of(const std::string& body) {
    const auto parsed = nlohmann::ordered_json::parse(body);
    std::vector<std::string> keys;
    for (const auto& [key, value] : parsed.items()) keys.push_back(key);
    return keys;
  }

  StaffMember admin = staff_member("admin");
  StaffMember gerant = staff_member("gerant");
  StaffMember serveur = staff_member("serveur");
  StaffMember livreur = staff_member("livreur");
  static constexpr const char* kNow = "2026-03-14T10:00:00+00:00";
};

}  // namespace zel::test
