#pragma once
// Chosen lines of an open order moved to a new order, numbered in the same transaction, that
// copies the first one's table, server, source, status, type and channel. Both orders' amounts
// follow the lines moved; the first keeps its discount. One write transaction with the
// activity row "order.split"; then "order.created" for the new order and "order.updated" for
// the first.

#include <string>
#include <vector>

#include "events/env.hpp"
#include "orders/order.hpp"

namespace zel::orders {

// The new order as stored. A line named twice moves once and counts once. Throws OrderError:
// Invalid "selectionnez au moins un article" before anything is read; NotFound; Invalid for an
// unreadable status, "commande deja cloturee", "impossible de separer une commande qui a deja
// des paiements" while it has a valid one, "article introuvable dans cette commande" (the
// first such id), and "impossible de separer tous les articles : la commande d'origine
// resterait vide" when every line of the order is chosen; Db. Call it holding no transaction.
OrderWithItems split_order(const events::Env& env, const std::string& order_id,
                           const std::vector<std::string>& line_ids, const std::string& user_id);

}  // namespace zel::orders
