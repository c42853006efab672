/*
 * Takes an order from staff on POST "/api/orders" and answers with the created order as JSON.
 * post_order checks the caller, settles the source, then runs orders::create_order on the context
 * that order_context builds from the shared state.
 */
#include "api/orders.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "api/guards.hpp"
#include "api/mod.hpp"
#include "orders/create.hpp"

namespace zel::api {
namespace {

// The sources staff may name; any other becomes "serveur", "client_qr" included.
constexpr std::array<std::string_view, 4> kStaffSources = {"serveur", "caisse", "gerant", "interne"};

http::Response order_reply(const orders::OrderWithItems& order) {
  return http::Response::json(200, orders::json_text(order));
}

http::Response post_order(const AppState& state, http::Request& request, orders::CreateOrderDto body) {
  const auto caller = require_staff(state, request);
  // The comparison is exact: "caisse" is kept, while "Caisse" or an empty source becomes
  // "serveur".
  if (std::find(kStaffSources.begin(), kStaffSources.end(), body.source) == kStaffSources.end())
    body.source = "serveur";
  return order_reply(orders::create_order(order_context(state), body, caller.sub));
}

}  // namespace

orders::Context order_context(const AppState& state) {
  // The lambda captures its own copy of the events pointer, not the reference to the state.
  return {.pool = *state.pool, .clock = *state.clock, .publish = [events = state.events](orders::OrderEvent e) {
            events->publish({std::move(e.event), std::move(e.table_id), std::move(e.data)});
          }};
}

void register_order_routes(Routes& routes) {
  routes.post("/api/orders", with_body<orders::CreateOrderDto>(post_order));
}

}  // namespace zel::api
