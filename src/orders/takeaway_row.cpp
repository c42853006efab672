/*
 * Stores the customer details of a takeaway order as one row tied to it by order_id, under a fresh
 * id and the clock's present time.
 */
#include "orders/takeaway_row.hpp"

#include "common/ids.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"

namespace zel::orders {
namespace {

constexpr const char* kInsertRow =
    "INSERT INTO takeaway_orders (id, order_id, customer_name, customer_phone, pickup_time, created_at) "
    "VALUES (?, ?, ?, ?, ?, ?)";

}  // namespace

void insert_takeaway_row(db::Write& write, const Clock& clock, const std::string& order_id,
                         const TakeawayCustomer& customer) {
  // Values bind by position and must follow kInsertRow's column list.
  db::exec(write.db(), kInsertRow, new_id(), order_id, customer.name, customer.phone, customer.pickup_time,
           now_rfc3339(clock));
}

}  // namespace zel::orders
