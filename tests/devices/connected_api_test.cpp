/*
 * Calls the HTTP routes for tracked devices and checks the reply, the stored row, the activity log
 * and the published events against each other. Rows are put straight into connected_devices with
 * device() or sql(), then a request goes out with the headers of a staff member or with none. In
 * the update, block and role tests the cases run against a single row, so each starts from what
 * the previous one stored and their order matters.
 */
#include <gtest/gtest.h>

#include "devices/fixture.hpp"

namespace zel::test {
namespace {

using nlohmann::json;

class ConnectedDevicesApi : public Devices {
 protected:
  std::vector<std::string> names(const HttpResponse& reply) {
    std::vector<std::string> out;
    for (const auto& row : reply.json()) {
      if (row.at("ip_address") == "10.0.0.9") out.push_back(row.at("device_name").get<std::string>());
    }
    return out;
  }
  std::int64_t activity(const std::string& action) { return count("activity_log WHERE action = ?", action); }
};

TEST_F(ConnectedDevicesApi, ListsNewestFirstAndTheConnectedOnesToTheSecond) {
  // Inserted oldest first, the reverse of the expected reply, so insertion order cannot pass for
  // sorting. For the fixture's clock the connected window opens after 09:58:00: Limite is out,
  // Juste, one second later, is in.
  device("Vieux", "2026-03-14T09:00:00+00:00");
  device("Limite", "2026-03-14T09:58:00+00:00");
  device("Juste", "2026-03-14T09:58:01+00:00");
  const auto all = client.get("/api/devices", gerant.headers);
  ASSERT_EQ(all.status, 200u);
  EXPECT_EQ(names(all), (std::vector<std::string>{"Juste", "Limite", "Vieux"}));
  EXPECT_EQ(names(client.get("/api/devices/connected", admin.headers)), std::vector<std::string>{"Juste"});

  // ordered_json keeps the keys as they stand in the reply text; plain json would sort them by
  // name and hide the order compared below.
  const auto row = nlohmann::ordered_json::parse(all.body).at(0);
  std::vector<std::string> keys;
  for (const auto& [key, value] : row.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "device_name", "device_type", "ip_address", "role_assigned",
                                            "connected_at", "last_seen_at", "user_agent", "is_trusted", "is_blocked"}));
}

TEST_F(ConnectedDevicesApi, BothListsAnswerThe1000MostRecentlySeen) {
  // Row i is seen i microseconds after 09:59:00, so d1 is the oldest. The padding matters: 2
  // becomes .000002, while a bare .2 would be later than .1001. Of 1001 rows the list keeps 1000,
  // so d1 drops out and d2 comes last.
  sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1001) "
      "INSERT INTO connected_devices (id, device_name, ip_address, connected_at, last_seen_at, user_agent) "
      "SELECT 'd' || i, 'Appareil', '10.0.0.9', 'a', '2026-03-14T09:59:00.' || printf('%06d', i) || 'Z', 'a' || i "
      "FROM n");
  for (const auto* target : {"/api/devices", "/api/devices/connected"}) {
    SCOPED_TRACE(target);
    const auto listed = client.get(target, admin.headers).json();
    ASSERT_EQ(listed.size(), 1000u);
    EXPECT_EQ(listed.front().at("id"), "d1001");
    EXPECT_EQ(listed.back().at("id"), "d2");
  }
}

TEST_F(ConnectedDevicesApi, GuardsComeFirstForEveryRoute) {
  const auto id = device("Tablette", "2026-03-14T09:59:00+00:00");
  struct Route {
    std::string method;
    std::string target;
  };
  const std::vector<Route> routes = {
      {"GET", "/api/devices"},
      {"GET", "/api/devices/connected"},
      {"PATCH", "/api/devices/" + id},
      {"POST", "/api/devices/" + id + "/authorize"},
      {"POST", "/api/devices/" + id + "/block"},
      {"POST", "/api/devices/" + id + "/assign-role"},
  };
  for (const auto& route : routes) {
    SCOPED_TRACE(route.method + " " + route.target);
    EXPECT_EQ(send(route.method, route.target, json::object(), {}).body, R"({"error":"non autorise"})");
    EXPECT_EQ(send(route.method, route.target, json::object(), serveur.headers).body,
              R"({"error":"action non autorisee pour ce role"})");
  }
  EXPECT_EQ(sql_text("SELECT is_blocked FROM connected_devices WHERE id = ?", id), "0");
  // A numeric role gets 422 although no session was sent: on this route the body is decoded before
  // the session is checked. The empty objects above are readable, so those calls reach the guards.
  const auto unreadable = send("POST", "/api/devices/" + id + "/assign-role", json{{"role", 5}}, {});
  EXPECT_EQ(unreadable.status, 422u);
  EXPECT_NE(unreadable.body, R"({"error":"non autorise"})");
}

TEST_F(ConnectedDevicesApi, UpdateChangesOnlyTheFieldsGivenAndLogsTheName) {
  const auto id = device("Tablette", "2026-03-14T09:59:00+00:00");
  // device() does not fill device_type, and in SQL a NULL operand makes a whole || chain NULL,
  // which would spoil the joined row compared below.
  sql("UPDATE connected_devices SET device_type = 'tablette' WHERE id = ?", id);
  struct Case {
    std::string name;
    json body;
    std::string row;  // device_name|device_type|is_trusted after the change
  };
  // A missing or null field keeps its value, while an empty string is a value and replaces the
  // name. is_trusted becomes 1 in the third case and is still 1 in the fourth, which does not send
  // it.
  const std::vector<Case> cases = {
      {"empty body", json::object(), "Tablette|tablette|0"},
      {"null type", {{"device_type", nullptr}}, "Tablette|tablette|0"},
      {"trusted", {{"is_trusted", true}}, "Tablette|tablette|1"},
      {"empty name", {{"device_name", ""}}, "|tablette|1"},
      {"all three", {{"device_name", "Bar"}, {"device_type", "ecran"}, {"is_trusted", false}}, "Bar|ecran|0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto before = activity("device.updated");
    const auto reply = send("PATCH", "/api/devices/" + id, c.body, gerant.headers);
    ASSERT_EQ(reply.status, 200u);
    EXPECT_EQ(sql_text("SELECT device_name || '|' || device_type || '|' || is_trusted FROM connected_devices "
                       "WHERE id = ?",
                       id),
              c.row);
    // The flag is answered as the number 0 or 1, not as a boolean.
    EXPECT_EQ(reply.json().at("is_trusted").type(), json::value_t::number_unsigned);
    // The empty body changes no field but still adds one entry.
    EXPECT_EQ(activity("device.updated"), before + 1);
    // Newest entry first, so the detail read is this case's; it holds the name after the change.
    EXPECT_EQ(sql_text("SELECT detail FROM activity_log WHERE action = 'device.updated' ORDER BY rowid DESC"),
              reply.json().at("device_name").get<std::string>());
  }
  EXPECT_EQ(send("PATCH", "/api/devices/" + id, {{"device_name", std::string(201, 'x')}}, gerant.headers).status, 400u);
}

TEST_F(ConnectedDevicesApi, BlockAndAuthorizeLogEveryTimeAndOnlyBlockAnnounces) {
  const auto id = device("Tablette", "2026-03-14T09:59:00+00:00");
  sql("UPDATE connected_devices SET is_trusted = 1 WHERE id = ?", id);
  struct Step {
    std::string action;
    std::string blocked;
    bool announced;
  };
  // The first authorize meets a device that is not blocked, and block comes twice in a row: calls
  // that change nothing are still logged, and the second block announces again.
  const std::vector<Step> steps = {
      {"authorize", "0", false}, {"block", "1", true}, {"block", "1", true}, {"authorize", "0", false}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.action);
    const auto reply = post("/api/devices/" + id + "/" + step.action, admin.headers);
    ASSERT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.json().at("is_blocked").dump(), step.blocked);
    EXPECT_EQ(reply.json().at("is_trusted"), 1);
    const auto events = take_events();
    if (step.announced) {
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].to_text(),
                R"({"event":"device.blocked","table_id":null,"data":{"device_id":")" + id + R"("}})");
    } else {
      EXPECT_TRUE(events.empty());
    }
  }
  EXPECT_EQ(activity("device.blocked"), 2);
  EXPECT_EQ(activity("device.authorized"), 2);
  EXPECT_EQ(sql_text("SELECT module || detail || user_id FROM activity_log WHERE action = 'device.blocked'"),
            "deviceTablette" + admin.id);
}

TEST_F(ConnectedDevicesApi, AssignRoleStoresTheLabelAsSentAndLogsNothing) {
  const auto id = device("Tablette", "2026-03-14T09:59:00+00:00");
  struct Case {
    std::string name;
    json body;
    std::string stored;
  };
  // The label is neither trimmed nor required: spaces and the empty string are stored as sent, and
  // null then clears the empty text left by the case before it.
  const std::vector<Case> cases = {
      {"free label", {{"role", "ecran_tv"}}, "ecran_tv"},
      {"spaces kept", {{"role", " serveur "}}, " serveur "},
      {"empty text", {{"role", ""}}, ""},
      {"null", {{"role", nullptr}}, "NULL"},
      {"other keys only", {{"label", "x"}}, "NULL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reply = send("POST", "/api/devices/" + id + "/assign-role", c.body, gerant.headers);
    ASSERT_EQ(reply.status, 200u);
    EXPECT_EQ(sql_text("SELECT role_assigned FROM connected_devices WHERE id = ?", id), c.stored);
  }
  EXPECT_EQ(count("activity_log"), 0);
  EXPECT_TRUE(take_events().empty());
}

TEST_F(ConnectedDevicesApi, AnUnknownDeviceIs404WithNoTrace) {
  for (const auto& [method, target] :
       std::vector<std::pair<std::string, std::string>>{{"PATCH", "/api/devices/absent"},
                                                        {"POST", "/api/devices/absent/authorize"},
                                                        {"POST", "/api/devices/absent/block"},
                                                        {"POST", "/api/devices/absent/assign-role"}}) {
    SCOPED_TRACE(target);
    // An admin session and a readable body get past the earlier checks, so the unknown id decides
    // the reply.
    const auto reply = send(method, target, json::object(), admin.headers);
    EXPECT_EQ(reply.status, 404u);
    EXPECT_EQ(reply.body, R"({"error":"appareil introuvable"})");
  }
  EXPECT_EQ(count("activity_log"), 0);
  EXPECT_TRUE(take_events().empty());
}

}  // namespace
}  // namespace zel::test
