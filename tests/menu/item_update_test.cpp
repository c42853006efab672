/*
 * Exercises the PATCH route of a dish: which fields a request changes, in what order the
 * statements run, what is logged and what is announced. Each test starts from one seeded dish,
 * sends a body through the fixture's helper, then reads the row, the activity log and the events.
 * Triggers on the table record the statements themselves, which the final row could not show. The
 * refusal tests depend on the statement order, because fields written before the refused one must
 * be undone.
 */
#include <gtest/gtest.h>

#include "support/menu_fixture.hpp"

namespace zel {
namespace {

using nlohmann::json;

// The order is part of the test: it is the sequence in which the UPDATE statements are expected to
// run. The same list creates the triggers, so a column missing here is never traced.
constexpr const char* kColumns[] = {
    "name",           "description", "ingredients",   "price",     "status",         "prep_time_minutes", "photo_path",
    "thumbnail_path", "video_path",  "print_station", "allergens", "nutrition_info", "quantity_available"};

class MenuItemUpdate : public test::MenuFixture {
 protected:
  void SetUp() override {
    // prep_time_minutes and print_station are left out on purpose of the insert, so the 15 and
    // 'cuisine' expected below are the schema's defaults.
    sql("INSERT INTO menu_categories (id, name) VALUES ('c', 'Plats');"
        "INSERT INTO menu_items (id, category_id, name, description, price, quantity_available, status, created_at) "
        "VALUES ('m', 'c', 'Pizza', 'Four', 12000, 4, 'disponible', '2026-03-01T08:00:00+00:00')");
  }
  test::HttpResponse update(const std::string& body, const std::string& id = "m") {
    return send("PATCH", "/api/menu/items/" + id, body);
  }
  // The name is pasted into the query, so it can also be an expression such as "name || price". It
  // must come from the test's own literals.
  std::string column(const std::string& name) { return sql_text("SELECT " + name + " FROM menu_items WHERE id = 'm'"); }
  // Returns each logged action, not just price changes. The join drops a row whose user does not
  // exist, and COALESCE is needed because a NULL device would turn the whole line into NULL.
  std::vector<std::string> price_rows() {
    return rows(
        "SELECT a.action || '|' || a.module || '|' || a.detail || '|' || u.role || '|' || "
        "COALESCE(a.device, 'NULL') FROM activity_log a JOIN users u ON u.id = a.user_id");
  }
  // Records, in order, the column each UPDATE statement on menu_items sets.
  void trace_updates() {
    // The growing seq keeps the firing order, which traced() sorts by.
    sql("CREATE TABLE update_trace (seq INTEGER PRIMARY KEY AUTOINCREMENT, col TEXT NOT NULL)");
    for (const char* c : kColumns) {
      // UPDATE OF fires when the column is named in the SET list, even if the value stays the
      // same. The trace therefore shows statements, not changes.
      sql(std::string("CREATE TRIGGER trace_") + c + " AFTER UPDATE OF " + c +
          " ON menu_items BEGIN INSERT INTO update_trace (col) VALUES ('" + c + "'); END");
    }
  }
  std::vector<std::string> traced() { return rows("SELECT col FROM update_trace ORDER BY seq"); }
};

TEST_F(MenuItemUpdate, StatusAloneChangesOnlyTheStatus) {
  const auto r = update(R"({"status":"indisponible"})");
  ASSERT_EQ(r.status, 200u) << r.body;
  // Compared as text to fix the order of the members and the number format: the price was inserted
  // as 12000 and comes back as 12000.0.
  EXPECT_EQ(r.body, R"({"id":"m","category_id":"c","name":"Pizza","description":"Four","price":12000.0,)"
                    R"("photo_path":null,"video_path":null,"ingredients":null,"prep_time_minutes":15,)"
                    R"("quantity_available":4,"vat_rate":0.0,"status":"indisponible","sort_order":0,)"
                    R"("created_at":"2026-03-01T08:00:00+00:00","print_station":"cuisine","thumbnail_path":null,)"
                    R"("allergens":null,"nutrition_info":null})");
  EXPECT_EQ(events(), std::vector<std::string>{R"({"event":"menu.updated","table_id":null,)"
                                               R"("data":{"menu_item_id":"m","status":"indisponible"}})"});
  EXPECT_TRUE(price_rows().empty());
}

TEST_F(MenuItemUpdate, FieldStatementsRunInTheirFixedOrder) {
  trace_updates();
  // The members are sent in exactly the reverse of kColumns, so a trace that matches kColumns
  // cannot come from following the order of the request.
  const auto r = update(R"({"quantity_available":null,"nutrition_info":"n","allergens":"a","print_station":"bar",)"
                        R"("video_path":"v","thumbnail_path":"t","photo_path":"p","prep_time_minutes":5,)"
                        R"("status":"cache","price":12000,"ingredients":"i","description":"d","name":"N"})");
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(traced(), std::vector<std::string>(std::begin(kColumns), std::end(kColumns)));
  EXPECT_EQ(r.json()["quantity_available"], nullptr);
  EXPECT_EQ(r.json()["print_station"], "bar");

  // The triggers stay in place; only the rows of the first update go, so that anything traced from
  // here belongs to the empty one.
  sql("DELETE FROM update_trace");
  EXPECT_EQ(update("{}").status, 200u);
  EXPECT_TRUE(traced().empty());
}

// A null and a missing member both leave a field alone, except for quantity_available, where null
// clears the stored number and only a missing member keeps it.
TEST_F(MenuItemUpdate, AbsentAndNullLeaveAFieldExceptTheQuantity) {
  struct Case {
    const char* body;
    const char* column;
    const char* stored;
  };
  // The last two cases join columns into one text. 'c', 0.0, 0 and the date give
  // "c0.002026-03-01...", which shows that category, VAT rate, position and creation date ignore
  // the request. Such members are skipped without an error. An empty description is stored as
  // empty text, unlike null, which keeps 'Four'.
  const std::vector<Case> cases = {
      {R"({})", "quantity_available", "4"},
      {R"({"quantity_available":9})", "quantity_available", "9"},
      {R"({"quantity_available":0})", "quantity_available", "0"},
      {R"({"quantity_available":null})", "quantity_available", "NULL"},
      {R"({"quantity_available":1000000})", "quantity_available", "1000000"},
      {R"({"description":null})", "description", "Four"},
      {R"({"description":""})", "description", ""},
      {R"({"name":null,"price":null,"status":null,"prep_time_minutes":null})",
       "name || price || status || prep_time_minutes", "Pizza12000.0disponible15"},
      {R"({"category_id":"x","vat_rate":20,"sort_order":3,"created_at":"y","id":"z"})",
       "category_id || vat_rate || sort_order || created_at", "c0.002026-03-01T08:00:00+00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // Gives each case the same starting values, since the one before may have cleared or replaced
    // them.
    sql("UPDATE menu_items SET quantity_available = 4, description = 'Four'");
    const auto r = update(c.body);
    EXPECT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(column(c.column), c.stored);
  }
  EXPECT_EQ(sql_text("SELECT COUNT(*) FROM menu_items"), "1");
}

// Stock of 10 does not lift the 'en_rupture' status, and setting the status afterwards leaves the
// 10 in place.
TEST_F(MenuItemUpdate, QuantityAndStatusStayIndependent) {
  sql("UPDATE menu_items SET status = 'en_rupture', quantity_available = 0");
  EXPECT_EQ(update(R"({"quantity_available":10})").json()["status"], "en_rupture");
  EXPECT_EQ(update(R"({"status":"disponible"})").json()["quantity_available"], 10);
}

TEST_F(MenuItemUpdate, APriceChangeIsRecordedWithThePriceItReplaces) {
  struct Case {
    double stored;
    // Kept as JSON so that 12000 is sent as an integer and 12500.5 as a decimal.
    json requested;
    const char* detail;  // nullptr: no row
  };
  // A difference of exactly 2^-52 is not logged, twice that is. In the text, whole prices lose
  // their ".0", no exponent is used (5e-7 reads 0.0000005), and decimals keep the digits needed to
  // tell them apart, as in 0.30000000000000004.
  const std::vector<Case> cases = {
      {12000, 12500.5, "Pizza : 12000 -> 12500.5"},
      {12000, 12000, nullptr},
      {1, 1.0000000000000002, nullptr},  // 2^-52 apart: not a change
      {1, 1.0000000000000004, "Pizza : 1 -> 1.0000000000000004"},
      {0.1, 0.30000000000000004, "Pizza : 0.1 -> 0.30000000000000004"},
      {1e21, 5e-7, "Pizza : 1000000000000000000000 -> 0.0000005"},
      {-5, 0, "Pizza : -5 -> 0"},
      {3, -2.25, "Pizza : 3 -> -2.25"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.requested.dump());
    // Empties the log so that it can hold at most the row of this case. The stored price is then
    // set by SQL, not through the route.
    sql("DELETE FROM activity_log");
    // The JSON dump writes a double with enough digits to read back as the same value, which the
    // near-equal cases depend on.
    sql("UPDATE menu_items SET price = " + json(c.stored).dump());
    const auto r = update(json{{"price", c.requested}}.dump());
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(r.json()["price"], c.requested.get<double>());
    const auto expected =
        c.detail ? std::vector<std::string>{std::string("menu.price_changed|menu|") + c.detail + "|admin|NULL"}
                 : std::vector<std::string>{};
    EXPECT_EQ(price_rows(), expected);
  }
}

// The log depends on comparing the two prices, not on whether a statement ran: here the trigger
// fires and the log stays empty.
TEST_F(MenuItemUpdate, APriceStatementRunsEvenWhenThePriceIsTheSame) {
  trace_updates();
  EXPECT_EQ(update(R"({"price":12000})").status, 200u);
  EXPECT_EQ(traced(), std::vector<std::string>{"price"});
  EXPECT_TRUE(price_rows().empty());
}

// Name and price are written before status, so in the first two cases their statements have
// already run when the CHECK fails. Finding the old values afterwards shows that they were rolled
// back along with it.
TEST_F(MenuItemUpdate, ARefusedFieldChangesNothing) {
  struct Case {
    const char* body;
    const char* error;
  };
  const std::vector<Case> cases = {
      {R"({"name":"Calzone","price":9000,"status":"epuise"})", "CHECK constraint failed: status"},
      {R"({"name":"Calzone","price":9000,"print_station":"terrasse","allergens":"x"})",
       "CHECK constraint failed: print_station"},
      // The first refused statement ends the update: status comes before print_station.
      {R"({"print_station":"terrasse","status":"epuise"})", "CHECK constraint failed: status"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto r = update(c.body);
    EXPECT_EQ(r.status, 500u);
    EXPECT_NE(r.json()["error"].get<std::string>().find(c.error), std::string::npos) << r.body;
  }
  EXPECT_EQ(column("name || price || status || print_station || COALESCE(allergens, 'NULL')"),
            "Pizza12000.0disponiblecuisineNULL");
  EXPECT_TRUE(price_rows().empty());
  EXPECT_TRUE(events().empty());
  // The menu as served must show the old name too, not just the table.
  EXPECT_EQ(client.get("/api/menu").json()[0]["items"][0]["name"], "Pizza");
}

TEST_F(MenuItemUpdate, AnUnknownDishIsNotFoundAndRecordsNothing) {
  const auto r = update(R"({"price":1,"name":"x"})", "ghost");
  EXPECT_EQ(r.status, 404u);
  EXPECT_EQ(r.body, R"({"error":"plat introuvable"})");
  EXPECT_TRUE(price_rows().empty());
  // Counts the log directly, because the join in price_rows() would hide a row without a matching
  // user.
  EXPECT_EQ(sql_text("SELECT COUNT(*) FROM activity_log"), "0");
  EXPECT_TRUE(events().empty());
}

TEST_F(MenuItemUpdate, AnEmptyUpdateStillAnnouncesTheCurrentStatus) {
  // A value other than the seeded one, so the event can only have taken it from the stored row:
  // the request names no status and runs no field statement.
  sql("UPDATE menu_items SET status = 'bientot_disponible'");
  const auto r = update("{}");
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.json()["status"], "bientot_disponible");
  EXPECT_EQ(events(), std::vector<std::string>{R"({"event":"menu.updated","table_id":null,)"
                                               R"("data":{"menu_item_id":"m","status":"bientot_disponible"}})"});
}

}  // namespace
}  // namespace zel
