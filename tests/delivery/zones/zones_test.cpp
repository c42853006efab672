/*
 * Checks the delivery zone routes: listing, creation, update and deletion, each with its refusals.
 * Zones are made through the API, and results are read from the reply, from the list or directly
 * from the table when the stored value matters. Creation and update follow different rules for
 * blank names, nulls and the active flag, so a case that holds for one should not be carried over
 * to the other. The list may be answered from a copy for one second, so a test that reads it twice
 * must move the clock between the reads.
 */
#include <chrono>

#include <nlohmann/json.hpp>

#include "common/ids.hpp"
#include "support/server_fixture.hpp"

namespace zel::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

class DeliveryZones : public ServerFixture {
 protected:
  // The body is sent as raw text, so a case can hold a null, a wrong type or nothing at all.
  HttpResponse send(const std::string& method, const std::string& target, const std::string& body,
                    const HeaderList& headers) {
    return client.send_json(method, target, body, headers);
  }
  json create(const std::string& body) {
    const auto reply = send("POST", "/api/delivery/zones", body, admin);
    EXPECT_EQ(reply.status, 200u) << reply.body;
    return reply.json();
  }
  // Reads as a serveur, who may list zones but not change them.
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& zone : client.get("/api/delivery/zones", serveur).json()) out.push_back(zone["name"]);
    return out;
  }

  HeaderList admin = new_staff_session(server.state(), "admin");
  HeaderList gerant = new_staff_session(server.state(), "gerant");
  HeaderList serveur = new_staff_session(server.state(), "serveur");
};

TEST_F(DeliveryZones, AreListedInByteOrderOfTheirNamesToEveryRole) {
  EXPECT_EQ(client.get("/api/delivery/zones", serveur).body, "[]");
  for (const auto* name : {"b", "\u00c9toile", "B", "a", "Z"}) create(json{{"name", name}}.dump());
  clock->advance(1s);  // past the second for which the last list is answered
  // Capitals come before small letters, and the accented letter comes last because its first UTF-8
  // byte, 0xC3, is above those of the ASCII letters.
  EXPECT_EQ(names(), (std::vector<std::string>{"B", "Z", "a", "b", "\u00c9toile"}));
  EXPECT_EQ(client.get("/api/delivery/zones").status, 401u);
}

TEST_F(DeliveryZones, CreationTrimsTheNameAndTakesItsDefaults) {
  // The no-break space and the em space are trimmed like plain ones. The active flag given here
  // has no effect: the zone starts with 1.
  const auto zone = create(R"({"name":" \u00a0Nord\u2003 ","active":0})");
  // The id is taken from the reply because it is new on each run; parsing and dumping again puts
  // both sides in the same key order.
  EXPECT_EQ(zone.dump(), json::parse(R"({"id":")" + zone["id"].get<std::string>() +
                                     R"(","name":"Nord","fee":0.0,"estimated_minutes":null,"distance_km":null,)"
                                     R"("note":null,"active":1,"created_at":"2026-03-14T10:00:00+00:00"})")
                             .dump());
  // A negative fee is accepted, and an empty note stays empty text instead of becoming null.
  const auto full = create(R"({"name":"Sud","fee":-1500,"estimated_minutes":30,"distance_km":4.5,"note":""})");
  EXPECT_EQ(full["fee"], -1500.0);
  EXPECT_EQ(full["estimated_minutes"], 30);
  EXPECT_EQ(full["note"], "");
}

TEST_F(DeliveryZones, RefusedCreationsStoreNothing) {
  struct Case {
    std::string body;
    HeaderList headers;
    unsigned status;
  };
  // The first case has neither a name nor a session and gets 422, so the body's shape is checked
  // before the session. A missing, null or wrongly typed field gives 422; a well-typed value that
  // is refused, such as a blank name or a fee of 1e10, gives 400.
  const std::vector<Case> cases = {
      {R"({"fee":10})", {}, 422},
      {R"({"name":null})", admin, 422},
      {R"({"name":"Est","fee":null})", admin, 422},
      {R"({"name":"Est","estimated_minutes":30.5})", admin, 422},
      {R"({"name":" \t "})", admin, 400},
      {R"({"name":"Est","fee":1e10})", admin, 400},
      {R"({"name":"Est"})", {}, 401},
      {R"({"name":"Est"})", serveur, 403},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(send("POST", "/api/delivery/zones", c.body, c.headers).status, c.status);
  }
  EXPECT_EQ(send("POST", "/api/delivery/zones", R"({"name":"  "})", gerant).body, R"({"error":"le nom est requis"})");
  // Shows that none of the refused requests left a row behind.
  EXPECT_EQ(sql_text("SELECT COUNT(*) FROM delivery_zones"), "0");
}

TEST_F(DeliveryZones, AnUpdateChangesTheFieldsItGivesAndNullClearsOnlyTheOptionalOnes) {
  const std::string base = R"({"name":"Nord","fee":2000,"estimated_minutes":20,"distance_km":3.5,"note":"pont"})";
  struct Case {
    std::string body;
    std::string expected;  // name|fee|minutes|distance|note|active
  };
  // Null leaves the name, fee and active flag alone but clears the minutes, distance and note. A
  // blank name is stored untrimmed here, where creation refuses it.
  const std::vector<Case> cases = {
      {"{}", "Nord|2000.0|20|3.5|pont|1"},
      {R"({"name":"  "})", "  |2000.0|20|3.5|pont|1"},
      {R"({"name":null,"fee":null,"active":null})", "Nord|2000.0|20|3.5|pont|1"},
      {R"({"estimated_minutes":null,"distance_km":null,"note":null})", "Nord|2000.0|NULL|NULL|NULL|1"},
      {R"({"fee":0,"note":"","active":false})", "Nord|0.0|20|3.5||0"},
      {R"({"active":true,"estimated_minutes":-5})", "Nord|2000.0|-5|3.5|pont|1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // Each case gets its own zone, and zones may share a name.
    const std::string id = create(base)["id"];
    const auto reply = send("PATCH", "/api/delivery/zones/" + id, c.body, gerant);
    ASSERT_EQ(reply.status, 200u) << reply.body;
    // Joining a null with || would make the whole text null, hence the COALESCE on the columns
    // that can be cleared.
    EXPECT_EQ(sql_text("SELECT name || '|' || fee || '|' || COALESCE(estimated_minutes, 'NULL') || '|' || "
                       "COALESCE(distance_km, 'NULL') || '|' || COALESCE(note, 'NULL') || '|' || active "
                       "FROM delivery_zones WHERE id = ?",
                       id),
              c.expected);
    EXPECT_EQ(reply.json()["id"], id);
  }
  const std::string id = create(base)["id"];
  // An update takes the flag only as a boolean, although the reply gives it as a number.
  EXPECT_EQ(send("PATCH", "/api/delivery/zones/" + id, R"({"active":0})", gerant).status, 422u);
  EXPECT_EQ(send("PATCH", "/api/delivery/zones/" + id, R"({"fee":1})", serveur).status, 403u);
  const auto off = send("PATCH", "/api/delivery/zones/" + id, R"({"active":false})", gerant);
  EXPECT_EQ(off.json()["active"], 0) << "a number, never a boolean";
  // Six zones from the cases and the one above make seven, two of them inactive.
  EXPECT_EQ(names().size(), cases.size() + 1) << "inactive zones are still listed";
}

TEST_F(DeliveryZones, AnUnknownZoneIs404OnUpdateAndDeletingItIsStillOk) {
  const auto reply = send("PATCH", "/api/delivery/zones/nowhere", R"({"name":"X"})", admin);
  EXPECT_EQ(reply.status, 404u);
  EXPECT_EQ(reply.body, R"({"error":"zone introuvable"})");
  // The update of an unknown id must not create a zone.
  EXPECT_EQ(sql_text("SELECT COUNT(*) FROM delivery_zones"), "0");
  EXPECT_EQ(send("DELETE", "/api/delivery/zones/nowhere", "", admin).body, R"({"ok":true})");
}

TEST_F(DeliveryZones, DeletionDetachesTheTicketsAndKeepsTheirFee) {
  const std::string id = create(R"({"name":"Nord","fee":3000})")["id"];
  // The ticket refers to an order, so the order is written first.
  run_sql(server.state(),
          "INSERT INTO orders (id, order_number, source, status, created_at, updated_at) VALUES "
          "('o1', 'CMD-1', 'caisse', 'draft', 't0', 't0')");
  run_sql(server.state(),
          "INSERT INTO delivery_orders (id, order_id, delivery_zone_id, delivery_fee, created_at, "
          "updated_at) VALUES ('d1', 'o1', ?, 3000, 't0', 't0')",
          id);
  // The refused deletion comes first, while there is still a zone to delete.
  EXPECT_EQ(send("DELETE", "/api/delivery/zones/" + id, "", serveur).status, 403u);
  EXPECT_EQ(send("DELETE", "/api/delivery/zones/" + id, "", gerant).body, R"({"ok":true})");
  EXPECT_EQ(names(), std::vector<std::string>{});
  // The ticket holds its own copy of the fee, so losing the zone clears the reference and leaves
  // the 3000.
  EXPECT_EQ(sql_text("SELECT COALESCE(delivery_zone_id, 'NULL') || '|' || delivery_fee FROM delivery_orders"),
            "NULL|3000.0");
}

}  // namespace
}  // namespace zel::test
