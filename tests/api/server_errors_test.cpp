// Every 500 leaves one log line with its route and text, at a level that tells a refusal of the
// database's checks from a failure of the engine.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/log_capture.hpp"
#include "support/server_fixture.hpp"

namespace zel {
namespace {

using nlohmann::json;

class ServerErrors : public test::ServerFixture {
 protected:
  void SetUp() override {
    sql("INSERT INTO menu_categories (id, name) VALUES ('cat', 'Plats');"
        "INSERT INTO menu_items (id, category_id, name, price, created_at) VALUES ('dish', 'cat', 'Plat', 12.5, 't0');"
        "INSERT INTO table_zones (id, name) VALUES ('zone', 'Salle');"
        "INSERT INTO restaurant_tables (id, zone_id, number, qr_token, created_at) VALUES ('t1', 'zone', '1', 'qr', "
        "'t0')");
    test::add_staff(state(), {.name = "Marie", .role = "serveur", .username = "marie"});
  }

  test::HeaderList admin = test::new_staff_session(server.state(), "admin");
};

TEST_F(ServerErrors, EachFiveHundredIsLoggedOnceWithItsRouteAtTheLevelOfItsCause) {
  const auto order = [](const json& fields) {
    auto body = json{{"source", "serveur"}, {"items", {{{"menu_item_id", "dish"}, {"quantity", 1}}}}};
    body.update(fields);
    return body;
  };
  struct Case {
    std::string name;
    std::string method;
    std::string path;
    json body;
    spdlog::level::level_enum level;
    std::string prefix;       // of the log line, before the reply's text
    std::string before = {};  // SQL run first
  };
  const std::vector<Case> cases = {
      {"an unknown table", "POST", "/api/orders", order({{"table_id", "nowhere"}}), spdlog::level::warn,
       "POST /api/orders: refusee par la base de donnees: "},
      {"a value out of its list", "POST", "/api/orders", order({{"order_channel", "sms"}}), spdlog::level::warn,
       "POST /api/orders: refusee par la base de donnees: "},
      {"a username already taken",
       "POST",
       "/api/users",
       {{"name", "M"}, {"role", "serveur"}, {"username", "marie"}},
       spdlog::level::warn,
       "POST /api/users: refusee par la base de donnees: "},
      {"a row that is not there", "PATCH", "/api/tables/nowhere", json::object(), spdlog::level::warn,
       "PATCH /api/tables/nowhere: refusee par la base de donnees: "},
      {"a table the engine cannot find", "GET", "/api/waitlist", nullptr, spdlog::level::err,
       "GET /api/waitlist: ", "DROP TABLE waitlist_entries"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.before.empty()) sql(c.before);
    const test::LogCapture log;
    const auto r = c.method == "GET" ? client.get(c.path, admin) : client.send_json(c.method, c.path, c.body, admin);
    ASSERT_EQ(r.status, 500u) << r.body;
    const auto records = log.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, c.level);
    EXPECT_EQ(records[0].message, c.prefix + r.json()["error"].get<std::string>());
  }
}

TEST_F(ServerErrors, OtherRefusalsLeaveNoLine) {
  const test::LogCapture log;
  EXPECT_EQ(client.send_json("POST", "/api/orders", std::string(R"({"source":"serveur"})"), admin).status, 400u);
  EXPECT_EQ(client.get("/api/orders/nowhere", admin).status, 404u);
  EXPECT_TRUE(log.records().empty());
}

}  // namespace
}  // namespace zel
