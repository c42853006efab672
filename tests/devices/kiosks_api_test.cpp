/*
 * Follows kiosks through their HTTP routes: creation, listing, renaming, token renewal and changes
 * of status. The plain token appears in the replies to create and renew-token, while the table
 * holds its hash, so the tests hash the token they received to compare it with the row. The
 * fixture's clock moves when a test advances it, which makes created, updated and revoked times
 * exact. Tests with a table of steps keep working on one kiosk, so the order of the steps is part
 * of what they check.
 */
#include <gtest/gtest.h>

#include "devices/fixture.hpp"
#include "kiosk/device.hpp"

namespace zel::test {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

class KioskDevicesApi : public Devices {
 protected:
  // Uses EXPECT because a fatal ASSERT cannot be used in a function that returns a value. A
  // refused create is reported with its body and the test goes on.
  json create(const json& body) {
    const auto reply = send("POST", "/api/devices/kiosks", body, gerant.headers);
    EXPECT_EQ(reply.status, 200u) << reply.body;
    return reply.json();
  }
  // The name is pasted into the query, so callers can pass an expression such as status ||
  // revoked_at; the id is bound as a parameter.
  std::string column(const std::string& id, const std::string& name) {
    return sql_text("SELECT " + name + " FROM kiosk_devices WHERE id = ?", id);
  }
  std::int64_t activity(const std::string& action) { return count("activity_log WHERE action = ?", action); }
};

TEST_F(KioskDevicesApi, CreateShowsTheTokenOnceAndStoresOnlyItsHash) {
  const auto kiosk = create({{"name", "  Borne entree  "}, {"visible_zone_ids", {"z1", "z2"}}});
  const auto id = kiosk.at("id").get<std::string>();
  const auto token = kiosk.at("token").get<std::string>();
  EXPECT_EQ(token.size(), 36u);
  EXPECT_EQ(kiosk.at("name"), "Borne entree");
  EXPECT_EQ(kiosk.at("status"), "active");
  // The zones come back as a string holding JSON text, not as an array.
  EXPECT_EQ(kiosk.at("visible_zone_ids"), R"(["z1","z2"])");
  EXPECT_TRUE(kiosk.at("last_seen_at").is_null());
  EXPECT_EQ(column(id, "token"), kiosk::kiosk_token_hash(token));
  EXPECT_EQ(sql_text("SELECT detail FROM activity_log WHERE action = 'kiosk_device.created'"), "Borne entree");

  const auto listed = client.get("/api/devices/kiosks", admin.headers);
  // Searching the whole body finds the token under whatever key it might appear.
  EXPECT_EQ(listed.body.find(token), std::string::npos);
  EXPECT_FALSE(listed.json().at(0).contains("token"));
  EXPECT_EQ(create({{"name", "Sans zones"}}).at("visible_zone_ids"), "[]");
}

TEST_F(KioskDevicesApi, CreateRefusesABlankNameOrTooManyZones) {
  struct Case {
    json body;
    std::string reply;
  };
  // The second message has a closing parenthesis right before a quote, which would end a plain raw
  // string early, hence the x delimiter. Its 201 zones are one over the limit it names.
  const std::vector<Case> cases = {
      {{{"name", "   "}}, R"({"error":"le nom de la borne est requis"})"},
      {{{"name", "B"}, {"visible_zone_ids", std::vector<std::string>(201, "z")}},
       R"x({"error":"trop de zones visibles (200 au plus)"})x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.dump());
    EXPECT_EQ(send("POST", "/api/devices/kiosks", c.body, admin.headers).body, c.reply);
  }
  EXPECT_EQ(count("kiosk_devices"), 0);
  EXPECT_EQ(count("activity_log"), 0);
}

TEST_F(KioskDevicesApi, ListsOldestFirst) {
  create({{"name", "Premiere"}});
  // Without this second both kiosks would be created at the same instant of the fixed clock,
  // leaving no age to sort by.
  clock->advance(1s);
  create({{"name", "Seconde"}});
  const auto listed = client.get("/api/devices/kiosks", gerant.headers).json();
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].at("name"), "Premiere");
  EXPECT_EQ(listed[1].at("name"), "Seconde");
}

TEST_F(KioskDevicesApi, UpdateChangesNameOrZonesAndTouchesOnlyWhenGiven) {
  const auto id = create({{"name", "Borne"}}).at("id").get<std::string>();
  struct Case {
    std::string name;
    json body;
    std::string row;  // name|zones
    bool touched;
  };
  // The cases add up on one kiosk: Terrasse stays when the zones change, and the zones stay when
  // the name is blanked. Unlike create, update accepts a blank name and stores it as empty text.
  const std::vector<Case> cases = {
      {"empty body", json::object(), "Borne|[]", false},
      {"trimmed name", {{"name", " Terrasse "}}, "Terrasse|[]", true},
      {"zones", {{"visible_zone_ids", {"a"}}}, "Terrasse|[\"a\"]", true},
      {"blank name", {{"name", "  "}}, "|[\"a\"]", true},
      {"empty zones", {{"visible_zone_ids", json::array()}}, "|[]", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Moves the clock past the last write, so updated_at equals the current time only if this
    // request set it. After the empty body it still shows the creation time, one second earlier.
    clock->advance(1s);
    const auto reply = send("PATCH", "/api/devices/kiosks/" + id, c.body, admin.headers);
    ASSERT_EQ(reply.status, 200u);
    EXPECT_EQ(column(id, "name || '|' || visible_zone_ids"), c.row);
    EXPECT_EQ(reply.json().at("updated_at") == now_rfc3339(*clock), c.touched);
    EXPECT_FALSE(reply.json().contains("token"));
  }
  EXPECT_EQ(count("activity_log WHERE module = 'kiosk' AND action <> 'kiosk_device.created'"), 0);
}

TEST_F(KioskDevicesApi, RenewEndsTheOldTokenAndKeepsStatus) {
  const auto kiosk = create({{"name", "Borne"}});
  const auto id = kiosk.at("id").get<std::string>();
  // Revoking first gives the kiosk a disabled status and a revocation time, so a renewal that
  // reactivated it or cleared that time would show below.
  post("/api/devices/kiosks/" + id + "/revoke", admin.headers);
  const auto revoked_at = column(id, "revoked_at");
  const auto renewed = post("/api/devices/kiosks/" + id + "/renew-token", admin.headers);
  ASSERT_EQ(renewed.status, 200u);
  const auto token = renewed.json().at("token").get<std::string>();
  // The reply holds the token and no other field.
  EXPECT_EQ(renewed.json().size(), 1u);
  EXPECT_NE(token, kiosk.at("token"));
  EXPECT_EQ(column(id, "token"), kiosk::kiosk_token_hash(token));
  EXPECT_EQ(count("kiosk_devices WHERE token = ?", kiosk::kiosk_token_hash(kiosk.at("token").get<std::string>())), 0);
  EXPECT_EQ(column(id, "status || revoked_at"), "disabled" + revoked_at);
  EXPECT_EQ(activity("kiosk_device.token_renewed"), 1);
}

// Each step from the state the previous one left: every status goes to every other.
TEST_F(KioskDevicesApi, StatusActionsAndRevokeMoveBetweenEveryStatus) {
  const auto kiosk = create({{"name", "Borne"}});
  const auto id = kiosk.at("id").get<std::string>();
  const auto hash = column(id, "token");
  struct Step {
    std::string action;
    std::string status;
    bool revoked;  // revoked_at set
    bool announced;
  };
  const std::vector<Step> steps = {
      {"enable", "active", false, false},    {"block", "blocked", false, true},   {"block", "blocked", false, true},
      {"disable", "disabled", false, false}, {"block", "blocked", false, true},   {"revoke", "disabled", true, false},
      {"enable", "active", true, false},     {"revoke", "disabled", true, false}, {"block", "blocked", true, true},
      {"enable", "active", true, false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.action + " to " + step.status);
    // Ten steps take one second each. The second revoke is the eighth, so its time is two seconds
    // old when the loop ends. The enable after the first revoke brings the status back to active
    // but keeps revoked_at.
    clock->advance(1s);
    const auto reply = post("/api/devices/kiosks/" + id + "/" + step.action, gerant.headers);
    ASSERT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.json().at("status"), step.status);
    EXPECT_EQ(reply.json().at("updated_at"), now_rfc3339(*clock));
    EXPECT_EQ(!reply.json().at("revoked_at").is_null(), step.revoked);
    EXPECT_FALSE(reply.json().contains("token"));
    const auto events = take_events();
    if (step.announced) {
      ASSERT_EQ(events.size(), 1u);
      EXPECT_EQ(events[0].to_text(), R"({"event":"device.status.updated","table_id":null,"data":{"device_id":")" + id +
                                         R"(","status":"blocked"}})");
    } else {
      EXPECT_TRUE(events.empty());
    }
  }
  EXPECT_EQ(column(id, "token"), hash);
  // Repeated blocks count too. A revoke also sets the status to disabled but is logged under its
  // own action, so disabled stays at 1.
  EXPECT_EQ(activity("kiosk_device.blocked"), 4);
  EXPECT_EQ(activity("kiosk_device.enabled"), 3);
  EXPECT_EQ(activity("kiosk_device.disabled"), 1);
  EXPECT_EQ(activity("kiosk_device.revoked"), 2);
  // The second revoke replaced the time of the first.
  EXPECT_EQ(column(id, "revoked_at"), to_rfc3339(clock->now() - 2s));
  // The creation and the ten steps all log the kiosk's name and module, and DISTINCT folds those
  // equal entries into one.
  EXPECT_EQ(sql_text("SELECT DISTINCT detail || module FROM activity_log WHERE action LIKE 'kiosk_device.%'"),
            "Bornekiosk");
}

TEST_F(KioskDevicesApi, UnknownKiosksAndOtherRolesChangeNothing) {
  const auto id = create({{"name", "Borne"}}).at("id").get<std::string>();
  // Taken after create, which writes an entry of its own.
  const auto logged = count("activity_log");
  for (const auto& action : {"renew-token", "revoke", "enable", "disable", "block"}) {
    SCOPED_TRACE(action);
    EXPECT_EQ(post(std::string("/api/devices/kiosks/absent/") + action, admin.headers).body,
              R"({"error":"borne introuvable"})");
    EXPECT_EQ(post("/api/devices/kiosks/" + id + "/" + action, serveur.headers).status, 403u);
    EXPECT_EQ(post("/api/devices/kiosks/" + id + "/" + action, {}).status, 401u);
  }
  EXPECT_EQ(send("PATCH", "/api/devices/kiosks/absent", json::object(), admin.headers).body,
            R"({"error":"borne introuvable"})");
  EXPECT_EQ(client.get("/api/devices/kiosks", serveur.headers).status, 403u);
  EXPECT_EQ(count("activity_log"), logged);
  // revoked_at is still NULL here and would turn the joined text into NULL, so COALESCE puts a
  // word in its place.
  EXPECT_EQ(column(id, "status || COALESCE(revoked_at, 'jamais')"), "activejamais");
  EXPECT_TRUE(take_events().empty());
}

}  // namespace
}  // namespace zel::test
