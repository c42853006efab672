/*
 * Turns a request into a known caller, and refuses by throwing ApiError. The staff guards start
 * from require_staff, which authenticates from the headers, then compare the role with a list or
 * look up a permission; they hand back the claims, so a handler need not authenticate again. The
 * loopback and origin checks use no token and judge the peer address and the Origin headers
 * instead. Access to one delivery or one order takes a further step, once the order id is known.
 */
#include "api/guards.hpp"

#include <utility>

#include <boost/asio/ip/address.hpp>

#include <fmt/format.h>

#include "api/routes.hpp"
#include "auth/permissions.hpp"
#include "auth/role.hpp"
#include "http/peer_slots.hpp"
#include "orders/load.hpp"
#include "shell/gtk/interface_scheme.hpp"

namespace zel::api {
namespace {

using auth::Role;

// The name part of a Host value: "[::1]:4180" gives "::1", "10.0.0.2:4180" gives "10.0.0.2".
std::string_view host_name(std::string_view host) {
  if (host.starts_with('[')) {
    const auto close = host.find(']');
    // An unclosed bracket gives an empty name, which is_fixed_name refuses. In "[::1]:4180" the
    // bracket closes at index 4, so the three characters from index 1 are kept.
    return close == std::string_view::npos ? std::string_view() : host.substr(1, close - 1);
  }
  return host.substr(0, host.find(':'));
}

// A name that no DNS answer can point elsewhere, so that a page on a rebound name never
// counts as the server's own.
bool is_fixed_name(std::string_view name) {
  if (http::iequals(name, "localhost")) return true;
  boost::system::error_code ec;
  // The error_code overload reports a name that is no address through `ec` instead of throwing.
  boost::asio::ip::make_address(std::string(name), ec);
  return !ec;
}

bool is_own_origin(std::string_view origin, std::uint16_t lan_port, std::optional<std::string_view> host) {
  if (origin == shell::gtk::kInterfaceOrigin) return true;
  for (const char* name : {"localhost", "127.0.0.1", "[::1]"}) {
    if (origin == fmt::format("http://{}:{}", name, lan_port)) return true;
  }
  return host && is_fixed_name(host_name(*host)) && http::iequals(origin, fmt::format("http://{}", *host));
}

auth::Claims require_role(const AppState& state, const http::Request& request, std::initializer_list<Role> allowed) {
  auto claims = require_staff(state, request);
  if (!auth::role_in(claims.role, allowed)) throw ApiError::forbidden();
  return claims;
}

constexpr const char* kAssignedDriver =
    "SELECT 1 FROM delivery_orders d JOIN delivery_drivers dr ON dr.id = d.driver_id "
    "WHERE d.order_id = ? AND dr.user_id = ?";

// The caller's role, and whether it manages deliveries.
std::pair<Role, bool> delivery_role(const AppState& state, const auth::Claims& claims) {
  const auto role = auth::parse_role(claims.role);
  if (!role) throw ApiError::bad_request(auth::unknown_role_message(claims.role));
  // The three roles named here short-circuit the lookup, so they take no connection from the pool.
  const bool manager = *role == Role::Admin || *role == Role::Gerant || *role == Role::ChefService ||
                       auth::has_permission(state.pool->acquire().db(), claims.sub, *role, "delivery.manage");
  return {*role, manager};
}

}  // namespace

// `role` must be the parsed form of caller.role: the first test reads the text, the lookup reads
// `role`. The temporary connection lives until the whole expression ends, so it outlasts the
// lookup.
bool holds_right(const AppState& state, const auth::Claims& caller, auth::Role role, const char* permission) {
  return auth::role_in(caller.role, {auth::Role::Admin, auth::Role::Gerant}) ||
         auth::has_permission(state.pool->acquire().db(), caller.sub, role, permission);
}

auth::Claims require_right(const AppState& state, const http::Request& request, const char* permission) {
  auto claims = require_staff(state, request);
  const auto role = auth::parse_role(claims.role);
  if (!role) throw ApiError::bad_request(auth::unknown_role_message(claims.role));
  if (!holds_right(state, claims, *role, permission)) throw ApiError::forbidden();
  return claims;
}

bool may_discount(const AppState& state, const auth::Claims& caller) {
  const auto role = auth::parse_role(caller.role);
  // An unknown role answers false here, where require_right throws a 400.
  return role && holds_right(state, caller, *role, "orders.discount");
}

// Spells out the rule of holds_right again, because holds_right takes its own connection from the
// pool and would not read on `db`. A change to one must be made in the other.
bool may_discount(db::Database& db, const auth::Claims& caller) {
  const auto role = auth::parse_role(caller.role);
  return role && (auth::role_in(caller.role, {auth::Role::Admin, auth::Role::Gerant}) ||
                  auth::has_permission(db, caller.sub, *role, "orders.discount"));
}

void check_deposit_right(const AppState& state, const auth::Claims& caller) {
  const auto role = auth::parse_role(caller.role);
  // Unlike holds_right, no role passes without the lookup, admin and gerant included. An unknown
  // role gets 403 here, not 400.
  if (!role || !auth::has_permission(state.pool->acquire().db(), caller.sub, *role, "payments.create"))
    throw ApiError::forbidden();
}

auth::Claims require_staff(const AppState& state, const http::Request& request) {
  auto claims = auth::authenticate(*state.accounts, *state.jwt_secret, *state.clock, request.headers);
  if (!claims) throw ApiError::unauthorized();
  return std::move(*claims);
}

auth::Claims require_admin(const AppState& state, const http::Request& request) {
  return require_role(state, request, {Role::Admin});
}

auth::Claims require_admin_or_gerant(const AppState& state, const http::Request& request) {
  return require_role(state, request, {Role::Admin, Role::Gerant});
}

auth::Claims require_admin_gerant_or_chef_service(const AppState& state, const http::Request& request) {
  return require_role(state, request, {Role::Admin, Role::Gerant, Role::ChefService});
}

auth::Claims require_admin_gerant_or_chef_cuisine(const AppState& state, const http::Request& request) {
  return require_role(state, request, {Role::Admin, Role::Gerant, Role::ChefCuisine});
}

auth::Claims require_admin_gerant_chef_service_or_serveur(const AppState& state, const http::Request& request) {
  return require_role(state, request, {Role::Admin, Role::Gerant, Role::ChefService, Role::Serveur});
}

auth::Claims require_delivery_manager(const AppState& state, const http::Request& request) {
  auto claims = require_staff(state, request);
  if (!delivery_role(state, claims).second) throw ApiError::forbidden();
  return claims;
}

DeliveryActor require_delivery_actor(const AppState& state, const http::Request& request) {
  auto claims = require_staff(state, request);
  const auto [role, manager] = delivery_role(state, claims);
  if (!manager && role != Role::Livreur) throw ApiError::forbidden();
  // A livreur granted "delivery.manage" leaves with `manager` true and so skips the per-order test
  // of check_delivery_actor; one without it leaves with false.
  return {std::move(claims), manager};
}

void check_delivery_actor(db::Database& db, const DeliveryActor& actor, const std::string& order_id) {
  if (actor.manager) return;
  // The row's content is unused: its existence is the answer, so the mapper just returns true.
  const auto assigned = db::query_optional(
      db, kAssignedDriver, [](const db::Row&) { return true; }, order_id, actor.claims.sub);
  if (!assigned) throw ApiError::forbidden();
}

void require_loopback(const http::Request& request) {
  boost::system::error_code ec;
  const auto address = boost::asio::ip::make_address(request.remote_ip, ec);
  // `ec` is tested first, so text that is no address is refused before the address is looked at.
  if (ec || !http::is_own_machine(address)) throw ApiError::forbidden();
}

void require_own_origin(const AppState& state, const http::Request& request) {
  const auto host = request.header("host");
  // Each Origin header must pass, so one foreign value among several refuses the request. Without
  // any, the loop does not run and the request goes through.
  for (const auto origin : request.headers.all("origin")) {
    if (!is_own_origin(origin, state.lan_port, host)) throw ApiError::forbidden();
  }
}

auth::StaffOrGuest require_staff_or_guest(const AppState& state, const http::Request& request) {
  std::optional<auth::StaffOrGuest> caller;
  try {
    caller = auth::authenticate_staff_or_guest(*state.pool, *state.accounts, *state.jwt_secret, *state.clock,
                                               request.headers);
  } catch (const db::DbError&) {
    // A failed lookup says nothing about the token, so it is told apart from a refused one by its
    // status, 500 instead of 401.
    throw ApiError::unauthorized(500);
  }
  if (!caller) throw ApiError::unauthorized();
  return std::move(*caller);
}

orders::Order load_order_for_caller(const AppState& state, const std::string& order_id,
                                    const auth::StaffOrGuest& caller) {
  // The connection goes back to the pool when this lambda returns, before the guest check.
  // Acquiring it is wrapped so that a failure there surfaces as an order error.
  auto order = [&] {
    auto connection = orders::db_failures_as_order_errors([&] { return state.pool->acquire(); });
    return orders::load_order(connection.db(), order_id);
  }();
  const auto* guest = std::get_if<auth::GuestSession>(&caller);
  // `guest` is null for staff, which skips the table comparison.
  if (guest && order.table_id != guest->table_id) throw ApiError::forbidden();
  return order;
}

}  // namespace zel::api
