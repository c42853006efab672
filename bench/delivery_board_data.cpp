/*
 * Fills the delivery tables by plain SQL in an order that matters: the driver, the open orders,
 * their tickets, then the delivered orders and theirs. Tickets are made by selecting from the
 * orders already stored, so each step depends on what the earlier ones left there.
 */
#include "delivery_board_data.hpp"

#include "support/staff.hpp"

namespace zel::bench {

void arrange_delivery_board(const AppState& state) {
  test::run_sql(state,
                "INSERT INTO delivery_drivers (id, name, status, created_at, updated_at) VALUES ('bench-driver', "
                "'Rado', 'en_livraison', 't0', 't0')");
  test::run_sql(state,
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
                "INSERT INTO orders (id, order_number, source, status, subtotal, total, order_type, order_channel, "
                "created_at, updated_at) SELECT 'delivery-' || i, 'CMD-L' || i, 'caisse', 'preparing', 25, 25, "
                "'delivery', 'telephone', '2026-01-01T00:00:00.' || printf('%06d', i) || 'Z', 't0' FROM n");
  // Has to run before the delivered orders are inserted, since it takes every order of type
  // 'delivery'. Even rowids get the driver; for odd ones the CASE has no ELSE, so the driver is
  // NULL and the ticket waits for one. The amount to collect is the total of 25 plus the fee of
  // 3000.
  test::run_sql(state,
                "INSERT INTO delivery_orders (id, order_id, customer_name, customer_phone, address, district, "
                "delivery_fee, driver_id, delivery_status, payment_method, amount_to_collect, notes, created_at, "
                "updated_at) SELECT 'ticket-' || id, id, 'Soa Rakoto', '034 11 000 00', 'Lot II A 12 Analakely', "
                "'Analakely', 3000, CASE WHEN rowid % 2 = 0 THEN 'bench-driver' END, CASE WHEN rowid % 2 = 0 THEN "
                "'assignee' ELSE 'en_attente_livreur' END, 'especes', 3025, 'Sonner deux fois', 't0', 't0' "
                "FROM orders WHERE order_type = 'delivery'");
  // One order every 864 s makes 100 a day, cut to whole minutes: order 1 is 14 minutes before
  // 2025-12-31, order 100 one day before, order 36,500 365 days before. All are older than the
  // open ones.
  test::run_sql(
      state,
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 36500) "
      "INSERT INTO orders (id, order_number, source, status, subtotal, total, order_type, order_channel, "
      "created_at, updated_at) SELECT 'delivered-' || i, 'CMD-Y' || i, 'caisse', 'paid', 25, 25, 'delivery', "
      "'telephone', strftime('%Y-%m-%dT%H:%M:%S+00:00', '2025-12-31', '-' || (i * 864 / 60) || ' minutes'), 't0' "
      "FROM n");
  test::run_sql(state,
                "INSERT INTO delivery_orders (id, order_id, customer_name, customer_phone, address, district, "
                "delivery_fee, driver_id, delivery_status, payment_method, amount_to_collect, settled, "
                "created_at, updated_at) SELECT 'ticket-' || id, id, 'Soa Rakoto', '034 11 000 00', "
                "'Lot II A 12 Analakely', 'Analakely', 3000, 'bench-driver', 'livree', 'especes', 3025, 1, "
                "created_at, created_at FROM orders WHERE id LIKE 'delivered-%'");
}

}  // namespace zel::bench
