/*
 * Validates inventory sessions through the server and checks what that changes: stock levels,
 * movements, line flags, alerts, events and the activity log. The usual path is to create items,
 * open a session, count its lines, discard earlier events, validate, then read the reply, the
 * tables and the new events. Items must be created before the session opens, because differences
 * are measured against the levels copied at that moment. Taking events empties the queue, so a
 * test that reads them must first clear those left by its own setup.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "inventory/fixture.hpp"

namespace zel::test {
namespace {

using nlohmann::json;

class InventoryValidation : public InventoryRoom {
 protected:
  // Drains the event queue and keeps the alert texts, so other events waiting at that point are
  // lost to later checks.
  std::vector<std::string> alert_messages() {
    std::vector<std::string> messages;
    for (const auto& e : take_events()) {
      if (e.event == "alert.created") messages.push_back(e.data["message"]);
    }
    return messages;
  }
};

TEST_F(InventoryValidation, CountsBecomeTheStockWithTheirMovementsValuesAndFlags) {
  const auto flour = item({.name = "Farine", .quantity = 10, .purchase_price = 2, .unit = "kg"});
  const auto milk = item({.name = "Lait", .quantity = 5, .unit = "l"});
  const auto salt = item({.name = "Sel", .quantity = 3});
  const auto rice = item({.name = "Riz", .quantity = 7});
  // Fixes the expected quantities at 10, 5, 3 and 7. The rice is then left uncounted, and the salt
  // is counted at exactly what was expected.
  const auto id = open_session();
  counted(id, flour, 12.5, "livraison oubliee");
  counted(id, milk, 0, "perime");
  counted(id, salt, 3);
  // Sold since the snapshot: the count still becomes the level.
  ASSERT_EQ(send("POST", "/api/stock/items/" + flour + "/movements", {{"movement_type", "sortie"}, {"quantity", 4}},
                 gerant.headers)
                .status,
            200u);
  // Clears the sale's events so that the final list holds the validation's alone.
  take_events();
  // Moves the clock by one second, so the validation time can be told from the opening time.
  tick();

  const auto r = validate(id, admin.headers);
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(r.json()["status"], "valide");
  EXPECT_EQ(r.json()["validated_by_user_id"], admin.id);
  EXPECT_EQ(r.json()["validated_at"], "2026-03-14T10:00:01+00:00");
  EXPECT_EQ(r.body.rfind(R"({"id":")" + id + R"(","inventory_date":)", 0), 0u);

  // The sale had brought the level to 6. The count overwrites it; applying the difference of +2.5
  // to 6 would have given 8.5.
  EXPECT_EQ(level(flour), 12.5);
  EXPECT_EQ(level(milk), 0);
  EXPECT_EQ(level(salt), 3);
  EXPECT_EQ(level(rice), 7);
  // An adjustment movement records the new level, not the difference: 0.0 for the milk and 12.5
  // for the flour. Filtering on the type leaves out the sale.
  EXPECT_EQ(sql_text("SELECT group_concat(s.name || ' ' || m.quantity || ' ' || m.reason || ' ' || m.created_at, '|') "
                     "FROM (SELECT * FROM stock_movements WHERE movement_type = 'ajustement' ORDER BY quantity) m "
                     "JOIN stock_items s ON s.id = m.stock_item_id"),
            "Lait 0.0 perime 2026-03-14T10:00:01+00:00|Farine 12.5 livraison oubliee 2026-03-14T10:00:01+00:00");
  struct Case {
    std::string item;
    std::string flags;
  };
  // The flour's value is (12.5 - 10) x 2 = 5.0, measured from the snapshot and not from the level
  // of 6 after the sale. The milk has no price, so it gets 0.0, while lines without an adjustment
  // keep NULL.
  for (const auto& c : std::vector<Case>{{flour, "1 5.0"}, {milk, "1 0.0"}, {salt, "0 NULL"}, {rice, "0 NULL"}}) {
    SCOPED_TRACE(c.item);
    EXPECT_EQ(sql_text("SELECT adjusted || ' ' || COALESCE(estimated_value_difference, 'NULL') FROM inventory_items "
                       "WHERE stock_item_id = ?",
                       c.item),
              c.flags);
  }
  // No stock event per item: the session's, after the alert.
  const auto events = take_events();
  // The alert is due because the flour is off by 25% and the milk by 100%, both over the default
  // threshold of ten.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].event, "alert.created");
  EXPECT_EQ(events[1].event, "inventory.validated");
  EXPECT_EQ(events[1].data, (json{{"session_id", id}}));
  EXPECT_EQ(events[1].table_id, std::nullopt);
  EXPECT_EQ(sql_text("SELECT action || ' ' || module || ' ' || detail || ' ' || user_id FROM activity_log "
                     "ORDER BY rowid DESC LIMIT 1"),
            "inventory.validated inventory_session " + id + " " + admin.id);

  // A second validation is refused and writes nothing: the three movements are the sale and the
  // two adjustments.
  const auto again = validate(id, gerant.headers);
  EXPECT_EQ(again.status, 400u);
  EXPECT_EQ(again.body, R"({"error":"cet inventaire est deja valide"})");
  EXPECT_EQ(count("stock_movements"), 3);
}

TEST_F(InventoryValidation, ADifferenceAboveAThousandthNeedsAReason) {
  struct Case {
    std::string name;
    double theoretical;
    double counted;
    json reason;
    bool refused;
  };
  // A thousandth is within the tolerance at every level, although the subtraction lands a little
  // above or below it; a little more is not.
  const std::vector<Case> cases = {
      {"half a thousandth", 10, 10.0005, nullptr, false},
      {"a thousandth from 0", 0, 0.001, nullptr, false},
      {"a thousandth from 1", 1, 1.001, nullptr, false},
      {"a thousandth from 5", 5, 5.001, nullptr, false},
      {"a thousandth from 10", 10, 10.001, nullptr, false},
      {"a thousandth from 100", 100, 100.001, nullptr, false},
      {"a thousandth from a million", 1e6, 1000000.001, nullptr, false},
      {"a thousandth under the largest level", 1e9, 999999999.999, nullptr, false},
      {"0.0011 from 0", 0, 0.0011, nullptr, true},
      {"0.0011 from 100", 100, 100.0011, nullptr, true},
      {"0.0011 from a million", 1e6, 1000000.0011, nullptr, true},
      {"0.0011 under the largest level", 1e9, 999999999.9989, nullptr, true},
      {"two with blanks", 10, 12, " \t ", true},
      {"two without", 10, 8, nullptr, true},
      {"two with a reason", 10, 12, "retour", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts each case with a single item, hence a single line. Earlier sessions remain in their
    // table, which is why the status below is read by id.
    sql("DELETE FROM stock_items");
    // The case name is part of the item name, so the refusal text shows that the right item was
    // named.
    const auto id_item = item({.name = "Beurre " + c.name, .quantity = c.theoretical});
    const auto session = open_session();
    counted(session, id_item, c.counted, c.reason);
    const auto r = validate(session, gerant.headers);
    if (c.refused) {
      EXPECT_EQ(r.status, 400u);
      EXPECT_EQ(r.body, R"({"error":"raison d'ajustement requise pour : Beurre )" + c.name + R"("})");
      // A refusal leaves both the stock and the session as they were, so the missing reason can be
      // added and the validation tried again.
      EXPECT_EQ(level(id_item), c.theoretical);
      EXPECT_EQ(sql_text("SELECT status FROM inventory_sessions WHERE id = ?", session), "en_cours");
    } else {
      ASSERT_EQ(r.status, 200u) << r.body;
      EXPECT_EQ(level(id_item), c.counted);
      // Differences within the tolerance are still applied to the stock; without a reason, their
      // movement gets the default text.
      EXPECT_EQ(sql_text("SELECT reason FROM stock_movements WHERE stock_item_id = ?", id_item),
                c.reason.is_null() ? "Ajustement inventaire" : c.reason.get<std::string>());
    }
  }
}

TEST_F(InventoryValidation, TheRefusalNamesEveryBlockingItemOrItsIdWhenTheItemIsGone) {
  const auto sugar = item({.name = "Sucre", .quantity = 1});
  const auto coffee = item({.name = "Cafe", .quantity = 1});
  const auto tea = item({.name = "The", .quantity = 1});
  const auto id = open_session();
  counted(id, sugar, 5, nullptr);
  // Counted as expected, so it needs no reason and must not appear in the refusal.
  counted(id, coffee, 1, nullptr);
  counted(id, tea, 0, "");
  auto r = validate(id, gerant.headers);
  EXPECT_EQ(r.status, 400u);
  const std::string body = r.body;
  // Either order is accepted, as the test does not rely on the order in which lines are read.
  EXPECT_TRUE(body == R"({"error":"raison d'ajustement requise pour : Sucre, The"})" ||
              body == R"({"error":"raison d'ajustement requise pour : The, Sucre"})")
      << body;

  // Items removed behind the schema's back: the ids stand in for the names, and a line whose
  // item is missing cannot be adjusted.
  unchecked_sql("DELETE FROM stock_items WHERE id IN (?, ?)", sugar, tea);
  r = validate(id, gerant.headers);
  EXPECT_EQ(r.status, 400u);
  EXPECT_TRUE(r.body == R"({"error":"raison d'ajustement requise pour : )" + sugar + ", " + tea + R"("})") << r.body;
  // Giving every line a reason gets past the refusal, so the validation now reaches the adjustment
  // of a missing item. That fails with a 500 and must leave no movement and the session still
  // open.
  sql("UPDATE inventory_items SET reason = 'vu' WHERE session_id = ?", id);
  r = validate(id, gerant.headers);
  EXPECT_EQ(r.status, 500u);
  EXPECT_EQ(count("stock_movements"), 0);
  EXPECT_EQ(sql_text("SELECT status FROM inventory_sessions"), "en_cours");
}

TEST_F(InventoryValidation, TheThresholdComesFromTheSettingsAsAnyNumberElseTen) {
  struct Case {
    std::string name;
    std::optional<std::string> setting;
    double theoretical;
    double counted;
    bool alert;
  };
  // Settings are raw JSON text, so "\"1\"" is a string and falls back to ten: a gap of 1 on 40 is
  // 2.5%, which would raise an alert at a threshold of 1 but not at ten. With a real 2.5 the same
  // gap just reaches the limit, while 0.5 on 40 is 1.25% and stays under it.
  const std::vector<Case> cases = {
      {"ten percent at the default ten", std::nullopt, 40, 36, true},
      {"under the default", std::nullopt, 40, 36.5, false},
      {"nothing expected, 0.2", std::nullopt, 0, 0.2, true},
      {"nothing expected, 0.05", std::nullopt, 0, 0.05, false},
      {"threshold zero", "0", 100, 100.0005, true},
      {"a real threshold", "2.5", 40, 39, true},
      {"under a real threshold", "2.5", 40, 39.5, false},
      {"a text is not a number", "\"1\"", 40, 39, false},
      {"null is not a number", "null", 40, 36, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Alerts have to go too, because one left unresolved would keep the next case from raising its
    // own.
    sql("DELETE FROM stock_items; DELETE FROM smart_alerts; DELETE FROM app_settings");
    // The settings were deleted directly in the database, so the server must drop the values it
    // holds or a previous case's threshold could remain in force.
    server.state().settings->invalidate();
    if (c.setting) set_threshold(*c.setting);
    const auto id_item = item({.name = "Farine", .quantity = c.theoretical});
    const auto session = open_session();
    counted(session, id_item, c.counted);
    take_events();
    ASSERT_EQ(validate(session, gerant.headers).status, 200u);
    EXPECT_EQ(alert_messages().size(), c.alert ? 1u : 0u);
    EXPECT_EQ(count("smart_alerts"), c.alert ? 1 : 0);
  }
}

TEST_F(InventoryValidation, OneAlertListsTheLargeDifferencesAndWaitsUntilResolved) {
  const auto flour = item({.name = "Farine", .quantity = 10, .unit = "kg"});
  const auto oil = item({.name = "Huile", .quantity = 4, .unit = "l"});
  const auto salt = item({.name = "Sel", .quantity = 100, .unit = "g"});
  const auto id = open_session();
  // The flour is off by 2.5 / 10 = 25% and the oil by 1 / 4 = 25%; the salt, at 1 / 100 = 1%, must
  // stay out of the message.
  counted(id, flour, 7.5);
  counted(id, oil, 5);
  counted(id, salt, 99);
  // A day passes between opening and validating, so the date in the message can be recognised as
  // the session's (the 14th) and the alert's own as the validation's (the 15th).
  clock->advance(std::chrono::hours(24));
  // Issues a token at the new time, so the request does not depend on the first one still being
  // valid a day later.
  gerant.headers = bearer(token_for(server.state(), gerant.id));
  take_events();
  ASSERT_EQ(validate(id, gerant.headers).status, 200u);
  const auto events = take_events();
  ASSERT_FALSE(events.empty());
  ASSERT_EQ(events[0].event, "alert.created");
  const auto& data = events[0].data;
  const std::string message = data["message"];
  EXPECT_TRUE(message == "Inventaire du 2026-03-14 : Farine (-2.5 kg), Huile (+1.0 l)" ||
              message == "Inventaire du 2026-03-14 : Huile (+1.0 l), Farine (-2.5 kg)")
      << message;
  // This JSON type sorts its keys, so equal dumps mean the event carries exactly these fields and
  // no others.
  EXPECT_EQ(data.dump(), json({{"alert_type", "ecart_inventaire"},
                               {"id", sql_text("SELECT id FROM smart_alerts")},
                               {"level", "attention"},
                               {"message", message},
                               {"title", "Ecarts d'inventaire importants"}})
                             .dump());
  EXPECT_EQ(sql_text("SELECT alert_type || '|' || level || '|' || title || '|' || module || '|' || status || '|' || "
                     "created_at FROM smart_alerts"),
            "ecart_inventaire|attention|Ecarts d'inventaire importants|inventory|non_lue|2026-03-15T10:00:00+00:00");

  // While it stands unresolved (read or not), a second session raises none.
  struct Step {
    std::string status;
    double count;
    std::size_t raised;
  };
  // Both counts are large differences: 7.5 to 1 is about 87%, and 1 to 10 is 900%. The alert's
  // status alone decides whether a new one is raised.
  for (const auto& [status, count_of_flour, raised] : std::vector<Step>{{"lue", 1, 0}, {"resolue", 10, 1}}) {
    SCOPED_TRACE(status);
    sql("UPDATE smart_alerts SET status = ?", status);
    const auto next = open_session();
    counted(next, flour, count_of_flour);
    take_events();
    ASSERT_EQ(validate(next, gerant.headers).status, 200u);
    EXPECT_EQ(alert_messages().size(), raised);
  }
  EXPECT_EQ(count("smart_alerts"), 2);
}

TEST_F(InventoryValidation, AnAlertThatCannotBeWrittenNeverFailsTheValidation) {
  const auto flour = item({.name = "Farine", .quantity = 10});
  const auto id = open_session();
  counted(id, flour, 1);
  // Makes writing the alert fail inside the server. The count of 1 against 10 is a 90% gap, so an
  // alert is certainly due.
  sql("ALTER TABLE smart_alerts RENAME TO smart_alerts_away");
  take_events();
  const auto r = validate(id, gerant.headers);
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(r.json()["status"], "valide");
  EXPECT_EQ(level(flour), 1);
  const auto events = take_events();
  // An alert that was not stored is not announced either; the session's own event still goes out.
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "inventory.validated");
}

TEST_F(InventoryValidation, ACancelledSessionIsValidatedAndAnEmptyOneWritesNoMovement) {
  const auto flour = item({.name = "Farine", .quantity = 2});
  const auto cancelled = open_session();
  counted(cancelled, flour, 3);
  // Cancelling does not close a session for good: its count can still be validated and reach the
  // stock.
  ASSERT_EQ(client.request("POST", "/api/inventories/" + cancelled + "/cancel", "", gerant.headers).status, 200u);
  auto r = validate(cancelled, gerant.headers);
  ASSERT_EQ(r.status, 200u);
  EXPECT_EQ(r.json()["status"], "valide");
  EXPECT_EQ(level(flour), 3);

  // Nothing is counted here, so the validation succeeds without an adjustment. The one movement
  // found below belongs to the previous session.
  const auto untouched = open_session();
  take_events();
  r = validate(untouched, gerant.headers);
  ASSERT_EQ(r.status, 200u);
  EXPECT_EQ(count("stock_movements"), 1);
  const auto events = take_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "inventory.validated");
  // Both validations are logged, including the one that changed no stock.
  EXPECT_EQ(sql_text("SELECT COUNT(*) FROM activity_log WHERE action = 'inventory.validated'"), "2");

  r = validate("nowhere", gerant.headers);
  EXPECT_EQ(r.status, 404u);
  EXPECT_EQ(r.body, R"({"error":"inventaire introuvable"})");
}

TEST_F(InventoryValidation, FiveValidationsAtOnceValidateOnce) {
  const auto flour = item({.name = "Farine", .quantity = 10});
  const auto oil = item({.name = "Huile", .quantity = 10});
  const auto id = open_session();
  counted(id, flour, 2);
  counted(id, oil, 20);
  // Five clients send the same request together, each over its own connection object. They share
  // the id and the headers, which they only read.
  const auto replies = at_once(server.port(), 5, [&](HttpClient& own, int) {
    return own.request("POST", "/api/inventories/" + id + "/validate", "", gerant.headers);
  });
  const auto successes = std::count_if(replies.begin(), replies.end(), [](const auto& r) { return r.status == 200; });
  // Which request wins is left open; what matters is that exactly one does.
  EXPECT_EQ(successes, 1);
  for (const auto& r : replies) {
    if (r.status != 200) {
      // The others must get the ordinary refusal, not a database error caused by the competing
      // writes.
      EXPECT_EQ(r.body, R"({"error":"cet inventaire est deja valide"})");
    }
  }
  // One movement per item and one alert for both gaps (80% and 100%) show that the effects were
  // applied a single time.
  EXPECT_EQ(count("stock_movements"), 2);
  EXPECT_EQ(sql_text("SELECT COUNT(*) FROM activity_log WHERE action = 'inventory.validated'"), "1");
  EXPECT_EQ(count("smart_alerts"), 1);
  EXPECT_EQ(level(flour), 2);
  EXPECT_EQ(level(oil), 20);
}

}  // namespace
}  // namespace zel::test
