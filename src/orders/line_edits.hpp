#pragma once
// The lines of an order that the kitchen has not accepted yet (draft or sent): added, changed
// in quantity, removed. Each change runs in one write transaction, in which the order's state
// is checked again; the order's subtotal is computed again from its lines, then its totals, and
// counted portions follow the lines: a new line or a raised quantity takes them (and the
// recipe's stock) as a new order does, a lowered or removed one gives back no more than it took
// (a sold-out dish with portions again is disponible).
// The order is read on that transaction and, once it commits, "order.updated" is sent, then
// "menu.item.out_of_stock" and "kitchen.alert" for a dish whose last portions it took. None
// writes an activity row.
//
// Each returns the order as stored and throws OrderError: NotFound (no such order, or no such
// line in it), Invalid (an unreadable status, kNoLongerEditable, a refused line), Db. Call
// them holding no transaction.

#include <cstdint>
#include <functional>
#include <string>

#include "db/database.hpp"
#include "events/env.hpp"
#include "orders/order.hpp"
#include "orders/requests.hpp"

namespace zel::orders {

struct LineAddition {
  std::string order_id;
  NewOrderItemDto line;
  bool options_priced_by_menu = false;  // a guest's line
  bool may_discount = false;            // a staff line's option may lower its price
  // The caller's own check, run after the order's editability on each of the order's checks:
  // before the write transaction and again on it. It may refuse with any ApiError, thrown
  // unchanged.
  std::function<void(db::Database&)> admit{};
};

// Refused as a new order's line is, except that an unknown dish is "plat introuvable"; and
// "une commande compte au plus 500 lignes" for a line more than the order may hold.
OrderWithItems add_order_item(const events::Env& env, const LineAddition& addition);

struct QuantityChange {
  std::string order_id;
  std::string line_id;
  std::int64_t quantity = 0;
  bool may_add_portions = true;  // false: a raise is ApiError 403
};

// The quantity's bounds are checked before the order is read. A raise is checked
// against the dish as that many more portions of a new line would be; the line keeps its
// price.
OrderWithItems change_item_quantity(const events::Env& env, const QuantityChange& change);

OrderWithItems remove_order_item(const events::Env& env, const std::string& order_id, const std::string& line_id);

}  // namespace zel::orders
