#pragma once
// The first step of a protected operation: who calls, and may they. Each refusal is an
// ApiError: 401 "non autorise" without a usable token, 403 when the role is not listed.

#include "auth/authenticate.hpp"
#include "auth/claims.hpp"
#include "auth/role.hpp"
#include "db/database.hpp"
#include "http/message.hpp"
#include "orders/order.hpp"
#include "state/app_state.hpp"

namespace zel::api {

// Any staff member with a valid session token.
auth::Claims require_staff(const AppState& state, const http::Request& request);

auth::Claims require_admin(const AppState& state, const http::Request& request);
auth::Claims require_admin_or_gerant(const AppState& state, const http::Request& request);
auth::Claims require_admin_gerant_or_chef_service(const AppState& state, const http::Request& request);
auth::Claims require_admin_gerant_or_chef_cuisine(const AppState& state, const http::Request& request);
auth::Claims require_admin_gerant_chef_service_or_serveur(const AppState& state, const http::Request& request);

// The delivery managers: admin, gerant and chef_service whatever their overrides, anyone else
// granted "delivery.manage". A role text that is no role is 400 "role inconnu: ...".
auth::Claims require_delivery_manager(const AppState& state, const http::Request& request);
// A caller who may act on deliveries: a delivery manager, or a livreur whose right on one
// delivery is still to be judged by check_delivery_actor.
struct DeliveryActor {
  auth::Claims claims;
  bool manager = false;
};
// The delivery managers and the livreurs; anyone else 403, 401 and 400 as above.
DeliveryActor require_delivery_actor(const AppState& state, const http::Request& request);
// 403 unless the actor manages deliveries or is the livreur linked to the driver that the ticket
// of that order names, as read on `db`: on the step's own write transaction, so that a
// reassignment committed before the step counts. A livreur on an order without ticket is 403.
void check_delivery_actor(db::Database& db, const DeliveryActor& actor, const std::string& order_id);

// Admin and gerant whatever their overrides; another role only when granted `permission`. A
// role text that is no role is 400 "role inconnu: ...".
auth::Claims require_right(const AppState& state, const http::Request& request, const char* permission);

inline auth::Claims require_display_start_stop(const AppState& state, const http::Request& request) {
  return require_right(state, request, "display.start_stop");
}

// Admin and gerant hold every right; another role holds `permission` when granted.
bool holds_right(const AppState& state, const auth::Claims& caller, auth::Role role, const char* permission);

// The right to lower what a customer pays ("orders.discount"); none for an unknown role.
bool may_discount(const AppState& state, const auth::Claims& caller);
// The same read on the caller's connection.
bool may_discount(db::Database& db, const auth::Claims& caller);
// A reservation's deposit money is for those who record payments: 403 unless the caller holds
// "payments.create" (an override row decides, for every role).
void check_deposit_right(const AppState& state, const auth::Claims& caller);

// The operations that need no session token act only for the main PC itself, and only for the
// program's own pages there; each refuses with 403 "action non autorisee pour ce role".

// The caller is the machine itself (http::is_own_machine).
void require_loopback(const http::Request& request);

// The request carries no Origin header, or only the program's own: the desktop window's,
// "http://localhost:PORT", "http://127.0.0.1:PORT" or "http://[::1]:PORT" with the LAN port,
// or "http://" followed by the request's own Host when that names an IP address or localhost.
// A page of any other origin, opened in a browser on the main PC, could otherwise act there
// and read the reply, since every reply allows any origin.
void require_own_origin(const AppState& state, const http::Request& request);

// A staff member or the guest of an active table session; 401, or 500 when the lookup
// fails, both with "non autorise".
auth::StaffOrGuest require_staff_or_guest(const AppState& state, const http::Request& request);

// The order, when the caller may reach it: staff reach every order, a guest only those of
// the table of their session. The order is read first, so an unknown id is 404 for everyone;
// then 403 for a guest of another table or of an order without one. A failing read is 500.
orders::Order load_order_for_caller(const AppState& state, const std::string& order_id,
                                    const auth::StaffOrGuest& caller);

}  // namespace zel::api
