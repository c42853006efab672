#pragma once
// The desktop commands of the backups.

#include <nlohmann/json.hpp>

#include "commands/dispatch.hpp"

namespace zel::commands {

nlohmann::json backup_now(const CommandInput& input);
nlohmann::json list_backups(const CommandInput& input);

}  // namespace zel::commands
