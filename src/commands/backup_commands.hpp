#pragma once
// The desktop commands of the backups and the restore.

#include <filesystem>
#include <functional>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/dispatch.hpp"

namespace zel::commands {

nlohmann::json backup_now(const CommandInput& input);
nlohmann::json list_backups(const CommandInput& input);
nlohmann::json schedule_restore(const CommandInput& input);
nlohmann::json backup_now_cloud(const CommandInput& input);

// Makes the table's schedule_restore run without the shared state too: then the restore is
// staged and logged, without the activity row, since the database may be the damaged file to
// replace. For a process that leaves the database closed, and for a program whose start a
// damaged database stopped while its windows stay open.
void restore_without_state(std::vector<CommandSpec>& table, std::filesystem::path data_dir);

// One pass of the hourly cloud backup: a failure is one warning line, and the next pass
// tries again.
void run_cloud_backup(const AppState& state);

// Backs up (a failure does not stop it), then `restart`, which the running program gives as
// the re-execution of itself.
CommandFn restart_app_with(std::function<void()> restart);

}  // namespace zel::commands
