#include "api/guards.hpp"

#include "api/mod.hpp"
#include "auth/role.hpp"

namespace zel::api {
namespace {

using auth::Role;

auth::Claims require_role(const AppState& state, const http::Request& request, std::initializer_list<Role> allowed) {
  auto claims = require_staff(state, request);
  if (!auth::role_in(claims.role, allowed)) throw ApiError::forbidden();
  return claims;
}

}  // namespace

auth::Claims require_staff(const AppState& state, const http::Request& request) {
  auto claims = auth::authenticate(state, request.headers);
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

auth::StaffOrGuest require_staff_or_guest(const AppState& state, const http::Request& request) {
  std::optional<auth::StaffOrGuest> caller;
  try {
    caller = auth::authenticate_staff_or_guest(state, request.headers);
  } catch (const db::DbError&) {
    throw ApiError::unauthorized(500);
  }
  if (!caller) throw ApiError::unauthorized();
  return std::move(*caller);
}

}  // namespace zel::api
