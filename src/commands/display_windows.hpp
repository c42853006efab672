#pragma once
// The commands by which the interface lists the monitors and opens and closes screens' windows.

#include <nlohmann/json.hpp>

#include "commands/dispatch.hpp"

namespace zel::commands {

nlohmann::json list_monitors(const CommandInput& input);
// null once the window is open; the failure text otherwise.
nlohmann::json start_display_window(const CommandInput& input);
nlohmann::json stop_display_window(const CommandInput& input);

}  // namespace zel::commands
