/*
 * Drives the inventory session endpoints over HTTP and checks the replies together with the rows
 * left in the database. A test creates stock items, opens a session, which copies their levels
 * into lines, and then lists, reads, counts, cancels or validates it. Items must exist before the
 * session opens to get a line, and a line's id must be looked up before it can be counted by a
 * direct request. The fixture's client, clock, database and accounts are shared by the steps of a
 * test. Several replies are compared as exact text, which also fixes key order, explicit nulls and
 * number format.
 */
#include <gtest/gtest.h>

#include "inventory/fixture.hpp"

namespace zel::test {
namespace {

using nlohmann::json;

class InventorySessions : public InventoryRoom {};

TEST_F(InventorySessions, OpeningSnapshotsEveryItemWhateverItsModeOrLevel) {
  const auto flour = item({.name = "Farine", .quantity = 12.5, .mode = "ingredient"});
  const auto cola = item({.name = "Cola", .quantity = -2, .mode = "simple"});
  const auto empty = item({.name = "Vide", .quantity = 0});
  const auto r = send("POST", "/api/inventories", json::object(), admin.headers);
  // Stops the test on failure, since the id read from this reply is needed by the checks that
  // follow.
  ASSERT_EQ(r.status, 200u) << r.body;
  const auto session = r.json();
  const std::string id = session["id"];
  // The request body was an empty object, so "manuel" and "en_cours" are defaults. Fields without
  // a value must appear as null instead of being left out.
  EXPECT_EQ(r.body,
            R"({"id":")" + id +
                R"(","inventory_date":"2026-03-14T10:00:00+00:00","session_type":"manuel","status":"en_cours",)"
                R"("notes":null,"created_by_user_id":")" +
                admin.id +
                R"(","validated_by_user_id":null,"validated_at":null,"created_at":"2026-03-14T10:00:00+00:00"})");
  // Negative and zero levels get a line like any other, and whole quantities read back as reals:
  // -2 becomes "-2.0" and 0 becomes "0.0".
  for (const auto& [stock_id, theoretical] :
       std::vector<std::pair<std::string, std::string>>{{flour, "12.5"}, {cola, "-2.0"}, {empty, "0.0"}}) {
    SCOPED_TRACE(stock_id);
    // In SQLite, joining text with NULL gives NULL for the whole expression, so COALESCE turns the
    // uncounted quantity into a visible word.
    EXPECT_EQ(sql_text("SELECT theoretical_quantity || ' ' || COALESCE(counted_quantity, 'NULL') || ' ' || adjusted "
                       "FROM inventory_items WHERE session_id = ? AND stock_item_id = ?",
                       id, stock_id),
              theoretical + " NULL 0");
  }

  // Later movements, new and deleted items: the snapshot keeps its levels, gains no line,
  // loses the deleted one.
  ASSERT_EQ(send("POST", "/api/stock/items/" + flour + "/movements", {{"movement_type", "entree"}, {"quantity", 3}},
                 gerant.headers)
                .status,
            200u);
  item({.name = "Nouveau"});
  sql("DELETE FROM stock_items WHERE id = ?", cola);
  // The snapshot held 12.5, -2 and 0. Dropping the -2 line leaves two lines summing to 12.5; had
  // the snapshot followed the later entry of 3, the sum would be 15.5.
  EXPECT_EQ(sql_text("SELECT COUNT(*) || ' ' || SUM(theoretical_quantity) FROM inventory_items"), "2 12.5");
  EXPECT_EQ(count("activity_log"), 1);  // the movement's alone
}

TEST_F(InventorySessions, TypeNotesListAndRefusedTypes) {
  // With no stock item left, a session still opens and simply has no lines.
  sql("DELETE FROM stock_items");
  const auto first = open_session({{"session_type", "hebdomadaire"}, {"notes", "fin de semaine"}});
  // Dates the second session after the first, as the list below is expected newest first.
  tick();
  const auto second = open_session({{"notes", nullptr}});
  EXPECT_EQ(count("inventory_items"), 0);

  // An unknown type is refused by the table's CHECK constraint, so it surfaces as a 500 carrying
  // the database's message and not as a validation error.
  auto r = send("POST", "/api/inventories", {{"session_type", "annuel"}}, gerant.headers);
  EXPECT_EQ(r.status, 500u);
  EXPECT_NE(r.body.find("CHECK constraint failed"), std::string::npos) << r.body;
  // An explicit null is accepted for the notes above but refused for the type.
  EXPECT_EQ(send_text("POST", "/api/inventories", R"({"session_type":null})").status, 422u);
  r = send("POST", "/api/inventories", {{"notes", std::string(1001, 'n')}}, gerant.headers);
  // The text itself contains a parenthesis followed by a quote, which would end a plain raw
  // string, hence the j delimiter.
  EXPECT_EQ(r.body, R"j({"error":"texte trop long : notes (1000 caracteres au plus)"})j");
  // The three refusals stored nothing: the two sessions opened above are still alone.
  EXPECT_EQ(count("inventory_sessions"), 2);

  r = get("/api/inventories", gerant.headers);
  ASSERT_EQ(r.status, 200u);
  const auto list = r.json();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], second);
  EXPECT_EQ(list[0]["session_type"], "manuel");
  EXPECT_EQ(list[0]["notes"], nullptr);
  EXPECT_EQ(list[1]["id"], first);
  EXPECT_EQ(list[1]["session_type"], "hebdomadaire");
  EXPECT_EQ(list[1]["notes"], "fin de semaine");
}

TEST_F(InventorySessions, TheDetailSortsLinesByNameBytewiseAndKeysAtEveryLevel) {
  const auto apple = item({.name = "abricot", .quantity = 1, .unit = "kg"});
  const auto zest = item({.name = "Zeste", .quantity = 2, .unit = "g"});
  // The name starts with the UTF-8 bytes C3 89. In bytewise order Z (5A) comes before a (61), and
  // both come before C3, so this item sorts last although a French reader would expect it between
  // the other two.
  item({.name = "\xc3\x89pice", .quantity = 3});
  const auto id = open_session();
  const auto r = get("/api/inventories/" + id, gerant.headers);
  ASSERT_EQ(r.status, 200u);
  // Searching backwards from position 0 can match only at the start, so this is a "starts with"
  // test.
  EXPECT_EQ(
      r.body.rfind(R"({"items":[{"adjusted":0,"counted_quantity":null,"estimated_value_difference":null,"id":")", 0),
      0u)
      << r.body;
  // Keys are alphabetical here, unlike the replies to opening and counting, which begin with the
  // id.
  EXPECT_NE(r.body.find(R"(","item_name":"Zeste","item_unit":"g","reason":null,"session_id":")" + id +
                        R"(","stock_item_id":")" + zest + R"(","theoretical_quantity":2.0})"),
            std::string::npos)
      << r.body;
  EXPECT_NE(r.body.find(R"(],"session":{"created_at":"2026-03-14T10:00:00+00:00","created_by_user_id":")"),
            std::string::npos);
  std::vector<std::string> names;
  const auto detail = r.json();
  for (const auto& line : detail["items"]) names.push_back(line["item_name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"Zeste", "abricot", "\xc3\x89pice"}));
  EXPECT_EQ(detail["items"][1]["stock_item_id"], apple);

  // The lines go with their items, but the session can still be read and its list is an empty
  // array, not null.
  sql("DELETE FROM stock_items");
  EXPECT_EQ(get("/api/inventories/" + id, gerant.headers).json()["items"], json::array());
  const auto missing = get("/api/inventories/nowhere", gerant.headers);
  EXPECT_EQ(missing.status, 404u);
  EXPECT_EQ(missing.body, R"({"error":"inventaire introuvable"})");
}

TEST_F(InventorySessions, ACountStoresItsValueAndReasonOnTheLineOfThatSessionOnly) {
  const auto flour = item({.name = "Farine", .quantity = 4});
  const auto id = open_session();
  // A second session over the same item gives a line that must stay untouched, and an id to pair
  // wrongly with the first session's line.
  const auto other = open_session();
  const auto line = line_of(id, flour);

  // A count below zero is accepted. Counting alone leaves adjusted at 0 and the value difference
  // null; validation fills them in.
  auto r = count_line(id, line, {{"counted_quantity", -2.5}, {"reason", "casse"}}, gerant.headers);
  ASSERT_EQ(r.status, 200u);
  EXPECT_EQ(r.body, R"({"id":")" + line + R"(","session_id":")" + id + R"(","stock_item_id":")" + flour +
                        R"(","theoretical_quantity":4.0,"counted_quantity":-2.5,"reason":"casse","adjusted":0,)"
                        R"("estimated_value_difference":null})");
  // Leaving the reason out erases "casse": each count replaces both the quantity and the reason.
  r = count_line(id, line, {{"counted_quantity", 3}}, gerant.headers);
  EXPECT_EQ(r.json()["reason"], nullptr);
  EXPECT_EQ(r.json()["counted_quantity"], 3.0);

  struct Case {
    std::string name;
    std::string session;
    std::string line;
    std::string reply;
  };
  // A line is found only through its own session, and an unknown session is reported as such even
  // when the line exists elsewhere.
  const std::vector<Case> cases = {
      {"line of another session", other, line, R"({"error":"ligne d'inventaire introuvable"})"},
      {"unknown line", id, "nowhere", R"({"error":"ligne d'inventaire introuvable"})"},
      {"unknown session", "nowhere", line, R"({"error":"inventaire introuvable"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    r = count_line(c.session, c.line, {{"counted_quantity", 9}, {"reason", "x"}}, gerant.headers);
    EXPECT_EQ(r.status, 404u);
    EXPECT_EQ(r.body, c.reply);
  }
  // Two billion is outside the accepted range. The refusals from here on must leave the earlier
  // count of 3 in place.
  r = count_line(id, line, {{"counted_quantity", 2e9}}, gerant.headers);
  EXPECT_EQ(r.body, kQuantityRefused);
  r = count_line(id, line, {{"counted_quantity", 1}, {"reason", std::string(1001, 'r')}}, gerant.headers);
  EXPECT_EQ(r.body, R"j({"error":"texte trop long : reason (1000 caracteres au plus)"})j");
  // A number written as a string is refused, not converted.
  EXPECT_EQ(send_text("PATCH", "/api/inventories/" + id + "/items/" + line, R"({"counted_quantity":"3"})").status,
            422u);
  // One entry per session: the first keeps its last accepted count with the reason cleared, the
  // second was never counted.
  EXPECT_EQ(sql_text("SELECT group_concat(COALESCE(counted_quantity, 'NULL') || '/' || COALESCE(reason, 'NULL')) FROM "
                     "inventory_items"),
            "3.0/NULL,NULL/NULL");
  // A count never touches the stock.
  EXPECT_EQ(level(flour), 4);
  EXPECT_EQ(count("stock_movements"), 0);
}

TEST_F(InventorySessions, CancellingKeepsTheLinesAndACancelledSessionCanStillBeCounted) {
  const auto flour = item({.name = "Farine", .quantity = 4});
  const auto id = open_session();
  counted(id, flour, 3);
  // Cancelling twice gives the same success, so a repeated request does no harm.
  for (int i = 0; i < 2; ++i) {
    const auto r = client.request("POST", "/api/inventories/" + id + "/cancel", "", gerant.headers);
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.body, R"({"ok":true})");
  }
  EXPECT_EQ(sql_text("SELECT status FROM inventory_sessions"), "annule");
  // The new count replaces the 3 entered before the cancellation.
  counted(id, flour, 5);
  EXPECT_EQ(get("/api/inventories/" + id, gerant.headers).json()["items"][0]["counted_quantity"], 5.0);
  EXPECT_EQ(client.request("POST", "/api/inventories/nowhere/cancel", "", gerant.headers).status, 404u);
  // Counting and cancelling are not logged while the session has not been validated; the next test
  // covers the logged case.
  EXPECT_EQ(count("activity_log"), 0);
}

TEST_F(InventorySessions, OnlyAnAdminChangesAValidatedSessionAndItIsLogged) {
  const auto flour = item({.name = "Farine", .quantity = 10, .purchase_price = 2});
  const auto id = open_session();
  counted(id, flour, 8);
  ASSERT_EQ(validate(id, gerant.headers).status, 200u);
  const auto line = line_of(id, flour);
  // Taken after the validation, which writes a log row of its own, so the later comparisons see
  // just what the refused requests add.
  const auto before = sql_text("SELECT COUNT(*) FROM activity_log");

  // The gerant may use these operations, so the refusal is a 400 about the session's state and not
  // a 403 about the role.
  auto r = count_line(id, line, {{"counted_quantity", 1}, {"reason", "x"}}, gerant.headers);
  EXPECT_EQ(r.status, 400u);
  EXPECT_EQ(r.body, R"({"error":"un inventaire valide ne peut plus etre modifie"})");
  r = client.request("POST", "/api/inventories/" + id + "/cancel", "", gerant.headers);
  EXPECT_EQ(r.status, 400u);
  EXPECT_EQ(r.body, R"({"error":"un inventaire valide ne peut pas etre annule"})");
  EXPECT_EQ(sql_text("SELECT COUNT(*) FROM activity_log"), before);
  EXPECT_EQ(sql_text("SELECT counted_quantity FROM inventory_items"), "8.0");

  // A refused admin count (another session's line) leaves no activity row either.
  EXPECT_EQ(count_line(id, "nowhere", {{"counted_quantity", 1}}, admin.headers).status, 404u);
  EXPECT_EQ(sql_text("SELECT COUNT(*) FROM activity_log"), before);

  // An admin's recount changes the stored count and nothing else. The value difference stays at (8
  // - 10) x 2 = -4 from the validation, where 7 would give -6, and the stock stays at 8.
  r = count_line(id, line, {{"counted_quantity", 7}, {"reason", "recompte"}}, admin.headers);
  ASSERT_EQ(r.status, 200u);
  EXPECT_EQ(r.json()["counted_quantity"], 7.0);
  EXPECT_EQ(r.json()["adjusted"], 1);
  EXPECT_EQ(r.json()["estimated_value_difference"], -4.0);
  EXPECT_EQ(level(flour), 8);
  r = client.request("POST", "/api/inventories/" + id + "/cancel", "", admin.headers);
  ASSERT_EQ(r.status, 200u);
  // Cancelling keeps who validated the session and when: the gerant's id remains although the
  // admin cancelled.
  EXPECT_EQ(sql_text("SELECT status || ' ' || validated_by_user_id || ' ' || (validated_at IS NOT NULL) FROM "
                     "inventory_sessions"),
            "annule " + gerant.id + " 1");
  // The single movement is the validation's; the cancellation does not undo it.
  EXPECT_EQ(count("stock_movements"), 1);
  // Rows are sorted by insertion before they are joined, so the recount comes ahead of the
  // cancellation.
  EXPECT_EQ(sql_text("SELECT group_concat(action || ' ' || module || ' ' || detail || ' ' || user_id, '|') FROM "
                     "(SELECT * FROM activity_log WHERE action LIKE '%after_validation' ORDER BY rowid)"),
            "inventory.modified_after_validation inventory_session " + id + " " + admin.id +
                "|inventory.cancelled_after_validation inventory_session " + id + " " + admin.id);
}

TEST_F(InventorySessions, EveryOperationIsForManagersAndReadsTheBodyFirst) {
  const auto flour = item({.name = "Farine", .quantity = 1});
  const auto id = open_session();
  const auto line = line_of(id, flour);
  // A real account with a valid token but a role that is not allowed, to tell 403 from 401.
  const auto chef = staff_member("chef_service");
  struct Case {
    std::string method;
    std::string target;
    std::string body;
  };
  // The bodies are well formed on purpose: a malformed one would be answered with 422 before the
  // account is looked at.
  const std::vector<Case> cases = {
      {"GET", "/api/inventories", ""},
      {"POST", "/api/inventories", "{}"},
      {"GET", "/api/inventories/" + id, ""},
      {"PATCH", "/api/inventories/" + id + "/items/" + line, R"({"counted_quantity":1})"},
      {"POST", "/api/inventories/" + id + "/cancel", ""},
      {"POST", "/api/inventories/" + id + "/validate", ""},
      {"GET", "/api/reports/inventory", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.target);
    for (const auto& [headers, status] : std::vector<std::pair<HeaderList, unsigned>>{{{}, 401}, {chef.headers, 403}}) {
      const auto r = c.body.empty() ? client.request(c.method, c.target, "", headers)
                                    : client.send_json(c.method, c.target, c.body, headers);
      EXPECT_EQ(r.status, status) << r.body;
    }
  }
  // The required count is missing and the role is not allowed, yet the reply is 422 and not 403,
  // because the body is read before the role is checked.
  EXPECT_EQ(send_text("PATCH", "/api/inventories/" + id + "/items/" + line, R"({"reason":"x"})", chef.headers).status,
            422u);
  // None of the refused calls opened, cancelled, validated or counted anything.
  EXPECT_EQ(count("inventory_sessions"), 1);
  EXPECT_EQ(sql_text("SELECT status FROM inventory_sessions"), "en_cours");
  EXPECT_EQ(sql_text("SELECT COALESCE(counted_quantity, 'NULL') FROM inventory_items"), "NULL");
}

}  // namespace
}  // namespace zel::test
