#pragma once
// What the menu handlers share with each other and with the kitchen: the dish's read-back, and
// the event that tells every screen and guest page that a dish changed.

#include <nlohmann/json.hpp>

#include "app/app_state.hpp"

namespace zel::api {

// The dish as its creation and its update answer it.
inline constexpr const char* kMenuItemById = "SELECT * FROM menu_items WHERE id = ?";

// "menu.updated" without table id; sent only once the change is committed.
inline void announce_menu_update(const AppState& state, nlohmann::json data) {
  broadcast_event(state, ws::WsEvent::make("menu.updated", std::move(data)));
}

}  // namespace zel::api
