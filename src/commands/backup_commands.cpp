/*
 * Carries out the backup and restore commands by passing the shared state and the call's arguments
 * to the backup functions and turning their results into JSON. Failures leave as exceptions, which
 * the dispatcher turns into rejections; the hourly pass and the backup before a restart catch
 * theirs instead.
 */
#include "commands/backup_commands.hpp"

#include "activity/activity.hpp"
#include "backup/backups.hpp"
#include "backup/cloud_backup.hpp"
#include "backup/stage_restore.hpp"
#include "common/log.hpp"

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

// Staging comes first and throws on a refused file, so the activity row is written only for a
// restore that was really staged. A missing or null userId leaves the row without a user.
nlohmann::json schedule_restore(const CommandInput& input) {
  const auto& state = *input.state;
  const auto file = input.args.at("filePath").get<std::string>();
  backup::stage_restore(state.data_dir, file);
  const auto user = input.args.find("userId");
  activity::log_activity(
      *state.pool, *state.clock,
      {.user_id = user != input.args.end() && user->is_string() ? std::optional<std::string>(user->get<std::string>())
                                                                : std::nullopt,
       .action = "backup.restore_scheduled",
       .module = "sauvegarde",
       .detail = file});
  return nullptr;
}

void restore_without_state(std::vector<CommandSpec>& table, std::filesystem::path data_dir) {
  for (auto& command : table) {
    if (command.name != "schedule_restore") continue;
    // Without this the dispatcher would refuse the call before the replacement below could run.
    command.takes_state = false;
    command.run = [data_dir](const CommandInput& input) -> nlohmann::json {
      // The state is tested at each call, so once it is registered the same entry writes the
      // activity row again.
      if (input.state) return schedule_restore(input);
      const auto file = input.args.at("filePath").get<std::string>();
      backup::stage_restore(data_dir, file);
      logger()->info("Zel Davud: restauration programmee pour le prochain demarrage: {}", file);
      return nullptr;
    };
  }
}

nlohmann::json backup_now_cloud(const CommandInput& input) {
  const auto& state = *input.state;
  backup::cloud_backup(*state.pool, *state.clock, state.data_dir);
  return nullptr;
}

void run_cloud_backup(const AppState& state) {
  try {
    backup::cloud_backup(*state.pool, *state.clock, state.data_dir);
  } catch (const std::exception& e) {
    logger("zel_davud_lib::backup")
        ->warn("Zel Davud: sauvegarde cloud echouee (reessai au prochain cycle): {}", e.what());
  }
}

// The returned command dereferences the state without a test, so its table entry must keep
// takes_state true.
CommandFn restart_app_with(std::function<void()> restart) {
  return [restart = std::move(restart)](const CommandInput& input) -> nlohmann::json {
    try {
      manual_backup(*input.state);
    } catch (const std::exception&) {
      // The restart is what was asked for; the backup only keeps what a staged restore replaces.
    }
    restart();
    return nullptr;
  };
}

}  // namespace zel::commands
