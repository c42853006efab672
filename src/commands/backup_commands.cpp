#include "commands/backup_commands.hpp"

#include "backup/backups.hpp"

namespace zel::commands {
namespace {

backup::BackupInfo manual_backup(const AppState& state) {
  return backup::create_backup(*state.pool, *state.clock, state.data_dir, backup::kManualBackup);
}

}  // namespace

nlohmann::json backup_now(const CommandInput& input) { return manual_backup(*input.state).to_json(); }

nlohmann::json list_backups(const CommandInput& input) {
  auto rows = nlohmann::json::array();
  for (const auto& record : backup::list_backups(*input.state->pool)) rows.push_back(record.to_json());
  return rows;
}

}  // namespace zel::commands
