#pragma once

#include <cstdint>
#include <string>

#include "state/app_state.hpp"

namespace zel::bench {

// create_backup of a 500 MB database while the write route is loaded, beside a copy of the
// same file synced to disk under the same load; the route's answers during each.
void backup_scenario(const AppState& state, std::uint16_t port, const std::string& write_request, int connections);

}  // namespace zel::bench
