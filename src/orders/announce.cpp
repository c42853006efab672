/*
 * Turns the results of an order change into events published on the caller's Announcer. The
 * functions open no write of their own, and publish in the order they are called. Changes to lines
 * go through announce_lines_changed, which reads the order back and passes it to the two
 * announcements it needs.
 */
#include "orders/announce.hpp"

#include "orders/load.hpp"

namespace zel::orders {

void announce_order_updated(events::Announcer& announce, const OrderWithItems& order) {
  announce.publish({"order.updated", order.order.table_id, to_value(order)});
}

void announce_service_closed(events::Announcer& announce, const std::string& table_id, const tables::PartyEnd& end) {
  if (end.service_closed) {
    announce.publish({"table_service.updated", table_id, {{"table_id", table_id}, {"status", "closed"}}});
  }
}

void end_guest_sessions(events::Announcer& announce, const tables::PartyEnd& end) {
  if (!end.ended_sessions.empty()) announce.end_guest_sessions(end.ended_sessions);
}

void announce_ran_out(events::Announcer& announce, const std::vector<std::string>& dishes) {
  for (const auto& dish : dishes) {
    announce.publish({"menu.item.out_of_stock", std::nullopt, {{"menu_item_id", dish}}});
    announce.publish(
        {"kitchen.alert", std::nullopt, {{"message", "Plat en rupture de stock"}, {"menu_item_id", dish}}});
  }
}

OrderWithItems announce_lines_changed(db::Database& db, events::Announcer& announce, const std::string& order_id,
                                      const std::vector<std::string>& ran_out) {
  // Loaded before anything is published, so an unreadable order throws with no event queued here.
  // The caller's line changes must already be written.
  auto order = load_order_with_items(db, order_id);
  announce_order_updated(announce, order);
  announce_ran_out(announce, ran_out);
  return order;
}

}  // namespace zel::orders
