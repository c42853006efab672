#include "orders/announce.hpp"

#include "orders/load.hpp"

namespace zel::orders {

void announce_order_updated(const events::Env& context, const OrderWithItems& order) {
  context.publisher.publish({"order.updated", order.order.table_id, to_value(order)});
}

void announce_service_closed(const events::Env& context, const std::string& table_id, const tables::PartyEnd& end) {
  if (end.service_closed) {
    context.publisher.publish({"table_service.updated", table_id, {{"table_id", table_id}, {"status", "closed"}}});
  }
}

void end_guest_sessions(const events::Env& context, const tables::PartyEnd& end) {
  if (!end.ended_sessions.empty()) context.publisher.end_guest_sessions(end.ended_sessions);
}

void announce_ran_out(const events::Env& context, const std::vector<std::string>& dishes) {
  for (const auto& dish : dishes) {
    context.publisher.publish({"menu.item.out_of_stock", std::nullopt, {{"menu_item_id", dish}}});
    context.publisher.publish(
        {"kitchen.alert", std::nullopt, {{"message", "Plat en rupture de stock"}, {"menu_item_id", dish}}});
  }
}

OrderWithItems announce_lines_changed(const events::Env& context, const std::string& order_id,
                                      const std::vector<std::string>& ran_out) {
  auto order = read_back_order(context.pool, order_id);
  announce_order_updated(context, order);
  announce_ran_out(context, ran_out);
  return order;
}

}  // namespace zel::orders
