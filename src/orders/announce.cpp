#include "orders/announce.hpp"

#include "orders/load.hpp"

namespace zel::orders {

void announce_order_updated(const events::Env& env, const OrderWithItems& order) {
  env.publisher.publish({"order.updated", order.order.table_id, to_value(order)});
}

void announce_service_closed(const events::Env& env, const std::string& table_id, const tables::PartyEnd& end) {
  if (end.service_closed) {
    env.publisher.publish({"table_service.updated", table_id, {{"table_id", table_id}, {"status", "closed"}}});
  }
}

void end_guest_sessions(const events::Env& env, const tables::PartyEnd& end) {
  if (!end.ended_sessions.empty()) env.publisher.end_guest_sessions(end.ended_sessions);
}

void announce_ran_out(const events::Env& env, const std::vector<std::string>& dishes) {
  for (const auto& dish : dishes) {
    env.publisher.publish({"menu.item.out_of_stock", std::nullopt, {{"menu_item_id", dish}}});
    env.publisher.publish(
        {"kitchen.alert", std::nullopt, {{"message", "Plat en rupture de stock"}, {"menu_item_id", dish}}});
  }
}

OrderWithItems announce_lines_changed(const events::Env& env, const std::string& order_id,
                                      const std::vector<std::string>& ran_out) {
  auto order = read_back_order(env.pool, order_id);
  announce_order_updated(env, order);
  announce_ran_out(env, ran_out);
  return order;
}

}  // namespace zel::orders
