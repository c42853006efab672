#pragma once
// Events that several order changes send once they have committed.

#include <string>
#include <vector>

#include "events/env.hpp"
#include "orders/order.hpp"
#include "tables/service.hpp"

namespace zel::orders {

// "order.updated" with the whole order, for the order's table (none without one).
void announce_order_updated(const events::Env& env, const OrderWithItems& order);

// After a change that ended the party seated at the table: "table_service.updated" when its
// service closed.
void announce_service_closed(const events::Env& env, const std::string& table_id, const tables::PartyEnd& end);

// The party's guest sessions ended, told once every event of the change has been sent.
void end_guest_sessions(const events::Env& env, const tables::PartyEnd& end);

// "menu.item.out_of_stock" then "kitchen.alert" for each dish, in turn, whose last counted
// portions a change took.
void announce_ran_out(const events::Env& env, const std::vector<std::string>& dishes);

// After a change of the order's lines has committed: the order read back, then "order.updated"
// and the dishes that ran out. Throws OrderError (NotFound, Db) when the order cannot be read;
// nothing is announced then.
OrderWithItems announce_lines_changed(const events::Env& env, const std::string& order_id,
                                      const std::vector<std::string>& ran_out = {});

}  // namespace zel::orders
