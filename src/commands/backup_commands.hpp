#pragma once
// The desktop commands of the backups and the restore.

#include <functional>

#include <nlohmann/json.hpp>

#include "commands/dispatch.hpp"

namespace zel::commands {

nlohmann::json backup_now(const CommandInput& input);
nlohmann::json list_backups(const CommandInput& input);
nlohmann::json schedule_restore(const CommandInput& input);
nlohmann::json backup_now_cloud(const CommandInput& input);

// One pass of the hourly cloud backup: a failure is one warning line, and the next pass
// tries again.
void run_cloud_backup(const AppState& state);

// Backs up (a failure does not stop it), then `restart`, which the running program gives as
// the re-execution of itself.
CommandFn restart_app_with(std::function<void()> restart);

}  // namespace zel::commands
