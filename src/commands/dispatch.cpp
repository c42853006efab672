/*
 * Holds the table of desktop commands and runs them on worker threads. A call is matched by name
 * on the caller's thread and posted; the worker then checks its arguments, takes a copy of the
 * shared state, runs the command and answers through the call's resolve or reject. The mutex
 * guards the state alone, since the table does not change after construction.
 */
#include "commands/dispatch.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <future>

#include "commands/backup_commands.hpp"
#include "commands/display_windows.hpp"
#include "commands/lan_info.hpp"
#include "commands/media_commands.hpp"
#include "platform/network.hpp"
#include "platform/restart.hpp"

namespace zel::commands {
namespace {

// Why an argument is refused, or nothing when it fits its kind.
std::optional<std::string> check_argument(const std::string& command, const nlohmann::json& args, const ArgSpec& arg) {
  const auto found = args.find(arg.key);
  if (found == args.end()) {
    // Absence passes here, so a command must look such a key up with find, as schedule_restore
    // does with userId.
    if (arg.kind == ArgKind::TextOrNull) return std::nullopt;
    return fmt::format("argument manquant pour la commande {}: {}", command, arg.key);
  }
  const auto& value = *found;
  const auto refused = [&](const char* expected) {
    return fmt::format("argument invalide pour la commande {}: {} doit etre {}", command, arg.key, expected);
  };
  switch (arg.kind) {
    case ArgKind::Text:
      if (!value.is_string()) return refused("un texte");
      break;
    case ArgKind::TextOrNull:
      if (!value.is_string() && !value.is_null()) return refused("un texte ou null");
      break;
    case ArgKind::Index:
      // The unsigned test comes first so that a value too large for a signed 64-bit integer is not
      // converted and taken for negative. Thus 3 passes, -1 is refused by the sign test, and 1.0
      // is refused because it is not stored as an integer.
      if (!value.is_number_integer() || (!value.is_number_unsigned() && value.get<std::int64_t>() < 0)) {
        return refused("un entier positif ou nul");
      }
      break;
  }
  return std::nullopt;
}

}  // namespace

// Entries marked false run even before the state is registered, so their functions must not touch
// input.state. The argument kinds listed here are what lets the functions read their arguments
// without checking types again.
std::vector<CommandSpec> desktop_commands() {
  const ArgSpec source_path{"sourcePath", ArgKind::Text};
  const ArgSpec screen_id{"screenId", ArgKind::Text};
  return {
      {"backup_now", {}, true, backup_now},
      {"backup_now_cloud", {}, true, backup_now_cloud},
      {"list_backups", {}, true, list_backups},
      {"schedule_restore", {{"filePath", ArgKind::Text}, {"userId", ArgKind::TextOrNull}}, true, schedule_restore},
      {"copy_menu_photo", {source_path}, true, copy_menu_photo},
      {"copy_media_file", {source_path}, true, copy_media_file},
      {"cleanup_unused_media", {}, true, cleanup_unused_media},
      {"backfill_thumbnails", {}, true, backfill_thumbnails},
      {"list_monitors", {}, false, list_monitors},
      {"start_display_window", {screen_id, {"monitorIndex", ArgKind::Index}}, true, start_display_window},
      {"stop_display_window", {screen_id}, false, stop_display_window},
      {"get_lan_info", {}, true, lan_info_with(platform::lan_ipv4)},
      {"restart_app", {}, true, restart_app_with(platform::restart_process)},
  };
}

Dispatcher::Dispatcher(http::WorkPool& workers, shell::Shell& app, std::vector<CommandSpec> commands)
    : workers_(workers), app_(app), commands_(std::move(commands)) {}

void Dispatcher::register_state(AppState state) {
  std::lock_guard lock(mutex_);
  state_ = std::move(state);
}

bool Dispatcher::has_state() const {
  std::lock_guard lock(mutex_);
  return state_.has_value();
}

bool Dispatcher::knows(const std::string& name) const {
  return std::any_of(commands_.begin(), commands_.end(),
                     [&](const CommandSpec& command) { return command.name == name; });
}

bool Dispatcher::dispatch(shell::CommandCall call) {
  for (const auto& command : commands_) {
    if (command.name != call.name) continue;
    // The job keeps a reference into commands_ and the dispatcher's own pointer, so the dispatcher
    // must outlive the posted jobs and the vector must not be resized. The call is moved into the
    // job, which answers it later.
    workers_.post([this, &command, call = std::move(call)] { execute(command, call); });
    return true;
  }
  return false;
}

void Dispatcher::execute(const CommandSpec& command, const shell::CommandCall& call) const {
  // A call without arguments counts as an empty object, so commands that need none accept null.
  const auto args = call.args.is_null() ? nlohmann::json::object() : call.args;
  if (!args.is_object()) {
    return call.reject(fmt::format("arguments invalides pour la commande {}: un objet est attendu", command.name));
  }
  // The first argument that does not fit ends the call, and keys the command does not declare are
  // ignored.
  for (const auto& arg : command.args) {
    if (auto refusal = check_argument(command.name, args, arg)) return call.reject(std::move(*refusal));
  }
  // The state is copied under the lock and used after it is released, so a long command does not
  // hold up register_state or other calls. The command's pointer refers to this copy, which lives
  // until execute returns.
  std::optional<AppState> state;
  {
    std::lock_guard lock(mutex_);
    state = state_;
  }
  if (command.takes_state && !state) {
    return call.reject(fmt::format("etat de l'application indisponible pour la commande {}", command.name));
  }
  // Calling an empty function would throw with a text of no use to the interface.
  if (!command.run) return call.reject(fmt::format("commande {} non disponible", command.name));
  try {
    call.resolve(command.run(CommandInput{args, state ? &*state : nullptr, app_}));
  } catch (const std::exception& e) {
    call.reject(e.what());
  }
}

// Both callbacks share ownership of the promise, and whichever is called fills it. The calling
// thread blocks until then, so it must not be the worker that the posted job needs in order to
// run.
std::optional<CommandReply> call_and_wait(Dispatcher& dispatcher, std::string name, nlohmann::json args) {
  auto done = std::make_shared<std::promise<CommandReply>>();
  auto reply = done->get_future();
  shell::CommandCall call{std::move(name), std::move(args),
                          [done](nlohmann::json value) {
                            done->set_value({true, std::move(value), {}});
                          },
                          [done](std::string error) {
                            done->set_value({false, {}, std::move(error)});
                          }};
  if (!dispatcher.dispatch(std::move(call))) return std::nullopt;
  return reply.get();
}

std::string unknown_command_message(const std::string& name) { return fmt::format("commande inconnue : {}", name); }

}  // namespace zel::commands
