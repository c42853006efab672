/*
 * Measures how much a growing history slows the busy requests. Two servers get the same floor,
 * menu and open work but different amounts of past orders and parties, and both stay up for the
 * whole scenario. Each request is then loaded on the two in turns, and its line prints the large
 * server's rate over the small one's: near 1, the history costs that request almost nothing.
 */
#include "list_growth_scenario.hpp"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench_server.hpp"
#include "load.hpp"
#include "support/staff.hpp"

namespace zel::bench {
namespace {

constexpr int kGrowthConnections = 16;
// These two must agree with the row counts written out in the SQL below (i from 0 to 19). They are
// also subtracted from a server's order total, since every table has one open order and every open
// delivery is an order too.
constexpr int kTables = 20;
constexpr int kOpenDeliveries = 20;

// `orders` is the total with the open ones included; `waitlist_entries` counts past parties alone.
struct Size {
  int orders;
  int waitlist_entries;
};
constexpr Size kSmall{1'000, 200};
constexpr Size kLarge{100'000, 20'000};

// Twenty tables of one zone, a menu of 8 dishes of 2 options each, one open order per table,
// and twenty open deliveries, half of them on the road with the driver "lg-d".
constexpr const char* kFloorAndMenu =
    "INSERT INTO table_zones (id, name) VALUES ('lg-z', 'Salle');"
    "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 19) "
    "INSERT INTO restaurant_tables (id, zone_id, number, qr_token, created_at) "
    "SELECT 'lg-t' || i, 'lg-z', '' || (i + 1), 'lg-qr' || i, '2026-01-01T00:00:00+00:00' FROM n;"
    "INSERT INTO menu_categories (id, name) VALUES ('lg-c', 'Plats');"
    "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 7) "
    "INSERT INTO menu_items (id, category_id, name, price, sort_order, created_at) "
    "SELECT 'lg-m' || i, 'lg-c', 'Plat ' || i, 9.5, i, 't0' FROM n;"
    "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 15) "
    "INSERT INTO menu_item_options (id, menu_item_id, name, option_type, price_delta, sort_order) "
    "SELECT 'lg-o' || i, 'lg-m' || (i / 2), 'Option ' || i, 'sauce', 0.5, i % 2 FROM n;"
    "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 19) "
    "INSERT INTO orders (id, order_number, table_id, source, status, total, created_at, updated_at) "
    "SELECT 'lg-open' || i, 'lg-open' || i, 'lg-t' || i, 'serveur', 'sent', 19, '2026-12-15T11:00:00+00:00', "
    "'2026-12-15T11:00:00+00:00' FROM n;"
    "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 19) "
    "INSERT INTO orders (id, order_number, source, status, total, order_type, order_channel, created_at, updated_at) "
    "SELECT 'lg-road' || i, 'lg-road' || i, 'caisse', 'ready', 25, 'delivery', 'telephone', "
    "'2026-12-15T11:30:00+00:00', '2026-12-15T11:30:00+00:00' FROM n;"
    "INSERT INTO delivery_orders (id, order_id, customer_name, customer_phone, address, delivery_fee, driver_id, "
    "delivery_status, payment_method, amount_to_collect, created_at, updated_at) SELECT 'ticket-' || id, id, "
    "'Soa Rakoto', '034 11 000 00', 'Lot II A 12 Analakely', 3000, CASE WHEN rowid % 2 = 0 THEN 'lg-d' END, "
    "CASE WHEN rowid % 2 = 0 THEN 'sortie' ELSE 'en_attente_livreur' END, 'especes', 3025, created_at, created_at "
    "FROM orders WHERE id LIKE 'lg-road%';";

// Paid orders `from` to `to` (exclusive) of two lines each, one every ten minutes back from the
// day before; one in four a delivery the driver "lg-d" delivered, the others spread over the
// tables.
std::string paid_orders(int from, int to) {
  // A WITH clause reaches only its own statement, so this prefix is repeated before each of the
  // three inserts. For 0 to 960 it yields i = 0 to 959. The first row comes out whatever the
  // bound, so `to` must be greater than `from`.
  const auto range = "WITH RECURSIVE n(i) AS (SELECT " + std::to_string(from) +
                     " UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(to - 1) + ") ";
  // SQL text evaluated per row, so an order, its lines and its delivery share one time: i = 6
  // gives 2026-12-13T23:00:00+00:00, sixty minutes before midnight.
  const std::string at = "strftime('%Y-%m-%dT%H:%M:%S+00:00', '2026-12-14', '-' || (i * 10) || ' minutes')";
  // The same test picks the order's type, its missing table and its delivery row, which keeps the
  // three in step: i = 3 is a delivery without a table, i = 4 a meal at lg-t4.
  const std::string delivery = "i % 4 = 3";
  // Orders go in before the lines and deliveries that name them. Two lines at 9.5 make the total
  // of 19, and lg-t0, whose history is read below, gets i = 0, 20, 40 and so on: 48 orders out of
  // 960.
  return range +
         "INSERT INTO orders (id, order_number, table_id, source, status, total, order_type, created_at, updated_at) "
         "SELECT 'lg' || i, 'lg' || i, CASE WHEN " +
         delivery + " THEN NULL ELSE 'lg-t' || (i % " + std::to_string(kTables) + ") END, 'serveur', 'paid', 19, " +
         "CASE WHEN " + delivery + " THEN 'delivery' ELSE 'dine_in' END, " + at + ", " + at + " FROM n;" + range +
         "INSERT INTO order_items (id, order_id, menu_item_id, name_snapshot, price_snapshot, quantity, status, "
         "created_at) SELECT 'lg' || i || '-' || k.k, 'lg' || i, 'lg-m' || k.k, 'Plat', 9.5, 1, 'served', " +
         at + " FROM n, (SELECT 0 AS k UNION ALL SELECT 1) k;" + range +
         "INSERT INTO delivery_orders (id, order_id, delivery_fee, driver_id, delivery_status, payment_method, "
         "settled, created_at, updated_at) SELECT 'lg' || i || '-d', 'lg' || i, 3000, 'lg-d', 'livree', 'especes', "
         "1, " +
         at + ", " + at + " FROM n WHERE " + delivery + ";";
}

// Parties seated on earlier days, one every twenty minutes back from the day before.
std::string past_parties(int count) {
  // For 200 parties i runs from 0 to 199, so the oldest dates from 2026-12-11T05:40. As above, the
  // first row is always produced, so `count` must be at least 1.
  return "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(count - 1) +
         ") INSERT INTO waitlist_entries (id, public_number, guest_count, status, created_at) SELECT 'lg-w' || i, "
         "'A01', 2, 'seated', strftime('%Y-%m-%dT%H:%M:%S+00:00', '2026-12-14', '-' || (i * 20) || ' minutes') "
         "FROM n;";
}

// A server holding `size` orders and past parties, with the driver's login.
class GrowthServer {
 public:
  // The order of the steps matters: the staff account gives the id the driver row points to, the
  // open deliveries name that driver, and the paid orders name the tables and dishes of the floor.
  explicit GrowthServer(Size size) {
    const auto& state = server_.state();
    const auto livreur = test::add_staff(state, {.name = "Rado", .role = "livreur"});
    test::run_sql(state,
                  "INSERT INTO delivery_drivers (id, name, status, user_id, created_at, updated_at) VALUES "
                  "('lg-d', 'Rado', 'en_livraison', '" +
                      livreur + "', 't0', 't0')");
    test::run_sql(state, kFloorAndMenu);
    // Leaves room for the open orders already inserted: 1,000 - 20 - 20 = 960 paid ones on the
    // small server, 99,960 on the large.
    test::run_sql(state, paid_orders(0, size.orders - kTables - kOpenDeliveries));
    test::run_sql(state, past_parties(size.waitlist_entries));
    // Signed for the account linked to "lg-d", so the driver's own list is asked for by the driver
    // who holds the seeded deliveries.
    livreur_ = test::bearer(test::token_for(state, livreur));
  }

  std::uint16_t port() const { return server_.port(); }
  const test::HeaderList& admin() const { return server_.admin(); }
  const test::HeaderList& livreur() const { return livreur_; }

 private:
  BenchServer server_;
  test::HeaderList livreur_;
};

// `wire` is a function because the request text carries a login, and each server has its own.
// `target` is the lowest ratio accepted, which an entry may override.
struct Read {
  const char* name;
  std::function<std::string(const GrowthServer&)> wire;
  // The manager's overview and a table's history read the whole history's pages: the page
  // caches hold them.
  double target = 0.7;
};

std::string get(const std::string& target, const test::HeaderList& headers) {
  return http_request("GET", target, headers);
}

}  // namespace

void list_growth_scenario(std::chrono::milliseconds duration) {
  const GrowthServer small(kSmall);
  const GrowthServer large(kLarge);
  // Works on a copy, so the server's own headers stay as they are for the other requests.
  auto with_body = [](const test::HeaderList& headers) {
    auto out = headers;
    out.emplace_back("content-type", "application/json");
    return out;
  };
  // The POST comes last, so whatever it writes cannot weigh on the reads measured before it.
  const std::vector<Read> reads = {
      {"GET /api/orders?limit=50", [](const GrowthServer& s) { return get("/api/orders?limit=50", s.admin()); }},
      {"GET /api/tables", [](const GrowthServer& s) { return get("/api/tables", s.admin()); }},
      {"GET /api/client/table/:qr_token", [](const GrowthServer&) { return get("/api/client/table/lg-qr0", {}); }},
      {"GET /api/delivery/orders", [](const GrowthServer& s) { return get("/api/delivery/orders", s.admin()); }},
      {"GET /api/delivery/orders/mine",
       [](const GrowthServer& s) { return get("/api/delivery/orders/mine", s.livreur()); }},
      {"GET /api/dashboard/operations",
       [](const GrowthServer& s) { return get("/api/dashboard/operations", s.admin()); }, 0.8},
      {"GET /api/tables/:id/history", [](const GrowthServer& s) { return get("/api/tables/lg-t0/history", s.admin()); },
       0.8},
      {"POST /api/waitlist",
       [&](const GrowthServer& s) {
         return http_request("POST", "/api/waitlist", with_body(s.admin()), R"({"guest_count":2})");
       }},
  };
  for (const auto& read : reads) {
    auto load_on = [&](const GrowthServer& server) {
      // The request text is built here, once per server and before any load starts, then reused
      // for every share. `server` stays a reference to `small` or `large`, which outlive the loop.
      return [&, wire = read.wire(server)](std::chrono::milliseconds share) {
        return run_load({.port = server.port(), .request = wire, .connections = kGrowthConnections, .duration = share});
      };
    };
    const auto [grown, baseline] = in_turns(load_on(large), load_on(small), duration);
    // Large over small: 700 a second against 1,000 gives 0.7, just enough for the default target.
    const double ratio = grown.per_second() / baseline.per_second();
    // The printed ratio is rounded but the verdict uses the exact one: 0.696 shows as 0.7 and
    // still misses a target of 0.7. An error on either server also fails the line.
    print({{"scenario", "list_growth"},
           {"read", read.name},
           {"server", figures(grown)},
           {"baseline",
            {{"name", "the same read at 1,000 orders and 200 past parties, in rotated rounds"},
             {"figures", figures(baseline)}}},
           {"ratio", std::round(ratio * 100) / 100},
           {"target", fmt::format("ratio >= {} at 100,000 orders and 20,000 past parties", read.target)},
           {"met", grown.errors == 0 && baseline.errors == 0 && ratio >= read.target}});
  }
}

}  // namespace zel::bench
