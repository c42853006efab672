#pragma once
// One open order folded into another: every line of the source moves to the target, whose
// subtotal and discount take the source's and whose totals are computed again; the source is cancelled with the
// reason "Fusionnee avec " and the target's number (the fraud report leaves such cancellations
// out), without the status machine: its portions are not given back and its table's service
// stays open. The source's table is to be cleaned when it is not the target's. One write
// transaction with the history row and the activity row "order.merged"; then "order.updated"
// for the target and "order.cancelled" {"id"} for the source.

#include <string>

#include "events/env.hpp"
#include "orders/order.hpp"

namespace zel::orders {

// The target as stored. Throws OrderError: Invalid "impossible de fusionner une commande avec
// elle-meme" before anything is read; NotFound (target first); Invalid for an unreadable
// status, "une des commandes est deja cloturee" (target first) and "impossible de fusionner une
// commande qui a deja des paiements", then "une commande compte au plus 500 lignes" when both
// hold more together; Db. Call it holding no transaction.
OrderWithItems merge_orders(const events::Env& env, const std::string& target_id, const std::string& source_id,
                            const std::string& user_id);

}  // namespace zel::orders
