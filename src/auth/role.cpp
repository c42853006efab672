/*
 * Converts roles between enum values and their text. role_text holds the only spellings, and the
 * other lookups compare against it, so a new role needs a case there and an entry in kAllRoles,
 * without which parse_role would not recognise it.
 */
#include "auth/role.hpp"

#include <fmt/format.h>

namespace zel::auth {

std::string_view role_text(Role role) {
  switch (role) {
    case Role::Admin:
      return "admin";
    case Role::Gerant:
      return "gerant";
    case Role::ChefCuisine:
      return "chef_cuisine";
    case Role::ChefService:
      return "chef_service";
    case Role::Serveur:
      return "serveur";
    case Role::Caissier:
      return "caissier";
    case Role::Livreur:
      return "livreur";
  }
  // A value outside the enumeration gives an empty text.
  return {};
}

std::optional<Role> parse_role(std::string_view text) {
  for (const Role role : kAllRoles) {
    if (role_text(role) == text) return role;
  }
  return std::nullopt;
}

std::string unknown_role_message(std::string_view text) { return fmt::format("role inconnu: {}", text); }

// An unknown text such as "Admin" simply matches nothing, and an empty list gives false.
bool role_in(std::string_view role, std::initializer_list<Role> roles) {
  for (const Role candidate : roles) {
    if (role_text(candidate) == role) return true;
  }
  return false;
}

}  // namespace zel::auth
