#include "list_growth_scenario.hpp"

#include <array>
#include <cmath>
#include <string>

#include "bench_server.hpp"
#include "load.hpp"
#include "support/staff.hpp"

namespace zel::bench {
namespace {

constexpr int kGrowthConnections = 16;
constexpr int kTables = 20;
constexpr int kFirstOrders = 1'000;
constexpr int kAllOrders = 100'000;

// Twenty tables of one zone, a menu of 8 dishes of 2 options each, one open order per table.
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
    "'2026-12-15T11:00:00+00:00' FROM n;";

// Paid orders `from` to `to` (exclusive) of two lines each, spread over the tables, one every
// ten minutes back from the day before.
std::string paid_orders(int from, int to) {
  const auto range = "WITH RECURSIVE n(i) AS (SELECT " + std::to_string(from) +
                     " UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(to - 1) + ") ";
  const std::string at = "strftime('%Y-%m-%dT%H:%M:%S+00:00', '2026-12-14', '-' || (i * 10) || ' minutes')";
  return range +
         "INSERT INTO orders (id, order_number, table_id, source, status, total, created_at, updated_at) "
         "SELECT 'lg' || i, 'lg' || i, 'lg-t' || (i % " +
         std::to_string(kTables) + "), 'serveur', 'paid', 19, " + at + ", " + at + " FROM n;" + range +
         "INSERT INTO order_items (id, order_id, menu_item_id, name_snapshot, price_snapshot, quantity, status, "
         "created_at) SELECT 'lg' || i || '-' || k.k, 'lg' || i, 'lg-m' || k.k, 'Plat', 9.5, 1, 'served', " +
         at + " FROM n, (SELECT 0 AS k UNION ALL SELECT 1) k;";
}

struct Read {
  const char* name;
  std::string wire;
};

std::array<Samples, 3> measure(std::uint16_t port, const std::array<Read, 3>& reads,
                               std::chrono::milliseconds duration) {
  std::array<Samples, 3> out;
  for (std::size_t i = 0; i < reads.size(); ++i) {
    out[i] =
        run_load({.port = port, .request = reads[i].wire, .connections = kGrowthConnections, .duration = duration});
  }
  return out;
}

}  // namespace

void list_growth_scenario(std::chrono::milliseconds duration) {
  const BenchServer server;
  test::run_sql(server.state(), kFloorAndMenu);
  test::run_sql(server.state(), paid_orders(0, kFirstOrders - kTables));
  const std::array<Read, 3> reads = {
      Read{"GET /api/orders?limit=50", http_request("GET", "/api/orders?limit=50", server.admin())},
      Read{"GET /api/tables", http_request("GET", "/api/tables", server.admin())},
      Read{"GET /api/client/table/:qr_token", http_request("GET", "/api/client/table/lg-qr0")},
  };
  const auto small = measure(server.port(), reads, duration);
  test::run_sql(server.state(), paid_orders(kFirstOrders - kTables, kAllOrders - kTables));
  const auto large = measure(server.port(), reads, duration);
  for (std::size_t i = 0; i < reads.size(); ++i) {
    const double ratio = large[i].per_second() / small[i].per_second();
    print({{"scenario", "list_growth"},
           {"read", reads[i].name},
           {"server", figures(large[i])},
           {"baseline", {{"name", "the same read at 1,000 orders"}, {"figures", figures(small[i])}}},
           {"ratio", std::round(ratio * 100) / 100},
           {"target", "ratio >= 0.7 at 100,000 orders (deep OFFSET pages stay linear in the offset)"},
           {"met", large[i].errors == 0 && ratio >= 0.7}});
  }
}

}  // namespace zel::bench
