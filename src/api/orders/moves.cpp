// Sending, serving, asking for the bill and cancelling: each a move of the status machine,
// after the caller's right to it.

#include "api/guards.hpp"
#include "api/orders/guest_pace.hpp"
#include "api/orders/requests.hpp"
#include "api/orders/routes.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "auth/role.hpp"
#include "common/text.hpp"
#include "orders/status_change.hpp"
#include "state/engine_env.hpp"

namespace zel::api {
namespace {

using orders::OrderStatus;

http::Response move_to(const AppState& state, orders::StatusChangeRequest change) {
  return order_reply(orders::change_order_status(engine_env(state), change));
}

http::Response move_to(const AppState& state, const std::string& order_id, OrderStatus target,
                       const auth::StaffOrGuest& caller) {
  return move_to(state, {.order_id = order_id, .target = target, .user_id = acting_user(caller)});
}

// A move that staff and the guests of the order's table may both ask for.
Handler move_for_caller(OrderStatus target) {
  return [target](const AppState& state, http::Request& request) {
    const auto caller = require_staff_or_guest(state, request);
    const std::string id(request.param("id"));
    load_order_for_caller(state, id, caller);
    return move_to(state, id, target, caller);
  };
}

// Only staff say that the dishes reached the table; a guest is refused before the order is read.
http::Response serve_order(const AppState& state, http::Request& request) {
  const auto caller = require_staff_or_guest(state, request);
  if (!std::holds_alternative<auth::Claims>(caller)) throw ApiError::forbidden();
  return move_to(state, std::string(request.param("id")), OrderStatus::Served, caller);
}

// Admin, gerant and the holders of "orders.cancel" may cancel an order the kitchen has accepted.
// An unknown role is 400 where the right is `needed`, else no right.
bool may_cancel_accepted(const AppState& state, const auth::StaffOrGuest& caller, bool needed) {
  const auto* staff = std::get_if<auth::Claims>(&caller);
  if (!staff) return false;
  const auto role = auth::parse_role(staff->role);
  if (!role && needed) throw ApiError::bad_request(auth::unknown_role_message(staff->role));
  return role && holds_right(state, *staff, *role, "orders.cancel");
}

// Before the kitchen has accepted it, whoever reaches the order may cancel it; later only those
// with the right. The engine judges again on the status it reads in its transaction.
http::Response cancel_order(const AppState& state, http::Request& request, CancelOrderDto body,
                            const auth::StaffOrGuest& caller) {
  const std::string id(request.param("id"));
  const auto order = load_order_for_caller(state, id, caller);
  const auto status = orders::parse_status(order.status);
  if (!status) throw ApiError::bad_request(orders::unknown_status_message(order.status));
  const bool accepted = *status != OrderStatus::Draft && *status != OrderStatus::Sent;
  const bool may_cancel = may_cancel_accepted(state, caller, accepted);
  if (accepted && !may_cancel) throw ApiError::forbidden();
  if (trim_white_space(body.reason).empty()) throw ApiError::bad_request("un motif d'annulation est requis");
  GuestSpend spend(state, request, caller, id);
  return spend.paid(move_to(state, {.order_id = id,
                                    .target = OrderStatus::Cancelled,
                                    .user_id = acting_user(caller),
                                    .reason = std::move(body.reason),
                                    .may_cancel_accepted = may_cancel}));
}

}  // namespace

void register_order_move_routes(Routes& routes) {
  routes.post("/api/orders/:id/send", move_for_caller(OrderStatus::Sent));
  routes.post("/api/orders/:id/serve", serve_order);
  routes.post("/api/orders/:id/request-bill", move_for_caller(OrderStatus::BillRequested));
  routes.post("/api/orders/:id/cancel", with_body<CancelOrderDto>(require_staff_or_guest, cancel_order));
}

}  // namespace zel::api
