#pragma once
// Events that several order changes announce, on the change's write: they are sent once it has
// committed.

#include <string>
#include <vector>

#include "db/database.hpp"
#include "events/announcer.hpp"
#include "orders/order.hpp"
#include "tables/service.hpp"

namespace zel::orders {

// "order.updated" with the whole order, for the order's table (none without one).
void announce_order_updated(events::Announcer& announce, const OrderWithItems& order);

// After a change that ended the party seated at the table: "table_service.updated" when its
// service closed.
void announce_service_closed(events::Announcer& announce, const std::string& table_id, const tables::PartyEnd& end);

// The party's guest sessions ended, told once every event of the change has been sent.
void end_guest_sessions(events::Announcer& announce, const tables::PartyEnd& end);

// "menu.item.out_of_stock" then "kitchen.alert" for each dish, in turn, whose last counted
// portions a change took.
void announce_ran_out(events::Announcer& announce, const std::vector<std::string>& dishes);

// Last in a change of the order's lines, on its write: the order read there, then
// "order.updated" and the dishes that ran out. Throws OrderError (NotFound, Db) when the order
// cannot be read, which fails the change.
OrderWithItems announce_lines_changed(db::Database& db, events::Announcer& announce, const std::string& order_id,
                                      const std::vector<std::string>& ran_out = {});

}  // namespace zel::orders
