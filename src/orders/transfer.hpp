#pragma once
// An open order moved to another table, or placed on one: the order takes the table, which
// shows an order in progress; the table it left is freed when no other open order stands on
// it. One write transaction with the activity row "order.transferred"; then "order.updated"
// for the destination, "table.updated" for the table left (when there was one) and for the
// destination. The order's status, lines and amounts stay as they are.

#include <string>

#include "events/env.hpp"
#include "orders/order.hpp"

namespace zel::orders {

// The order as stored. Throws OrderError: NotFound; Invalid (an unreadable status, "commande
// deja cloturee", "la commande est deja sur cette table", "la table de destination a deja une
// commande active"); Db, also for a table id that names no table. Call it holding no
// transaction.
OrderWithItems transfer_order_table(const events::Env& env, const std::string& order_id, const std::string& table_id,
                                    const std::string& user_id);

}  // namespace zel::orders
