#pragma once
// What the menu handlers share with each other and with the kitchen: the dish's read-back, the
// bound of its counted portions, and the event that tells every screen and guest page that a
// dish changed.

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "common/api_error.hpp"
#include "common/bounds.hpp"
#include "events/event.hpp"
#include "state/app_state.hpp"

namespace zel::api {

// The dish as its creation and its update answer it.
inline constexpr const char* kMenuItemById = "SELECT * FROM menu_items WHERE id = ?";

// A dish's counted portions: none (no limit) or 0 to the most a dish may hold.
inline void check_quantity_available(const std::optional<std::int64_t>& portions) {
  if (portions && (*portions < 0 || *portions > bounds::kMaxQuantityAvailable)) {
    throw ApiError::bad_request("la quantite disponible doit etre comprise entre 0 et 1000000");
  }
}

// "menu.updated" without table id.
inline events::Event menu_updated(nlohmann::json data) { return events::Event::make("menu.updated", std::move(data)); }

}  // namespace zel::api
