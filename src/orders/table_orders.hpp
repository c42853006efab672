#pragma once
// The orders of one table as the floor shows them. An order is open while it is neither paid
// nor cancelled.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/database.hpp"
#include "orders/order.hpp"

namespace zel::orders {

// The number of the table's open orders, drafts included. Throws db::DbError.
std::int64_t open_order_count(db::Database& db, const std::string& table_id);

// The table's newest open order by created_at, drafts included. Throws db::DbError.
std::optional<Order> current_open_order(db::Database& db, const std::string& table_id);

// The table's 50 newest orders of every status, newest first. Throws db::DbError.
std::vector<Order> order_history(db::Database& db, const std::string& table_id);

}  // namespace zel::orders
