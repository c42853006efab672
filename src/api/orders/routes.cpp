#include "api/orders/routes.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "api/guards.hpp"
#include "api/orders/guest.hpp"
#include "api/orders/guest_pace.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "db/statement.hpp"
#include "orders/create.hpp"
#include "state/engine_env.hpp"

namespace zel::api {
namespace {

constexpr const char* kOrdersUnderKey = "SELECT COUNT(*) FROM orders WHERE idempotency_key = ?";

// The sources staff may name; any other becomes "serveur", "client_qr" included.
constexpr std::array<std::string_view, 4> kStaffSources = {"serveur", "caisse", "gerant", "interne"};

void take_staff_source(orders::CreateOrderDto& body) {
  if (std::find(kStaffSources.begin(), kStaffSources.end(), body.source) == kStaffSources.end())
    body.source = "serveur";
}

// The account behind a staff token and its right to discount, read on the order's own
// transaction: the writers' connection keeps its pages across commits, where a pooled one reads
// them again after each.
http::Response post_staff_order(const AppState& state, orders::CreateOrderDto& body, const auth::Claims& staff) {
  take_staff_source(body);
  const auto admit = [&](db::Database& db, orders::CreateOrderDto& admitted) {
    bool holds = false;
    try {
      holds = auth::holds_session(db, staff);
      if (holds) admitted.may_discount = may_discount(db, staff);
    } catch (const db::DbError&) {
      throw ApiError::unauthorized(500);
    }
    if (!holds) throw ApiError::unauthorized();
  };
  return order_reply(orders::create_order(engine_env(state), body, staff.sub, {}, admit));
}

http::Response post_order(const AppState& state, http::Request& request, orders::CreateOrderDto body) {
  // With a guest token beside it, a staff token whose account no longer holds gives way to the
  // guest: that case takes the common guard.
  if (!request.header("x-guest-token")) {
    if (const auto staff = auth::bearer_claims(*state.jwt_secret, *state.clock, request.headers))
      return post_staff_order(state, body, *staff);
  }
  const auto caller = require_staff_or_guest(state, request);
  if (const auto* staff = std::get_if<auth::Claims>(&caller)) {
    take_staff_source(body);
    body.may_discount = may_discount(state, *staff);
    return order_reply(orders::create_order(engine_env(state), body, staff->sub));
  }
  const auto& guest = std::get<auth::GuestSession>(caller);
  if (!client_order_flags(*state.pool).allow_client_order) {
    throw ApiError::bad_request("Les commandes depuis le QR sont desactivees pour le moment. Appelez le serveur.");
  }
  ensure_guest_table_service(state, guest.table_id);
  GuestSpend spend(state, request, guest);
  body.table_id = guest.table_id;
  body.source = "client_qr";
  // The table's waiting lines are counted on the order's own write transaction: counted before
  // it, parallel orders would each find the room of one. A key already stored is answered with
  // its order again, which adds no line and costs the table nothing.
  bool replayed = false;
  const auto room = [&](db::Database& db, orders::CreateOrderDto& admitted) {
    const auto& key = admitted.idempotency_key;
    replayed = key && !key->empty() && db::query_scalar<std::int64_t>(db, kOrdersUnderKey, *key) > 0;
    if (!replayed) check_waiting_lines(db, guest.table_id, admitted.items.size());
  };
  auto order = orders::create_order(engine_env(state), body, std::nullopt, {}, room);
  // Keys are looked up across every order: one that names another table's order must not
  // hand it to this guest.
  if (order.order.table_id != guest.table_id) throw ApiError::forbidden();
  return replayed ? order_reply(order) : spend.paid(order_reply(order));
}

}  // namespace

http::Response order_reply(const orders::OrderWithItems& order) {
  return http::Response::json(200, orders::json_text(order));
}

std::optional<std::string> acting_user(const auth::StaffOrGuest& caller) {
  if (const auto* staff = std::get_if<auth::Claims>(&caller)) return staff->sub;
  return std::nullopt;
}

void register_order_routes(Routes& routes) {
  // Staff and guests both post orders: the handler tells them apart once the texts are checked.
  routes.post("/api/orders", with_body<orders::CreateOrderDto>(post_order));
  register_order_read_routes(routes);
  register_order_move_routes(routes);
  register_order_line_routes(routes);
  register_order_regroup_routes(routes);
}

}  // namespace zel::api
