/*
 * Runs scan passes over rows written straight to the database and checks the alerts left open and
 * the events sent. The fixture's clock stands at 2026-06-15T10:00:00Z until a test advances it, so
 * stored times are chosen by their distance from that moment. Where cases must start afresh,
 * clear() empties the tables while rows_ keeps counting, so new ids do not collide. DeliveryAlerts
 * and ReservationAlerts add helpers that store a delivery or a booking.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "alerts/fixture.hpp"
#include "support/local_zone.hpp"
#include "support/loop_start.hpp"

namespace zel {
namespace {

using test::AlertScanTest;

// Riz at 0 against a threshold of 0 is already low, and Sucre at 3 against 2 is not. A quantity of
// zero or less is critical, while Huile, at 2.5 against 5, calls for attention.
TEST_F(AlertScanTest, LowStockNamesBothNumbersAndItsLevel) {
  add_stock("Riz", 0, 0);
  add_stock("Huile", 2.5, 5);
  add_stock("Sel", -1, 3);
  add_stock("Sucre", 3, 2);
  scan();
  EXPECT_EQ(open_alerts(), (std::vector<std::string>{
                               "stock_bas | Stock bas : Huile | attention | Il reste 2.5 en stock (seuil 5).",
                               "stock_bas | Stock bas : Riz | critique | Il reste 0 en stock (seuil 0).",
                               "stock_bas | Stock bas : Sel | critique | Il reste -1 en stock (seuil 3).",
                           }));
  EXPECT_EQ(events.take_names(), std::vector<std::string>(3, "alert.created"));

  scan();
  EXPECT_TRUE(events.take_names().empty()) << "an open alert is not raised again";

  // Huile rises above its threshold and is resolved. Sel loses its row, so the pass has no item
  // left to judge its alert by; the single event below shows it was not closed.
  test::run_sql(state(), "UPDATE stock_items SET quantity = 10 WHERE name = 'Huile'");
  test::run_sql(state(), "DELETE FROM stock_items WHERE name = 'Sel'");
  scan();
  EXPECT_EQ(events.take(),
            (std::vector<nlohmann::json>{{{"event", "alert.resolved"},
                                          {"table_id", nullptr},
                                          {"data", {{"alert_type", "stock_bas"}, {"title", "Stock bas : Huile"}}}}}));
  EXPECT_EQ(open_titles(), (std::vector<std::string>{"Stock bas : Riz", "Stock bas : Sel"}))
      << "an alert whose item is gone stays open";
}

TEST_F(AlertScanTest, TwoItemsOfOneNameKeepTheirSharedAlertWhileOneIsLow) {
  add_stock("Tomates", 1, 5);
  add_stock("Tomates", 20, 5);
  // The title carries the item's name, so both rows share one alert. If the item at 20 closed what
  // the item at 1 raised, the alert would flap, and repeated passes would show it as extra rows or
  // events.
  for (int pass = 0; pass < 3; ++pass) scan();
  EXPECT_EQ(test::sql_count(state(), "SELECT COUNT(*) FROM smart_alerts"), 1);
  EXPECT_EQ(events.take_names(), std::vector<std::string>{"alert.created"});
}

TEST_F(AlertScanTest, AHandResolvedAlertComesBackWithANewIdWhileItsSituationLasts) {
  add_stock("Riz", 0, 1);
  scan();
  const auto first = sql_text("SELECT id FROM smart_alerts");
  test::run_sql(state(), "UPDATE smart_alerts SET status = 'resolue'");
  scan();
  EXPECT_EQ(test::sql_count(state(), "SELECT COUNT(*) FROM smart_alerts WHERE status = 'non_lue' AND id <> ?", first),
            1);
}

TEST_F(AlertScanTest, AnOrderIsLateFromTheKitchenDelayToTheSecond) {
  struct Case {
    const char* stored;  // nullptr: no settings row
    const char* created_at;
    bool late;
    const char* delay_shown;
  };
  // The clock reads 10:00:00, so with the default 15 minutes an order of 09:45:00 is late and one
  // of 09:45:01 is not. A value that is not a whole number (15.5, "20"), unreadable settings and a
  // number too large to use (153722867280913 minutes in milliseconds exceeds a signed 64-bit
  // integer) fall back to 15. A negative whole number is taken as it is: with -5, an order made at
  // 10:00:00 is late at once. A creation time that is no date raises nothing.
  const Case cases[] = {
      {nullptr, "2026-06-15T09:45:00Z", true, "15"},
      {nullptr, "2026-06-15T09:45:01Z", false, "15"},
      {R"({"kitchen":{"alert_delay_minutes":15.5}})", "2026-06-15T09:45:00Z", true, "15"},
      {R"({"kitchen":{"alert_delay_minutes":"20"}})", "2026-06-15T09:45:00Z", true, "15"},
      {R"({"kitchen":{"alert_delay_minutes":30}})", "2026-06-15T09:45:00Z", false, "30"},
      {R"({"kitchen":{"alert_delay_minutes":-5}})", "2026-06-15T10:00:00Z", true, "-5"},
      {R"({"kitchen":{"alert_delay_minutes":153722867280913}})", "2026-06-15T09:45:00Z", true, "15"},
      {"illisible", "2026-06-15T09:45:00Z", true, "15"},
      {nullptr, "pas une date", false, "15"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} / {}", c.stored ? c.stored : "no settings", c.created_at));
    // Also invalidates the settings, so a case without a row gets the default and not the delay of
    // the case before.
    clear();
    if (c.stored) test::store_settings(state(), c.stored);
    const auto number = order_number(test::add_order(state(), "", "sent", c.created_at));
    scan();
    EXPECT_EQ(open_alerts(), c.late ? std::vector<std::string>{fmt::format(
                                          "commande_retard | Commande en retard : {} | critique | La commande {} "
                                          "depasse le delai cuisine de {} minutes.",
                                          number, number, c.delay_shown)}
                                    : std::vector<std::string>{});
  }
}

TEST_F(AlertScanTest, ALateOrderIsResolvedOnceItLeavesTheKitchen) {
  const auto order = test::add_order(state(), "", "preparing", "2026-06-15T09:00:00Z");
  test::add_order(state(), "", "served", "2026-06-15T09:00:00Z");
  scan();
  ASSERT_EQ(open_titles().size(), 1u);
  test::run_sql(state(), "UPDATE orders SET status = 'ready' WHERE id = ?", order);
  scan();
  EXPECT_TRUE(open_titles().empty());
  EXPECT_EQ(
      test::sql_count(state(), "SELECT COUNT(*) FROM smart_alerts WHERE resolved_at = '2026-06-15T10:00:00+00:00'"), 1);
}

// In Paris the last second before UTC midnight is already the local day.
TEST_F(AlertScanTest, LossesOfTheUtcDayFrom50000) {
  // With the zone at UTC+2 in June, 23:59:59Z on the 14th is 01:59:59 on the 15th locally; a scan
  // going by the local day would count that 60000.
  const test::LocalZone zone{"Europe/Paris"};
  struct Case {
    std::vector<std::pair<const char*, double>> losses;  // created_at, cost
    const char* shown;                                   // nullptr: no alert
  };
  // 30000 + 20000 reaches 50000 exactly and is enough; 49999.99 is not, although it rounds to
  // 50000. The amount is shown without decimals, 52300.4 as 52300.
  const Case cases[] = {
      {{{"2026-06-15T08:00:00Z", 30000}, {"2026-06-15T09:00:00Z", 20000}}, "50000"},
      {{{"2026-06-15T08:00:00Z", 49999.99}}, nullptr},
      {{{"2026-06-15T00:00:00Z", 52300.4}}, "52300"},
      {{{"2026-06-14T23:59:59Z", 60000}, {"2026-06-15T00:00:01Z", 100}}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown ? c.shown : "none");
    clear();
    for (const auto& [at, cost] : c.losses) {
      test::run_sql(state(), fmt::format("INSERT INTO loss_records (id, loss_type, label, estimated_cost, created_at) "
                                         "VALUES ('loss-{}', 'casse', 'x', {}, '{}')",
                                         ++rows_, cost, at));
    }
    scan();
    EXPECT_EQ(open_alerts(), c.shown ? std::vector<std::string>{fmt::format(
                                           "pertes_elevees | Pertes elevees le 2026-06-15 | attention | "
                                           "Le cumul des pertes du jour atteint {} Ar.",
                                           c.shown)}
                                     : std::vector<std::string>{});
  }
}

class DeliveryAlerts : public AlertScanTest {
 public:
  // A delivery order in that state since `stamp`, its order ready since then by its history.
  std::string delivery(const char* order_status, const char* delivery_status, const std::string& stamp) {
    // The order's last update, 09:59, is one minute before the clock, so a scan going by it
    // instead of the history would find no order ready for 10 minutes.
    return delivery(order_status, delivery_status, stamp, {stamp}, "2026-06-15T09:59:00Z");
  }
  // The same, its order moved to "ready" at each of `ready_at` and last updated at `updated_at`.
  std::string delivery(const char* order_status, const char* delivery_status, const std::string& stamp,
                       const std::vector<std::string>& ready_at, const std::string& updated_at) {
    // Two hours old, yet it raises no kitchen alert as long as order_status is past the kitchen,
    // such as "ready" or "served".
    const auto order = test::add_order(state(), "", order_status, "2026-06-15T08:00:00Z");
    test::run_sql(state(), "UPDATE orders SET order_type = 'delivery', updated_at = ? WHERE id = ?", updated_at, order);
    for (const auto& moment : ready_at) {
      test::run_sql(state(), fmt::format("INSERT INTO order_status_history (id, order_id, from_status, to_status, "
                                         "created_at) VALUES ('h-{}', '{}', 'preparing', 'ready', '{}')",
                                         ++rows_, order, moment));
    }
    test::run_sql(state(), fmt::format("INSERT INTO delivery_orders (id, order_id, delivery_status, created_at, "
                                       "updated_at) VALUES ('d-{}', '{}', '{}', '{}', '{}')",
                                       ++rows_, order, delivery_status, stamp, stamp));
    // Hands back the order's id, not the delivery's: callers use it to read the order number and
    // to update the delivery by order_id.
    return order;
  }
};

TEST_F(DeliveryAlerts, ReadyWithoutADriverFromTenMinutesOutFromForty) {
  struct Case {
    const char* order_status;
    const char* delivery_status;
    const char* stamp;
    const char* type;  // nullptr: no alert
  };
  // Reaching a limit is enough: at 10:00:00, 09:50 is exactly 10 minutes ago and 09:20 exactly 40,
  // while 09:51 and 09:21 are one minute short. An assigned driver rules out the first alert even
  // after an hour, and a finished delivery the second even after two.
  const Case cases[] = {
      {"ready", "en_attente_livreur", "2026-06-15T09:51:00Z", nullptr},
      {"ready", "en_attente_livreur", "2026-06-15T09:50:00Z", "livraison_non_assignee"},
      {"ready", "assignee", "2026-06-15T09:00:00Z", nullptr},
      {"served", "sortie", "2026-06-15T09:21:00Z", nullptr},
      {"served", "sortie", "2026-06-15T09:20:00Z", "livraison_retard"},
      {"served", "livree", "2026-06-15T08:00:00Z", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {} {}", c.order_status, c.delivery_status, c.stamp));
    clear();
    const auto number = order_number(delivery(c.order_status, c.delivery_status, c.stamp));
    scan();
    std::vector<std::string> expected;
    if (c.type && std::string_view(c.type) == "livraison_non_assignee") {
      expected.push_back(
          fmt::format("livraison_non_assignee | Livraison prete non assignee : {} | attention | La "
                      "commande {} est prete depuis plus de 10 minutes sans livreur assigne.",
                      number, number));
    } else if (c.type) {
      expected.push_back(
          fmt::format("livraison_retard | Livraison en retard : {} | critique | La commande {} est "
                      "sortie en livraison depuis plus de 40 minutes.",
                      number, number));
    }
    EXPECT_EQ(open_alerts(), expected);
  }
}

// Ready since the newest move to "ready"; without one, since the order's last update.
TEST_F(DeliveryAlerts, AnOrderIsReadySinceItsNewestMoveToReady) {
  struct Case {
    std::vector<std::string> ready_at;
    const char* updated_at;
    bool raised;
  };
  // In the first case the order was ready an hour ago and again at 09:55; the newest move is 5
  // minutes old, so nothing is raised. In the second the history (10 minutes) wins over the last
  // update (1 minute). Without history the update decides: 09:50 raises, 09:51 does not.
  const Case cases[] = {
      {{"2026-06-15T09:00:00Z", "2026-06-15T09:55:00Z"}, "2026-06-15T09:55:00Z", false},
      {{"2026-06-15T09:50:00Z"}, "2026-06-15T09:59:00Z", true},
      {{}, "2026-06-15T09:50:00Z", true},
      {{}, "2026-06-15T09:51:00Z", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} ready rows, updated {}", c.ready_at.size(), c.updated_at));
    clear();
    delivery("ready", "en_attente_livreur", "2026-06-15T09:00:00Z", c.ready_at, c.updated_at);
    scan();
    EXPECT_EQ(open_titles().size(), c.raised ? 1u : 0u);
  }
}

TEST_F(DeliveryAlerts, AssigningOrDeliveringResolvesAtTheNextPass) {
  const auto waiting = delivery("ready", "en_attente_livreur", "2026-06-15T09:00:00Z");
  const auto out = delivery("served", "sortie", "2026-06-15T09:00:00Z");
  scan();
  ASSERT_EQ(open_titles().size(), 2u);
  test::run_sql(state(), "UPDATE delivery_orders SET delivery_status = 'assignee' WHERE order_id = ?", waiting);
  test::run_sql(state(), "UPDATE delivery_orders SET delivery_status = 'livree' WHERE order_id = ?", out);
  scan();
  EXPECT_TRUE(open_titles().empty());
}

class ReservationAlerts : public AlertScanTest {
 public:
  // Held by the fixture, so the bookings' dates and times are read as Paris time for the whole
  // test.
  test::LocalZone zone{"Europe/Paris"};

  void book(const char* name, const char* date, const char* time, const char* status = "confirmee") {
    test::run_sql(state(), fmt::format("INSERT INTO reservations (id, client_name, reservation_date, reservation_time, "
                                       "guest_count, status, created_at, updated_at) "
                                       "VALUES ('r-{}', '{}', '{}', '{}', 2, '{}', 'x', 'x')",
                                       ++rows_, name, date, time, status));
  }
};

// 19:30 in Paris in June is 17:30 UTC.
TEST_F(ReservationAlerts, TheDayOfABookingFromItsLeadToTwentyMinutesLate) {
  struct Step {
    const char* utc;
    std::vector<std::string> open;
  };
  const std::string imminent =
      "reservation_imminente | Reservation imminente : Rakoto | info | Rakoto est attendu(e) a 19:30 (dans moins de "
      "15 min) -- preparez la table.";
  const std::string late =
      "reservation_retard | Reservation en retard : Rakoto | attention | Rakoto etait attendu(e) a 19:30 et n'est "
      "pas encore arrive(e) (plus de 20 min).";
  // A lead of 15 minutes opens the first alert at 17:15:00 UTC, and the booked time itself,
  // 17:30:00, closes it. Nothing is open until 17:50:00, 20 minutes late. The late alert lasts
  // until the local day ends: 22:00:00 UTC is midnight in Paris. There is no clear() between
  // steps, so alerts close through the scan alone.
  const Step steps[] = {
      {"2026-06-15T17:14:59Z", {}},     {"2026-06-15T17:15:00Z", {imminent}}, {"2026-06-15T17:29:59Z", {imminent}},
      {"2026-06-15T17:30:00Z", {}},     {"2026-06-15T17:49:59Z", {}},         {"2026-06-15T17:50:00Z", {late}},
      {"2026-06-15T21:59:59Z", {late}}, {"2026-06-15T22:00:00Z", {}},
  };
  book("Rakoto", "2026-06-15", "19:30");
  // The same booking with seconds in its time: it must give the same texts and so share the alert.
  // Rabe has arrived and raises nothing.
  book("Rakoto", "2026-06-15", "19:30:00");
  book("Rabe", "2026-06-15", "19:30", "arrivee");
  for (const auto& step : steps) {
    SCOPED_TRACE(step.utc);
    clock->advance(test::at(step.utc) - clock->now());
    scan();
    EXPECT_EQ(open_alerts(), step.open);
  }
}

TEST_F(ReservationAlerts, TheLeadIsAnEffectiveSettingAndAClockChangeIsSkipped) {
  struct Case {
    const char* stored;
    const char* date;
    const char* time;
    const char* utc;
    bool imminent;
  };
  // The June booking is at 17:30 UTC. A lead of 30 opens at 17:00; 15.5 is not rounded up to 16,
  // which would open at 17:14:00; 0 leaves no time before the booking; the oversized number is not
  // applied, as it would cover 17:00. On March 29 the clocks jump from 02:00 to 03:00 at 01:00
  // UTC, so 03:10 is 01:10 UTC, 11 minutes after 00:59.
  const Case cases[] = {
      {R"({"reservations":{"alert_before_minutes":30}})", "2026-06-15", "19:30", "2026-06-15T17:00:00Z", true},
      {R"({"reservations":{"alert_before_minutes":15.5}})", "2026-06-15", "19:30", "2026-06-15T17:14:00Z", false},
      {R"({"reservations":{"alert_before_minutes":0}})", "2026-06-15", "19:30", "2026-06-15T17:29:59Z", false},
      {R"({"reservations":{"alert_before_minutes":153722867280913}})", "2026-06-15", "19:30", "2026-06-15T17:00:00Z",
       false},
      // 02:30 does not exist in Paris on the last Sunday of March.
      {nullptr, "2026-03-29", "02:30", "2026-03-29T00:59:00Z", false},
      {nullptr, "2026-03-29", "03:10", "2026-03-29T00:59:00Z", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {} {}", c.stored ? c.stored : "no settings", c.date, c.time));
    clear();
    if (c.stored) test::store_settings(state(), c.stored);
    book("Rasoa", c.date, c.time);
    // The difference may be negative: the last two cases take the clock back from June to March.
    clock->advance(test::at(c.utc) - clock->now());
    scan();
    EXPECT_EQ(test::sql_count(state(), "SELECT COUNT(*) FROM smart_alerts WHERE alert_type = 'reservation_imminente'"),
              c.imminent ? 1 : 0);
  }
}

// The program's loops include the scan, whose first pass runs as soon as it starts.
TEST_F(AlertScanTest, LowStockIsRaisedAtStartUp) {
  add_stock("Riz", 0, 1);
  // Starts the program's loops instead of calling scan(); the stock is already low, so the first
  // pass has something to announce.
  const auto event = test::first_event_of_loops(server);
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->event, "alert.created");
  EXPECT_EQ(event->data["title"], "Stock bas : Riz");
}

}  // namespace
}  // namespace zel
