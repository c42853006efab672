/*
 * Inserts 5,000 customers, then times one phone search two ways: over HTTP against the running
 * server, and as a direct call that also builds the reply. Both sides get their time through
 * in_turns, at a parallelism of 16, and the target asks for no HTTP error and at least 0.3 of the
 * in-process rate.
 */
#include "customer_search_scenario.hpp"

#include <string>

#include "api/routes.hpp"
#include "delivery/customers.hpp"
#include "load.hpp"
#include "support/staff.hpp"

namespace zel::bench {

void customer_search_scenario(const AppState& state, std::uint16_t port, const test::HeaderList& headers,
                              std::chrono::milliseconds duration) {
  constexpr int kConnections = 16;
  // Phones run from '034 0000001' to '034 0005000', so the searched prefix '034 00' matches each
  // of these cards.
  test::run_sql(state,
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
                "INSERT INTO delivery_customers (id, name, phone, address, district, landmark, notes, flagged, "
                "created_at, updated_at) SELECT 'bench-c' || i, 'Client ' || i, '034 ' || printf('%07d', i), "
                "'Lot II A ' || i, 'Analakely', 'Pres de la gare', 'Sonner deux fois', i % 50 = 0, "
                "'2026-03-01T10:00:00+00:00', '2026-03-01T10:00:00.' || printf('%06d', i) || 'Z' FROM n");
  const std::string q = "034 00";
  // Decodes to the same text as `q`; change both together, or the two sides search for different
  // things.
  const auto search = http_request("GET", "/api/delivery/customers/search?q=034%2000", headers);
  const auto [real, in_process] = in_turns(
      [&](std::chrono::milliseconds share) {
        return run_load({.port = port, .request = search, .connections = kConnections, .duration = share});
      },
      [&](std::chrono::milliseconds share) {
        return run_in_process(
            [&] {
              auto connection = state.pool->acquire();
              api::list_reply(delivery::search_customers(connection.db(), q, 20));
            },
            kConnections, share);
      },
      duration);
  print_against("customer_search", real, "the same search and reply in-process, one thread per connection", in_process,
                "ratio >= 0.3", real.errors == 0 && real.per_second() >= 0.3 * in_process.per_second());
}

}  // namespace zel::bench
