/*
 * Drives the zone endpoints over HTTP and checks the replies, the listing order, who may write,
 * and what is left behind after a refusal. The request helpers are bound to different roles:
 * gerant creates, chef_service changes, admin deletes and serveur lists, so tests built on them
 * also exercise those permissions. Where a test needs a table, or a position the endpoints do not
 * accept from a client, it writes to the database through state() and then goes back to HTTP for
 * the check.
 */
#include <gtest/gtest.h>

#include "support/floor_fixture.hpp"

namespace zel {
namespace {

using nlohmann::json;
using namespace std::string_literals;

class TablesZones : public test::FloorTest {
 public:
  test::HttpResponse create(const json& body) { return client.send_json("POST", "/api/zones", body, as("gerant")); }
  test::HttpResponse update(const std::string& id, const std::string& body) {
    return client.send_json("PATCH", "/api/zones/" + id, body, as("chef_service"));
  }
  test::HttpResponse remove(const std::string& id) {
    return client.request("DELETE", "/api/zones/" + id, "", as("admin"));
  }
  // Uses EXPECT because ASSERT needs a function that returns void; after a failure the helper
  // still goes on to read the id.
  std::string created(const json& body) {
    const auto r = create(body);
    EXPECT_EQ(r.status, 200u) << r.body;
    return r.json()["id"];
  }
  // Keeps the order of the reply, so comparing the result also checks the sorting.
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& zone : client.get("/api/zones", as("serveur")).json()) out.push_back(zone["name"]);
    return out;
  }
};

TEST_F(TablesZones, CreationStoresTheBodyAsSentAfterTheLastPosition) {
  EXPECT_EQ(client.get("/api/zones", as("livreur")).body, "[]");
  // The sort_order of 40 is ignored: the first zone gets position 0. The spaces around the name
  // are kept on creation, unlike on a change.
  const auto r = create({{"name", "  Terrasse  "}, {"sort_order", 40}});
  ASSERT_EQ(r.status, 200u);
  // ordered_json keeps the fields in the order received, so the two dumps agree only if the field
  // order does too. The id is generated, so it is copied from the reply.
  const auto zone = nlohmann::ordered_json::parse(r.body);
  EXPECT_EQ(zone.dump(), nlohmann::ordered_json({{"id", zone["id"]},
                                                 {"name", "  Terrasse  "},
                                                 {"sort_order", 0},
                                                 {"floor_level", 0},
                                                 {"floor_label", "Rez-de-chaussee"}})
                             .dump());
  // An empty name is accepted here, and this zone takes position 1 although it is on another
  // floor: numbering runs across floors.
  EXPECT_EQ(create({{"name", ""}, {"floor_level", -1}, {"floor_label", " Sous-sol "}}).json()["floor_label"],
            " Sous-sol ");

  // Positions: one more than the largest present, so a freed top position is reused.
  const auto third = created({{"name", "C"}});
  // C held position 2. Without it the largest is 1, so D gets 2 again.
  ASSERT_EQ(remove(third).status, 200u);
  EXPECT_EQ(create({{"name", "D"}}).json()["sort_order"], 2);
  // This frees position 0, not the top one. Positions 1 and 2 remain, so E gets 3; numbering by
  // the count of zones would give 2 and collide with D.
  ASSERT_EQ(remove(zone["id"]).status, 200u);
  EXPECT_EQ(create({{"name", "E"}}).json()["sort_order"], 3);
  EXPECT_EQ(count("activity_log"), 0);
  EXPECT_TRUE(events.take().empty());
}

TEST_F(TablesZones, UnreadableBodiesAreRefused) {
  struct Case {
    const char* method;
    const char* path;
    std::string body;
    unsigned status;
  };
  // Text that is not JSON gives 400, while JSON that does not fit gives 422, including a repeated
  // key and 1.0 for an integer. The PATCH case names an unknown zone and still gets 422, not 404,
  // so the body is checked before the zone is looked up.
  const Case cases[] = {
      {"POST", "/api/zones", R"({"floor_level":1})", 422},
      {"POST", "/api/zones", R"({"name":"A","floor_level":null})", 422},
      {"POST", "/api/zones", R"({"name":"A","floor_label":null})", 422},
      {"POST", "/api/zones", R"({"name":"A","floor_level":1.0})", 422},
      {"POST", "/api/zones", R"({"name":"A","name":"B"})", 422},
      {"POST", "/api/zones", R"({"name":)", 400},
      {"PATCH", "/api/zones/x", R"({"floor_level":"1"})", 422},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(client.send_json(c.method, c.path, c.body, as("gerant")).status, c.status);
  }
  // No session is sent, yet the reply names the missing field: the body is read before the session
  // is checked.
  EXPECT_NE(client.send_json("POST", "/api/zones", R"({"floor_level":1})"s).body.find("`name`"), std::string::npos);
  EXPECT_EQ(count("table_zones"), 0);
}

TEST_F(TablesZones, ManagersWriteAndEveryStaffMemberReads) {
  // Inserted directly, so the refused PATCH and DELETE calls have an existing zone to aim at.
  const auto zone = test::add_zone(state(), "Salle");
  for (const char* role : {"serveur", "caissier", "chef_cuisine", "livreur"}) {
    SCOPED_TRACE(role);
    EXPECT_EQ(client.get("/api/zones", as(role)).status, 200u);
    EXPECT_EQ(client.send_json("POST", "/api/zones", R"({"name":"A"})"s, as(role)).status, 403u);
    EXPECT_EQ(client.send_json("PATCH", "/api/zones/" + zone, R"({"name":"A"})"s, as(role)).status, 403u);
    EXPECT_EQ(client.request("DELETE", "/api/zones/" + zone, "", as(role)).status, 403u);
  }
  EXPECT_EQ(client.get("/api/zones").status, 401u);
  // The bodies sent without a session are valid ones, otherwise the reply would be about the body
  // and not 401.
  EXPECT_EQ(client.send_json("POST", "/api/zones", R"({"name":"A"})"s).status, 401u);
  EXPECT_EQ(client.send_json("PATCH", "/api/zones/" + zone, "{}"s).status, 401u);
  EXPECT_EQ(client.request("DELETE", "/api/zones/" + zone).status, 401u);
  // One unchanged name shows that none of the refused calls added, renamed or removed a zone.
  EXPECT_EQ(names(), std::vector<std::string>{"Salle"});
}

TEST_F(TablesZones, ListingGoesByFloorThenPosition) {
  created({{"name", "Etage"}, {"floor_level", 1}, {"floor_label", "Etage"}});  // position 0
  test::run_sql(state(), "UPDATE table_zones SET sort_order = 9");
  created({{"name", "Salle"}});  // position 10
  test::run_sql(state(), "UPDATE table_zones SET sort_order = 7 WHERE name = 'Salle'");
  created({{"name", "Cave"}, {"floor_level", -1}});
  created({{"name", "Terrasse"}});
  // The rows are now Cave (floor -1, position 10), Salle (0, 7), Terrasse (0, 11) and Etage (1,
  // 9). Sorting by position alone would put Salle first and Etage second.
  EXPECT_EQ(names(), (std::vector<std::string>{"Cave", "Salle", "Terrasse", "Etage"}));
}

TEST_F(TablesZones, ChangesAreTrimmedAndAllOrNothing) {
  const auto id = created({{"name", "Salle"}, {"floor_level", 2}, {"floor_label", "Etage 2"}});
  struct Case {
    std::string body;
    unsigned status;
    json expected;  // the zone afterwards
  };
  // The cases run in order on one zone, so each starts from what the previous one left. The blank
  // name also blocks the floor_level of 5 sent with it. A null leaves its field as it was, a sent
  // sort_order is ignored, a blank label is stored as empty, and trimming covers Unicode spaces.
  const Case cases[] = {
      {"{}", 200, {{"name", "Salle"}, {"floor_level", 2}, {"floor_label", "Etage 2"}}},
      {R"({"name":"   ","floor_level":5})", 400, {{"name", "Salle"}, {"floor_level", 2}, {"floor_label", "Etage 2"}}},
      {R"({"name":"  Terrasse  ","sort_order":3,"floor_level":null})",
       200,
       {{"name", "Terrasse"}, {"floor_level", 2}, {"floor_label", "Etage 2"}}},
      {R"({"floor_level":-1,"floor_label":"   "})",
       200,
       {{"name", "Terrasse"}, {"floor_level", -1}, {"floor_label", ""}}},
      {R"({"name":"\u00a0Cave\u3000","floor_label":" Sous-sol "})",
       200,
       {{"name", "Cave"}, {"floor_level", -1}, {"floor_label", "Sous-sol"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto r = update(id, c.body);
    EXPECT_EQ(r.status, c.status) << r.body;
    if (c.status == 400) {
      EXPECT_EQ(r.body, R"({"error":"le nom de la zone est requis"})");
    }
    const auto stored = client.get("/api/zones", as("serveur")).json()[0];
    for (const auto& [key, value] : c.expected.items()) EXPECT_EQ(stored[key], value) << key;
    EXPECT_EQ(stored["sort_order"], 0);
  }
  // Even a change with no fields looks the zone up first, so it gives 404 and not 200.
  const auto unknown = update("inconnue", "{}");
  EXPECT_EQ(unknown.status, 404u);
  EXPECT_EQ(unknown.body, R"({"error":"zone introuvable"})");
  EXPECT_EQ(update("inconnue", R"({"name":"X"})").status, 404u);
  EXPECT_EQ(count("table_zones"), 1);
}

TEST_F(TablesZones, AZoneWithTablesStays) {
  const auto salle = created({{"name", "Salle"}});
  const auto terrace = created({{"name", "Terrasse"}});
  const auto table = test::add_table(state(), salle, "1");
  const auto refused = remove(salle);
  EXPECT_EQ(refused.status, 400u);
  EXPECT_EQ(refused.body, R"({"error":"impossible de supprimer une zone qui contient encore des tables"})");
  EXPECT_EQ(names(), (std::vector<std::string>{"Salle", "Terrasse"}));

  // Moves the only table to the terrace, which leaves the first zone empty and free to be deleted.
  test::run_sql(state(), "UPDATE restaurant_tables SET zone_id = ?", terrace);
  EXPECT_EQ(remove(salle).body, R"({"ok":true})");
  // Deleting an unknown id succeeds, whereas changing one gives 404.
  EXPECT_EQ(remove("inconnue").body, R"({"ok":true})");
  EXPECT_EQ(names(), std::vector<std::string>{"Terrasse"});
}

}  // namespace
}  // namespace zel
