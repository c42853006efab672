#pragma once
// The rows the write scenarios act on, and the requests that use them.

#include <cstdint>
#include <string>

#include "db/database.hpp"
#include "state/app_state.hpp"

namespace zel::bench {

// Three dishes whose portions are not counted, each with a recipe of two stock items; the
// body of an order of one of each.
std::string arrange_order(const AppState& state);

// Dish `id` at 12.5, its portions not counted, in a category of its own.
void arrange_dish(const AppState& state, const std::string& id);

// The number of the order placed last, as the program counts them; 0 before the first.
std::int64_t last_order_number(db::Database& db);

// Served orders enough for every payment a scenario can send, "bench-1" to "bench-<kServedOrders>",
// one write for them all.
inline constexpr int kServedOrders = 300000;
void arrange_served_orders(const AppState& state);

// The cash desk's payment of the whole of served order `n`, with a key of its own.
std::string served_order_payment(std::int64_t n);

// The served order paid last, when they are paid one each in their order: the payments made.
std::int64_t last_paid_order(db::Database& db);

}  // namespace zel::bench
