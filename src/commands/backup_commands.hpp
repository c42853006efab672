#pragma once
// The desktop commands of the backups and the restore.

#include <filesystem>
#include <functional>

#include <nlohmann/json.hpp>

#include "commands/dispatch.hpp"

namespace zel::commands {

nlohmann::json backup_now(const CommandInput& input);
nlohmann::json list_backups(const CommandInput& input);
nlohmann::json schedule_restore(const CommandInput& input);
nlohmann::json backup_now_cloud(const CommandInput& input);

// schedule_restore in a process that leaves the database closed: the restore is staged and
// logged, without the activity row, since the database may be the damaged file to replace.
CommandFn schedule_restore_unopened(std::filesystem::path data_dir);

// One pass of the hourly cloud backup: a failure is one warning line, and the next pass
// tries again.
void run_cloud_backup(const AppState& state);

// Backs up (a failure does not stop it), then `restart`, which the running program gives as
// the re-execution of itself.
CommandFn restart_app_with(std::function<void()> restart);

}  // namespace zel::commands
