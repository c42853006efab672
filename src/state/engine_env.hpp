#pragma once

#include "events/env.hpp"
#include "state/app_state.hpp"

namespace zel {

// The engines' view of the shared state, announcing on its event hub. Beside the state rather
// than in the route layer, so that the background loops bind the engines' passes with it too.
inline events::Env engine_env(const AppState& state) {
  return {.pool = *state.pool, .clock = *state.clock, .settings = *state.settings, .sink = *state.events};
}

}  // namespace zel
