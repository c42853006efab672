#include "app/run.hpp"

#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <stdexcept>

#include <fmt/format.h>

#include "app/command_line.hpp"
#include "app/data_dir_lock.hpp"
#include "app/logging.hpp"
#include "app/startup.hpp"
#include "backup/restore_marker.hpp"
#include "commands/backup_commands.hpp"
#include "commands/dispatch.hpp"
#include "commands/local_channel.hpp"
#include "common/log.hpp"
#include "db/engine.hpp"
#include "db/open.hpp"
#include "platform/allocator.hpp"
#include "platform/data_dir.hpp"
#include "platform/private_files.hpp"
#include "shell/make_shell.hpp"

namespace zel {
namespace {

// Every connection, WebSocket or not, holds a descriptor; the usual soft limit of 1,024 would
// let a few hundred idle devices lock everyone else out.
void raise_descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
    logger()->warn("Zel Davud: limite de fichiers ouverts inchangee: {}", std::strerror(errno));
  }
}

std::uint16_t port_from_env() {
  const char* value = std::getenv("ZEL_DAVUD_PORT");
  if (value == nullptr || *value == '\0') return kLanPort;
  const auto port = std::stoul(value);
  if (port > 65535) throw std::out_of_range(value);
  return static_cast<std::uint16_t>(port);
}

std::optional<std::uint16_t> chosen_port(const CommandLine& line) {
  try {
    return line.port.value_or(port_from_env());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

constexpr const char* kBadPortMessage = "ZEL_DAVUD_PORT n'est pas un numero de port: {}";

// The local channel is how the command line reaches this server; without it the server still
// serves, and a command says the folder is taken.
std::optional<commands::LocalChannel> open_local_channel(const std::filesystem::path& data_dir) {
  try {
    return std::optional<commands::LocalChannel>(std::in_place, data_dir);
  } catch (const std::exception& e) {
    logger()->warn("Zel Davud: canal des commandes locales indisponible: {}", e.what());
    return std::nullopt;
  }
}

// What a start makes that was not there: the data folder with the folders above it, or in a
// folder that holds no installation its database. A start that ends without having served
// removes them, so that a refused start (the port taken) leaves no new, empty restaurant behind.
class MadeByThisStart {
 public:
  explicit MadeByThisStart(const std::filesystem::path& data_dir)
      : data_dir_(data_dir),
        new_folder_(outermost_missing(data_dir)),
        new_database_(!exists(data_dir / db::kDatabaseFile) && !exists(data_dir / backup::kRestoreMarker)) {}

  void remove() const {
    std::error_code ignored;
    if (!new_folder_.empty()) {
      std::filesystem::remove_all(new_folder_, ignored);
    } else if (new_database_) {
      for (const char* companion : {"", "-wal", "-shm"}) {
        std::filesystem::remove(data_dir_ / (std::string(db::kDatabaseFile) + companion), ignored);
      }
    }
  }

 private:
  static bool exists(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ec));
  }
  // Empty when the folder exists.
  static std::filesystem::path outermost_missing(const std::filesystem::path& folder) {
    std::filesystem::path missing;
    for (auto path = folder; !path.empty() && !exists(path); path = path.parent_path()) missing = path;
    return missing;
  }

  std::filesystem::path data_dir_;
  std::filesystem::path new_folder_;
  bool new_database_;
};

int serve_data_dir(const std::filesystem::path& data_dir, const CommandLine& line) {
  const MadeByThisStart made(data_dir);
  // Before anything is written, the log included: a second server on the folder changes nothing.
  std::optional<DataDirLock> lock;
  try {
    platform::create_private_folder(data_dir);
    auto taken = DataDirLock::try_acquire(data_dir);
    if (auto* holder = std::get_if<DataDirLock::Held>(&taken)) {
      std::cerr << data_dir_taken_message(data_dir, *holder) << '\n';
      return EXIT_FAILURE;
    }
    lock.emplace(std::move(std::get<DataDirLock>(taken)));
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return EXIT_FAILURE;
  }
  init_logging(log_folder(data_dir));
  const auto port = chosen_port(line);
  if (!port) {
    logger()->error(kBadPortMessage, std::getenv("ZEL_DAVUD_PORT"));
    made.remove();
    return EXIT_FAILURE;
  }
  auto channel = open_local_channel(data_dir);

  std::shared_ptr<shell::Shell> shell;
  try {
    shell = shell::make_shell(line.headless, *port, data_dir);
  } catch (const std::exception& e) {
    logger()->error("erreur au demarrage d'Zel Davud: {}", e.what());
    made.remove();
    return EXIT_FAILURE;
  }

  raise_descriptor_limit();
  std::atomic<int> status = EXIT_SUCCESS;
  {
    // Declared after the shell: its threads end before the shell they may still be calling.
    Runtime runtime(Runtime::for_this_machine());
    std::optional<Started> started;
    auto table = commands::desktop_commands();
    // A start refused for a damaged database keeps its windows open: the restore that mends it
    // must still be taken.
    commands::restore_without_state(table, data_dir);
    commands::Dispatcher commands(runtime.blocking(), *shell, std::move(table));
    shell->set_command_handler([&commands](shell::CommandCall call) { return commands.dispatch(std::move(call)); });
    if (channel) channel->serve(runtime.io(), commands);
    shell->run([&] {
      runtime.blocking().post([&] {
        started = run_startup(runtime, shell, commands,
                              StartupPlan{.data_dir = data_dir, .port = *port, .loops = background_loops()});
        // Without a window nobody would see the failure: a server that does not serve ends.
        if (!started->server && !shell->has_window(shell::kMainWindow)) {
          status = EXIT_FAILURE;
          shell->quit();
        }
      });
    });
    // The loop has ended: the program stops with it. Once the runtime's threads are gone,
    // nothing else touches what the start-up left running.
    runtime.stop();
    finish_stop(started);
    started.reset();
  }
  // The lock is still held: no other start can be using what goes.
  if (status != EXIT_SUCCESS) made.remove();
  return status;
}

}  // namespace

int run(int argc, char** argv) {
  platform::tune_allocator();
  db::configure_engine();
  auto parsed = parse_command_line(argc, argv);
  if (const auto* status = std::get_if<int>(&parsed)) return *status;
  const auto& line = std::get<CommandLine>(parsed);

  std::filesystem::path data_dir;
  try {
    data_dir = platform::resolve_data_dir(line.data_dir);
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return EXIT_FAILURE;
  }
  if (!line.command) return serve_data_dir(data_dir, line);
  const auto port = chosen_port(line);
  if (!port) {
    std::cerr << fmt::format(kBadPortMessage, std::getenv("ZEL_DAVUD_PORT")) << '\n';
    return EXIT_FAILURE;
  }
  return run_desktop_command(data_dir, *port, *line.command);
}

}  // namespace zel
