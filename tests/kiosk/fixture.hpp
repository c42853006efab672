#pragma once
// A server on a fixed clock in UTC, with kiosks, a floor and a menu arranged in its database,
// and the kiosk channel switched on.

#include <string>

#include <nlohmann/json.hpp>

#include "common/ids.hpp"
#include "kiosk/device.hpp"
#include "support/floor.hpp"
#include "support/server_fixture.hpp"

namespace zel::test {

inline const std::string kOn = R"({"kiosk": {"general": {"enabled": true}}})";

class KioskTest : public ServerFixture {
 public:
  KioskTest() : ServerFixture(parse_rfc3339("2026-06-15T10:00:00Z").value(), "UTC") {}

  void SetUp() override {
    store_settings(state(), kOn);
    run_sql(state(), "INSERT INTO table_zones (id, name) VALUES ('z1', 'Salle')");
    run_sql(state(), "INSERT INTO menu_categories (id, name) VALUES ('cat', 'Plats')");
    run_sql(state(),
            "INSERT INTO menu_items (id, category_id, name, price, created_at) VALUES ('dish', 'cat', "
            "'Poulet', 12.5, 't0')");
  }

  // A kiosk whose token is `token`; the header that names it.
  HeaderList add_kiosk(const std::string& id, const std::string& token, const std::string& status = "active",
                       const std::string& zones = "[]") {
    run_sql(state(),
            "INSERT INTO kiosk_devices (id, name, token, status, visible_zone_ids, created_at, updated_at) "
            "VALUES (?, 'Borne " +
                id + "', ?, ?, ?, 'c', 'u')",
            id, kiosk::kiosk_token_hash(token), status, zones);
    return {{"x-kiosk-token", token}};
  }

  void add_table(const std::string& id, std::int64_t seats, const std::string& zone = "z1",
                 const std::string& number = "") {
    run_sql(
        state(),
        "INSERT INTO restaurant_tables (id, zone_id, number, seats, qr_token, created_at) VALUES (?, ?, ?, ?, 'qr-" +
            id + "', 't0')",
        id, zone, (number.empty() ? id : number), seats);
  }

  HttpResponse post(const std::string& target, const nlohmann::json& body, const HeaderList& headers) {
    return client.send_json("POST", target, body.dump(), headers);
  }
  HttpResponse get(const std::string& target, const HeaderList& headers) { return client.get(target, headers); }

  // A new session's id; the test fails when it is refused.
  std::string start_session(const std::string& order_type = "dine_in") {
    const auto r = post("/api/kiosk/sessions", {{"order_type", order_type}}, kiosk);
    EXPECT_EQ(r.status, 200u) << r.body;
    return r.status == 200 ? r.json()["id"].get<std::string>() : "";
  }
  // A new hold's id.
  std::string hold(const std::string& session, const std::string& table, std::int64_t guests = 2) {
    const auto r =
        post("/api/kiosk/holds", {{"session_id", session}, {"table_id", table}, {"guest_count", guests}}, kiosk);
    EXPECT_EQ(r.status, 200u) << r.body;
    return r.status == 200 ? r.json()["id"].get<std::string>() : "";
  }

  EventLog events{*receiver};
  HeaderList kiosk = add_kiosk("k1", "Token-Un");
};

}  // namespace zel::test
