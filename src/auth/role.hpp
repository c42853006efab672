#pragma once
// The seven staff roles. Roles travel as text (users.role, the token's claims); a Role value
// is made where a decision depends on it.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace zel::auth {

enum class Role { Admin, Gerant, ChefCuisine, ChefService, Serveur, Caissier, Livreur };

inline constexpr Role kAllRoles[] = {Role::Admin,   Role::Gerant,   Role::ChefCuisine, Role::ChefService,
                                     Role::Serveur, Role::Caissier, Role::Livreur};

std::string_view role_text(Role role);

// Exact match of one of the seven texts: case counts, nothing is trimmed.
std::optional<Role> parse_role(std::string_view text);

// "role inconnu: {}" with the text as received.
std::string unknown_role_message(std::string_view text);

// Whether the role text is, byte for byte, the text of one of the roles.
bool role_in(std::string_view role, std::initializer_list<Role> roles);

}  // namespace zel::auth
