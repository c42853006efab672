// Moving an order to another table, merging two orders, splitting one: the floor managers'.

#include "api/guards.hpp"
#include "api/orders/requests.hpp"
#include "api/orders/routes.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "orders/merge.hpp"
#include "orders/split.hpp"
#include "orders/transfer.hpp"
#include "state/engine_env.hpp"

namespace zel::api {
namespace {

// The path names the order that moves and the body the table it goes to. Of the caller only the
// account's sub is passed on, as the one who acts.
http::Response transfer_table(const AppState& state, http::Request& request, TransferTableDto body,
                              const auth::Claims& caller) {
  return order_reply(
      orders::transfer_order_table(engine_env(state), std::string(request.param("id")), body.table_id, caller.sub));
}

// The path names one order and the body the other. Both ids are strings, so swapping the two
// arguments would still compile and would exchange the roles of the orders.
http::Response merge(const AppState& state, http::Request& request, MergeOrdersDto body, const auth::Claims& caller) {
  return order_reply(
      orders::merge_orders(engine_env(state), std::string(request.param("id")), body.source_order_id, caller.sub));
}

http::Response split(const AppState& state, http::Request& request, SplitOrderDto body, const auth::Claims& caller) {
  return order_reply(
      orders::split_order(engine_env(state), std::string(request.param("id")), body.item_ids, caller.sub));
}

}  // namespace

void register_order_regroup_routes(Routes& routes) {
  // The guard returns staff claims and not a StaffOrGuest, which is why these handlers need no
  // case for guests.
  routes.post("/api/orders/:id/transfer-table",
              with_body<TransferTableDto>(require_admin_gerant_or_chef_service, transfer_table));
  routes.post("/api/orders/:id/merge", with_body<MergeOrdersDto>(require_admin_gerant_or_chef_service, merge));
  routes.post("/api/orders/:id/split", with_body<SplitOrderDto>(require_admin_gerant_or_chef_service, split));
}

}  // namespace zel::api
