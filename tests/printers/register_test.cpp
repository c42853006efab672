#include <gtest/gtest.h>

#include "printers/fixture.hpp"

namespace zel::test {
namespace {

using nlohmann::json;

class PrinterRegister : public Printers {
 protected:
  void grant(const std::string& user_id, bool allowed) {
    sql("INSERT INTO permissions_overrides (id, user_id, permission_key, allowed) VALUES (?, ?, 'printers.manage', ?)",
        new_id(), user_id, allowed);
  }
  std::string marked() { return sql_text("SELECT COALESCE(group_concat(id), '') FROM printers WHERE is_default = 1"); }
};

TEST_F(PrinterRegister, CreateAppliesTheDefaultsAndTrimsTheName) {
  const auto reply = send("POST", "/api/printers", {{"name", "  Cuisine  "}, {"type", "cuisine"}}, admin.headers);
  ASSERT_EQ(reply.status, 200u) << reply.body;
  auto printer = reply.json();
  const auto id = printer.at("id").get<std::string>();
  for (const auto* key : {"id", "created_at", "updated_at"}) printer.erase(key);
  EXPECT_EQ(printer.dump(), R"({"assigned_module":null,"connection_type":"system","ip_address":null,"is_default":0,)"
                            R"("name":"Cuisine","paper_size":"80mm","path":null,"port":null,"status":"inconnu",)"
                            R"("type":"cuisine"})");
  EXPECT_EQ(sql_text("SELECT detail || '|' || module FROM activity_log WHERE action = 'printer.created'"),
            "  Cuisine  |printer");
  EXPECT_EQ(take_events().at(0).to_text(),
            R"({"event":"printer.status.updated","table_id":null,"data":{"printer_id":")" + id + R"("}})");
  EXPECT_EQ(send("POST", "/api/printers", {{"name", "Grand"}, {"type", "bar"}, {"port", 70000}}, admin.headers)
                .json()
                .at("port"),
            70000);
}

TEST_F(PrinterRegister, CreateRefusalsStoreNothing) {
  struct Case {
    json body;
    unsigned status;
    std::string reply;
  };
  const std::vector<Case> cases = {
      {{{"name", "   "}, {"type", "bar"}}, 400, R"({"error":"le nom est requis"})"},
      {{{"name", "Salle"}, {"type", "salle"}}, 500, ""},
      {{{"name", "Salle"}, {"type", "bar"}, {"path", std::string(501, 'p')}},
       400,
       R"x({"error":"texte trop long : path (500 caracteres au plus)"})x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.dump());
    const auto reply = send("POST", "/api/printers", c.body, admin.headers);
    EXPECT_EQ(reply.status, c.status);
    if (!c.reply.empty()) {
      EXPECT_EQ(reply.body, c.reply);
    }
  }
  EXPECT_EQ(count("printers"), 0);
  EXPECT_EQ(count("activity_log"), 0);
  EXPECT_TRUE(take_events().empty());
}

TEST_F(PrinterRegister, ListSortsByTypeThenNameInByteOrder) {
  printer({.name = "Zinc", .type = "rapport"});
  printer({.name = "bar du fond", .type = "bar"});
  printer({.name = "Bar", .type = "bar"});
  printer({.name = "Caisse", .type = "caisse"});
  const auto livreur = staff_member("livreur");
  const auto reply = client.get("/api/printers", livreur.headers);
  ASSERT_EQ(reply.status, 200u);
  std::vector<std::string> names;
  for (const auto& row : reply.json()) names.push_back(row.at("name").get<std::string>());
  EXPECT_EQ(names, (std::vector<std::string>{"Bar", "bar du fond", "Caisse", "Zinc"}));
  EXPECT_EQ(client.get("/api/printers").status, 401u);
}

TEST_F(PrinterRegister, TheGuardLetsManagersThroughAndOthersByOverride) {
  auto held_back_gerant = staff_member("gerant");
  grant(held_back_gerant.id, false);
  auto granted_serveur = staff_member("serveur");
  grant(granted_serveur.id, true);
  auto refused_chef = staff_member("chef_cuisine");
  grant(refused_chef.id, false);
  auto intern = staff_member("serveur");
  unchecked_sql("UPDATE users SET role = 'stagiaire' WHERE id = ?", intern.id);
  struct Case {
    std::string name;
    HeaderList headers;
    unsigned status;
  };
  const std::vector<Case> cases = {
      {"admin", admin.headers, 200},
      {"gerant refused by override", held_back_gerant.headers, 200},
      {"serveur granted", granted_serveur.headers, 200},
      {"serveur without override", serveur.headers, 403},
      {"chef refused", refused_chef.headers, 403},
      {"unknown role", bearer(token_for(server.state(), intern.id)), 400},
      {"no token", {}, 401},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(send("POST", "/api/printers", {{"name", c.name}, {"type", "bar"}}, c.headers).status, c.status);
  }
  EXPECT_EQ(count("printers"), 3);
}

TEST_F(PrinterRegister, UpdateIsAllOrNothingAndMovesTheDefaultMark) {
  const auto a = printer({.name = "A", .is_default = 1});
  const auto b = printer({.name = "B"});
  struct Case {
    std::string name;
    std::string id;
    json body;
    unsigned status;
    std::string b_row;   // name|type|path|port of B after the request
    std::string marked;  // the id of the one default printer
  };
  const std::vector<Case> cases = {
      {"empty body", b, json::object(), 200, "B|caisse|NULL|NULL", a},
      {"new name and bad type", b, {{"name", "Neuve"}, {"type", "salle"}}, 500, "B|caisse|NULL|NULL", a},
      {"path and port", b, {{"path", "USB1"}, {"port", 9101}}, 200, "B|caisse|USB1|9101", a},
      {"null changes nothing", b, {{"path", nullptr}, {"is_default", nullptr}}, 200, "B|caisse|USB1|9101", a},
      {"empty name", b, {{"name", ""}}, 200, "|caisse|USB1|9101", a},
      {"mark B", b, {{"is_default", true}}, 200, "|caisse|USB1|9101", b},
      {"unknown id", "absent", {{"is_default", true}}, 404, "|caisse|USB1|9101", b},
      {"unmark B", b, {{"is_default", false}}, 200, "|caisse|USB1|9101", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reply = send("PATCH", "/api/printers/" + c.id, c.body, admin.headers);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    EXPECT_EQ(column(b, "name || '|' || type || '|' || COALESCE(path, 'NULL') || '|' || COALESCE(port, 'NULL')"),
              c.b_row);
    EXPECT_EQ(marked(), c.marked);
    EXPECT_EQ(event_names(),
              c.status == 200 ? std::vector<std::string>{"printer.status.updated"} : std::vector<std::string>{});
  }
  EXPECT_EQ(column(a, "updated_at"), "t0");
  EXPECT_EQ(count("activity_log"), 0);
}

TEST_F(PrinterRegister, SimultaneousDefaultMarksLeaveOne) {
  std::vector<std::string> ids;
  for (int i = 0; i < 6; ++i) ids.push_back(printer({.name = "P" + std::to_string(i)}));
  const auto replies = at_once(server.port(), 6, [&](HttpClient& own, int i) {
    return own.send_json("PATCH", "/api/printers/" + ids[static_cast<std::size_t>(i)], json{{"is_default", true}},
                         admin.headers);
  });
  for (const auto& reply : replies) EXPECT_EQ(reply.status, 200u);
  EXPECT_EQ(count("printers WHERE is_default = 1"), 1);
}

TEST_F(PrinterRegister, DeleteKeepsTheJobsWithoutPrinter) {
  const auto id = printer({});
  sql("INSERT INTO print_jobs (id, printer_id, document_type, status, created_at) VALUES ('j', ?, 'recu', 'succes', "
      "'t0')",
      id);
  EXPECT_EQ(client.request("DELETE", "/api/printers/" + id, "", admin.headers).body, R"({"ok":true})");
  EXPECT_EQ(client.request("DELETE", "/api/printers/absent", "", admin.headers).body, R"({"ok":true})");
  EXPECT_EQ(client.request("DELETE", "/api/printers/absent", "", serveur.headers).status, 403u);
  EXPECT_EQ(count("printers"), 0);
  EXPECT_EQ(sql_text("SELECT COALESCE(printer_id, 'NULL') FROM print_jobs"), "NULL");
}

}  // namespace
}  // namespace zel::test
