/*
 * Checks the JSON answered by /api/dashboard/operations against a database filled row by row. A
 * test inserts its rows through the helpers here and those of the shared fixture, then asks for
 * the panel over HTTP and compares single keys, so the rows have to be in place before
 * operations() is called. Times are offsets from local midnight or ages counted back from the
 * fixture's clock, so nothing hangs on the hour the tests are run. Where a test walks through
 * several cases, it clears or replaces the rows of the case before.
 */
#include <gtest/gtest.h>

#include "support/report_fixture.hpp"

namespace zel {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::OrderRow;

class DashboardOperations : public test::ReportFixture {
 protected:
  // `count` rows of a table of status, one statement.
  void tables(const std::vector<std::string>& statuses) {
    // Ignored on later calls within one test: TableOccupancy deletes the tables between cases but
    // leaves zone z in place.
    sql("INSERT OR IGNORE INTO table_zones (id, name) VALUES ('z', 'Salle')");
    for (const auto& status : statuses) {
      // The one id also serves as number and qr_token, and the counter goes on across calls, so no
      // value comes twice within a test. The first call yields t1, t2 and so on, which the
      // table_services rows of EveryCountOfTheLiveState refer to.
      const auto id = "t" + std::to_string(++tables_);
      sql("INSERT INTO restaurant_tables (id, zone_id, number, qr_token, status, created_at) VALUES (?, 'z', ?, ?, ?, "
          "'t')",
          id, id, id, status);
    }
  }
  void reservation(const std::string& name, const std::string& date, const std::string& time,
                   const std::string& status = "confirmee") {
    // The name is bound as the id too, so two reservations of one test need different names.
    sql("INSERT INTO reservations (id, client_name, reservation_date, reservation_time, guest_count, status, "
        "created_at, updated_at) VALUES (?, ?, ?, ?, 4, ?, 't', 't')",
        name, name, date, time, status);
  }
  // Writes the settings row straight into the database, which the server does not notice by
  // itself; without invalidate() the next request could still answer from the settings it already
  // holds.
  void kitchen_delay(const std::string& value) {
    sql("INSERT OR REPLACE INTO app_settings (key, value, updated_at) VALUES ('app_settings', ?, 't')", value);
    server.state().settings->invalidate();
  }
  json operations() { return get("/api/dashboard/operations"); }

 private:
  int tables_ = 0;
};

TEST_F(DashboardOperations, EveryCountOfTheLiveState) {
  const char* statuses[] = {"draft",          "sent", "kitchen_accepted", "preparing", "ready", "served",
                            "bill_requested", "paid", "cancelled"};
  // One order in each of nine statuses. active_orders expects 6 of them, with draft, paid and
  // cancelled left out. orders_in_preparation is 2, kitchen_accepted and preparing, and
  // production_queue adds sent to make 3.
  for (const auto* status : statuses) add_order({.id = status, .created_at = at(10min), .status = status});
  add_order({.id = "takeaway draft", .created_at = at(-48h), .status = "draft", .type = "takeaway"});
  add_order({.id = "takeaway paid", .created_at = at(1min), .status = "paid", .type = "takeaway"});
  // Of the three orders with source caisse, counter_orders expects 1: the cancelled one and the
  // one made a minute before local midnight stay out.
  add_order({.id = "counter", .created_at = at(1min), .status = "paid", .source = "caisse"});
  add_order({.id = "counter cancelled", .created_at = at(1min), .status = "cancelled", .source = "caisse"});
  add_order({.id = "counter yesterday", .created_at = at(-1min), .status = "paid", .source = "caisse"});
  const char* deliveries[] = {"en_attente_livreur", "assignee", "sortie", "livree", "echec", "annulee"};
  for (const auto* status : deliveries) {
    // All six orders are paid and differ in delivery status alone, so the 3 expected for
    // delivery_orders comes from that column and not from the order's own status. Being paid, they
    // also leave active_orders at 6.
    add_order({.id = std::string("d ") + status, .created_at = at(1min), .status = "paid", .type = "delivery"});
    // 'd ' || ? rebuilds the order id given to add_order above. The status is bound three times:
    // as the row's id, as the end of the order id and as the delivery status.
    sql("INSERT INTO delivery_orders (id, order_id, delivery_status, created_at, updated_at) "
        "VALUES (?, 'd ' || ?, ?, 't', 't')",
        status, status, status);
  }
  const char* waiting[] = {"waiting", "table_expected_soon", "called", "table_assigned", "seated",
                           "absent",  "cancelled",           "expired"};
  for (const auto* status : waiting) {
    sql("INSERT INTO waitlist_entries (id, public_number, status, created_at) VALUES (?, '1', ?, 't')", status, status);
  }
  // These become t1, t2 and t3. A table that is not libre counts as occupied, one waiting to be
  // cleaned included, hence 2 occupied and 1 available.
  tables({"libre", "addition_demandee", "a_nettoyer"});
  sql("INSERT INTO table_services (id, table_id, status, attach_mode, created_at) VALUES "
      "('s1', 't1', 'active', 'automatic', 't'), ('s2', 't2', 'pending', 'automatic', 't'), "
      "('s3', 't3', 'closed', 'automatic', 't')");
  test::add_staff(server.state(), {.name = "Awa", .role = "serveur"});
  // Inactive, so active_staff stays at 2 with Awa and Fatou.
  test::add_staff(server.state(), {.name = "Modou", .role = "serveur", .active = false});
  test::add_staff(server.state(), {.name = "Fatou", .role = "gerant"});
  sql("INSERT INTO menu_categories (id, name) VALUES ('c', 'Plats');"
      "INSERT INTO menu_items (id, category_id, name, price, status, created_at) VALUES "
      "('m1', 'c', 'a', 1, 'disponible', 't'), ('m2', 'c', 'b', 1, 'menu_du_jour', 't'), "
      "('m3', 'c', 'c', 1, 'cache', 't')");

  const auto reply = operations();
  const std::vector<std::pair<const char*, json>> expected = {
      {"active_orders", 6},         {"pending_orders", 1},    {"orders_in_preparation", 2}, {"ready_orders", 1},
      {"production_queue", 3},      {"ready_for_service", 1}, {"takeaway_orders", 1},       {"delivery_orders", 3},
      {"kiosk_queue", 3},           {"occupied_tables", 2},   {"available_tables", 1},      {"bill_requests", 1},
      {"active_table_services", 1}, {"active_staff", 2},      {"counter_orders", 1},        {"available_products", 1},
  };
  for (const auto& [key, value] : expected) {
    // EXPECT_EQ lets the loop go on after a mismatch and the trace names the key, so one run shows
    // all the counts that are off.
    SCOPED_TRACE(key);
    EXPECT_EQ(reply[key], value);
  }
}

TEST_F(DashboardOperations, LateOrdersFromTheKitchenDelay) {
  const auto now = clock->now();
  const auto ago = [&](std::chrono::minutes age) { return to_rfc3339(now - age); };
  // The ages sit on both sides of the 15 minute default: with {} the orders of 16 and 30 minutes
  // are late and the one of 14 is not. ready 20 and served 60 are past the delay too, but their
  // status keeps them out of the count.
  add_order({.id = "sent 16", .created_at = ago(16min), .status = "sent"});
  add_order({.id = "preparing 30", .created_at = ago(30min), .status = "preparing"});
  add_order({.id = "sent 14", .created_at = ago(14min), .status = "sent"});
  add_order({.id = "ready 20", .created_at = ago(20min), .status = "ready"});
  add_order({.id = "served 60", .created_at = ago(60min), .status = "served"});
  struct Case {
    const char* settings;
    int late;
  };
  // The count tells a used setting from an ignored one. A delay of 10 takes in the order of 14
  // minutes and makes 3. 20.5 would leave just the 30 minute order and the text "5" would make 3,
  // so 2 means the default of 15 applied. -5 is accepted and makes all three late. The largest
  // integer and 10000000000 would give 0 and the smallest 3; their 2 shows the default again, with
  // no overflow in the time arithmetic.
  const std::vector<Case> cases = {
      {"{}", 2},
      {R"({"kitchen":{"alert_delay_minutes":15}})", 2},
      {R"({"kitchen":{"alert_delay_minutes":10}})", 3},
      {R"({"kitchen":{"alert_delay_minutes":20.5}})", 2},
      {R"({"kitchen":{"alert_delay_minutes":"5"}})", 2},
      {R"({"kitchen":{"alert_delay_minutes":null}})", 2},
      {R"({"kitchen":{"alert_delay_minutes":-5}})", 3},
      {R"({"kitchen":{"alert_delay_minutes":9223372036854775807}})", 2},
      {R"({"kitchen":{"alert_delay_minutes":-9223372036854775808}})", 2},
      {R"({"kitchen":{"alert_delay_minutes":10000000000}})", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.settings);
    kitchen_delay(c.settings);
    EXPECT_EQ(operations()["late_orders"], c.late);
  }
}

// The rate is occupied divided by all tables, 3 / 4 = 0.75 in the second case. With no table at
// all it has to be 0.0 instead of a division by zero.
TEST_F(DashboardOperations, TableOccupancy) {
  struct Case {
    std::vector<std::string> statuses;
    int occupied;
    int available;
    double rate;
  };
  const std::vector<Case> cases = {
      {{}, 0, 0, 0.0},
      {{"libre", "a_nettoyer", "occupee", "reservee"}, 3, 1, 0.75},
      {{"libre", "libre"}, 0, 2, 0.0},
      {{"addition_demandee"}, 1, 0, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statuses.size());
    sql("DELETE FROM restaurant_tables");
    tables(c.statuses);
    const auto reply = operations();
    EXPECT_EQ(reply["occupied_tables"], c.occupied);
    EXPECT_EQ(reply["available_tables"], c.available);
    EXPECT_EQ(reply["table_occupancy_rate"], c.rate);
  }
}

// cuisine reaches 3 with Mafe (one line, whatever its quantity of 4), Ancien and Libre; bar
// reaches 2 with one Bissap pending and one in preparation. Lines already ready or served do not
// count, nor does a pending line of an order that is itself ready. The sent order dates from the
// day before, so the load is not limited to today.
TEST_F(DashboardOperations, StationLoadCountsTheLinesStillToPrepare) {
  sql("INSERT INTO menu_categories (id, name) VALUES ('c', 'Plats');"
      "INSERT INTO menu_items (id, category_id, name, price, print_station, created_at) VALUES "
      "('plat', 'c', 'Mafe', 1, 'cuisine', 't'), ('jus', 'c', 'Bissap', 1, 'bar', 't'), "
      "('gone', 'c', 'Ancien', 1, 'bar', 't')");
  add_order({.id = "sent", .created_at = at(-3h), .status = "sent"});
  add_order({.id = "preparing", .created_at = at(1min), .status = "preparing"});
  add_order({.id = "ready", .created_at = at(1min), .status = "ready"});
  // The last argument brings its own SQL quotes. Where it is left out, as for Libre below, the
  // line names no menu item and falls to cuisine.
  add_line("sent", "Mafe", 4, "pending", "'plat'");
  add_line("sent", "Bissap", 1, "pending", "'jus'");
  add_line("preparing", "Bissap", 1, "preparing", "'jus'");
  add_line("preparing", "Bissap", 1, "ready", "'jus'");
  add_line("preparing", "Bissap", 1, "served", "'jus'");
  add_line("preparing", "Ancien", 1, "pending", "'gone'");
  add_line("preparing", "Libre", 1, "pending");
  add_line("ready", "Bissap", 1, "pending", "'jus'");
  // The order line outlives its menu item and loses the station bar with it, so it is counted
  // under cuisine. Had it stayed with bar, the counts would be 2 for cuisine and 3 for bar.
  sql("DELETE FROM menu_items WHERE id = 'gone'");
  EXPECT_EQ(operations()["station_workload"].dump(),
            R"([{"count":3,"station":"cuisine"},{"count":2,"station":"bar"}])");
}

// It is 00:30 locally on 2026-03-07.
TEST_F(DashboardOperations, TodaysAndUpcomingReservations) {
  // Seven reservations fall on the 7th; without the cancelled one and the no show,
  // today_reservations is 5, the one already past included. The upcoming list is stricter: it
  // starts at the present minute, so 00:30 is in and 00:29 is out, and it drops the postponed and
  // arrived ones.
  reservation("past", "2026-03-07", "00:29");
  reservation("now", "2026-03-07", "00:30", "en_attente");
  reservation("postponed", "2026-03-07", "09:00", "reportee");
  reservation("arrived", "2026-03-07", "10:00", "arrivee");
  reservation("cancelled", "2026-03-07", "11:00", "annulee");
  reservation("no show", "2026-03-07", "12:00", "no_show");
  reservation("evening", "2026-03-07", "20:00");
  // In UTC it is still 21:30 on the 6th, so a panel working with the UTC date and time would list
  // this one as upcoming.
  reservation("yesterday", "2026-03-06", "23:00");
  // Earlier on the clock than 00:30 but on a later date: comparing the time without the date would
  // lose it.
  reservation("next early", "2026-03-08", "00:01");
  reservation("next late", "2026-03-08", "23:00");
  reservation("week", "2026-03-14", "12:00");
  reservation("month", "2026-04-01", "12:00");
  reservation("year", "2027-01-01", "12:00");
  const auto reply = operations();
  EXPECT_EQ(reply["today_reservations"], 5);
  std::vector<std::string> upcoming;
  for (const auto& row : reply["upcoming_reservations"]) upcoming.push_back(row["client_name"]);
  EXPECT_EQ(upcoming, (std::vector<std::string>{"now", "evening", "next early", "next late", "week"}));
  // nlohmann::json keeps object keys sorted, hence the alphabetical order. A row shows neither its
  // id nor its status.
  EXPECT_EQ(reply["upcoming_reservations"][0].dump(),
            R"({"client_name":"now","guest_count":4,"reservation_date":"2026-03-07","reservation_time":"00:30"})");
}

// The history stamps are whole seconds after creation times that are not.
TEST_F(DashboardOperations, AveragePreparationTimeOfTodaysOrders) {
  // seconds holds the time from creation to ready for each order of the case. The average is given
  // in minutes to one decimal: 750 s is 12.5, 753 s is 12.55 and goes up to 12.6, and 600 with 907
  // averages 753.5 s, about 12.558, so 12.6 too. With no order to average the answer is null, not
  // 0.
  struct Case {
    std::vector<int> seconds;
    json minutes;
  };
  const std::vector<Case> cases = {
      {{}, nullptr}, {{750}, 12.5}, {{753}, 12.6}, {{754}, 12.6}, {{600, 900}, 12.5}, {{600, 907}, 12.6},
  };
  // Ready five minutes into today but created the day before. It stays in place for all the cases
  // and would bring in 125 minutes if the day were judged by the history stamp.
  add_order({.id = "yesterday", .created_at = at(-2h), .status = "ready"});
  sql("INSERT INTO order_status_history (id, order_id, to_status, created_at) VALUES ('hy', 'yesterday', 'ready', ?)",
      at(5min));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds.size() == 0 ? 0 : c.seconds.back());
    // The history rows have to go with their orders, since the ids o1 and ho1 come back in the
    // next case.
    sql("DELETE FROM orders WHERE id <> 'yesterday'");
    int n = 0;
    for (const auto seconds : c.seconds) {
      const auto id = "o" + std::to_string(++n);
      // Moves the creation off the whole second, by 0.123457 s for the first order and 0.246914 s
      // for the second.
      const auto created = test::kLocalMidnight + 1min + std::chrono::microseconds(123'457 * n);
      add_order({.id = id, .created_at = to_rfc3339(created), .status = "ready"});
      sql("INSERT INTO order_status_history (id, order_id, from_status, to_status, created_at) "
          "VALUES ('h' || ?1, ?1, 'preparing', 'ready', ?2)",
          id, to_rfc3339(created + std::chrono::seconds(seconds)));
      // An entry for another status at the very moment of creation; taken for the ready one, it
      // would pull the average towards 0.
      sql("INSERT INTO order_status_history (id, order_id, to_status, created_at) VALUES ('s' || ?1, ?1, 'sent', ?2)",
          id, to_rfc3339(created));
    }
    EXPECT_EQ(operations()["average_preparation_time_minutes"], c.minutes);
  }
}

}  // namespace
}  // namespace zel
