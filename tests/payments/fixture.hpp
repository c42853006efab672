#pragma once
// The real server on a fixed clock, with staff sessions of the cash desk's roles, orders
// arranged by SQL in the status a case needs, and the events it publishes kept for reading.

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/ids.hpp"
#include "db/statement.hpp"
#include "support/server_fixture.hpp"

namespace zel::test {

class CashDesk : public ServerFixture {
 protected:
  // A token issued at the clock's time, for a case that moves the clock past a token's life.
  void renew(StaffMember& member) { member.headers = bearer(token_for(server.state(), member.id)); }

  void override_permission(const std::string& user_id, const std::string& key, bool allowed) {
    sql("INSERT INTO permissions_overrides (id, user_id, permission_key, allowed) VALUES (?, ?, ?, ?)", new_id(),
        user_id, key, allowed);
  }

  // An order of that total and status, created now unless told otherwise.
  std::string order(double total, const std::string& status = "served", std::optional<std::string> table_id = {},
                    std::optional<std::string> created_at = {}) {
    const auto id = new_id();
    auto connection = server.state().pool->acquire();
    db::exec(connection.db(),
             "INSERT INTO orders (id, order_number, table_id, source, status, subtotal, total, created_at, updated_at) "
             "VALUES (?, ?, ?, 'caisse', ?, ?, ?, ?, ?)",
             id, "CMD-" + id.substr(0, 6), table_id, status, total, total, created_at.value_or(now_rfc3339(*clock)),
             now_rfc3339(*clock));
    return id;
  }
  std::string table() {
    const auto id = new_id();
    sql("INSERT OR IGNORE INTO table_zones (id, name) VALUES ('zone', 'Salle')");
    sql("INSERT INTO restaurant_tables (id, zone_id, number, qr_token, status, created_at) VALUES (?, 'zone', ?, ?, "
        "'occupee', 't0')",
        id, id.substr(0, 6), new_id());
    return id;
  }

  HttpResponse post(const std::string& target, const nlohmann::json& body, const HeaderList& headers) {
    return client.send_json("POST", target, body, headers);
  }

  template <class Fn>
  std::vector<HttpResponse> at_once(int n, Fn request) {
    return test::at_once(server.port(), n, request);
  }

  StaffMember admin = staff_member("admin");
  StaffMember gerant = staff_member("gerant");
  StaffMember caissier = staff_member("caissier");
};

}  // namespace zel::test
