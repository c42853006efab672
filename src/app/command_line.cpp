#include "app/command_line.hpp"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/command_line_texts.hpp"
#include "app/data_dir_lock.hpp"
#include "app/logging.hpp"
#include "app/startup.hpp"
#include "commands/backup_commands.hpp"
#include "commands/dispatch.hpp"
#include "commands/local_channel.hpp"
#include "http/work_pool.hpp"
#include "shell/make_shell.hpp"
#include "updates/version_record.hpp"

namespace zel {
namespace {

namespace fs = std::filesystem;

// The other process keeps the folder for the time of its start: a command waits that long for
// it to open its channel, or to let the folder go.
constexpr auto kTakenFolderWait = std::chrono::seconds(5);

std::string account_name(uid_t uid) {
  passwd entry{};
  passwd* found = nullptr;
  std::array<char, 4096> buffer{};
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) return found->pw_name;
  return std::to_string(uid);
}

// The account that owns the folder when it is not this process's: a command run by another
// (root on the service's folder) would leave files there that the server cannot read.
std::optional<std::string> other_owner(const fs::path& data_dir) {
  struct stat info {};
  if (::stat(data_dir.c_str(), &info) != 0 || info.st_uid == ::geteuid()) return std::nullopt;
  return account_name(info.st_uid);
}

int print_command_reply(const commands::CommandReply& reply) {
  if (!reply.ok) {
    std::cerr << reply.error << '\n';
    return EXIT_FAILURE;
  }
  std::cout << reply.value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
  return EXIT_SUCCESS;
}

int refuse_command(const std::string& message) { return print_command_reply({false, {}, message}); }

// Without a program running there is nothing to restart: a new start of this process would
// only run the same command again. A restore leaves the database closed, so that a damaged one
// never stops the restore that replaces it.
std::vector<commands::CommandSpec> commands_of_a_process_alone(const fs::path& data_dir) {
  auto table = commands::desktop_commands();
  for (auto& command : table) {
    if (command.name == "restart_app") {
      command.run = [](const commands::CommandInput&) -> nlohmann::json {
        throw std::runtime_error("aucun serveur Zel Davud ne tourne sur ce dossier de donnees : rien a redemarrer");
      };
    }
  }
  commands::restore_without_state(table, data_dir);
  return table;
}

commands::CommandReply run_in_this_process(const fs::path& data_dir, std::uint16_t port, const std::string& name,
                                           const nlohmann::json& args) {
  init_logging(log_folder(data_dir), LogEcho::Stderr);
  const auto app = shell::make_shell(true, port, data_dir);
  http::WorkPool workers(1);
  auto table = commands_of_a_process_alone(data_dir);
  const auto command = std::find_if(table.begin(), table.end(), [&](const auto& spec) { return spec.name == name; });
  if (command == table.end()) return {false, {}, commands::unknown_command_message(name)};
  const bool takes_state = command->takes_state;
  commands::Dispatcher dispatcher(workers, *app, std::move(table));
  try {
    if (takes_state) dispatcher.register_state(build_app_state(data_dir, app, port));
  } catch (const std::exception& e) {
    return {false, {}, fmt::format("Echec du demarrage d'Zel Davud: {}", e.what())};
  }
  auto reply = commands::call_and_wait(dispatcher, name, args);
  workers.join();
  return std::move(*reply);
}

}  // namespace

std::variant<CommandLine, int> parse_command_line(int argc, char** argv) {
  CommandLine line;
  CLI::App cli{"Zel Davud, le serveur de gestion du restaurant"};
  describe_in_french(cli, fmt::format("zel-davud {}", updates::kProgramVersion));
  cli.add_option("--data-dir", line.data_dir,
                 "dossier de donnees (base, media, sauvegardes) ; voir ZEL_DAVUD_DATA_DIR");
  cli.add_option("--port", line.port, "port TCP du serveur LAN (par defaut : 4180) ; voir ZEL_DAVUD_PORT");
  cli.add_flag("--headless", line.headless, "sans fenetres, meme avec un ecran");
  cli.require_subcommand(0, 1);

  DesktopCommand command;
  auto* any = cli.add_subcommand("command", "lance une des commandes du bureau (liste ci-dessous)");
  any->add_option("nom", command.name, "le nom de la commande")->required();
  any->add_option("arguments", command.args, "ses arguments, un objet JSON");
  auto* backup = cli.add_subcommand("backup", "sauvegarde la base maintenant dans backups/ (backup_now)");
  auto* backups = cli.add_subcommand("backups", "liste les sauvegardes, la plus recente d'abord (list_backups)");
  auto* restore = cli.add_subcommand("restore", "restaure FICHIER au prochain demarrage (schedule_restore)");
  std::string restore_file;
  restore->add_option("fichier", restore_file, "une sauvegarde, comme backups/zel-resto-....db")->required();
  // So that --data-dir may follow the command's name.
  for (auto* sub : {any, backup, backups, restore}) sub->fallthrough()->group("Commandes");

  try {
    cli.parse(argc, argv);
  } catch (const CLI::Success& e) {
    // --help and --version
    return cli.exit(e);
  } catch (const CLI::ParseError& e) {
    std::cerr << parse_error_in_french(e) << '\n';
    return EXIT_FAILURE;
  }
  if (*any) line.command = command;
  if (*backup) line.command = DesktopCommand{"backup_now", ""};
  if (*backups) line.command = DesktopCommand{"list_backups", ""};
  if (*restore) {
    // The server that stages it may have been started from another folder.
    const auto file = fs::absolute(restore_file).lexically_normal();
    line.command = DesktopCommand{"schedule_restore", nlohmann::json{{"filePath", file.string()}}.dump(
                                                          -1, ' ', false, nlohmann::json::error_handler_t::replace)};
  }
  return line;
}

int run_desktop_command(const fs::path& data_dir, std::uint16_t port, const DesktopCommand& command) {
  if (command.args.size() > commands::kChannelRequestBytes) {
    return refuse_command(fmt::format("arguments trop longs pour la commande {}: {} octets au plus", command.name,
                                      commands::kChannelRequestBytes));
  }
  const auto args =
      command.args.empty() ? nlohmann::json::object() : nlohmann::json::parse(command.args, nullptr, false);
  if (args.is_discarded()) {
    return refuse_command(fmt::format("arguments invalides pour la commande {}: ce n'est pas du JSON", command.name));
  }
  // A command never makes a data folder: a mistyped path would get a new, empty restaurant.
  std::error_code ec;
  if (!fs::is_directory(data_dir, ec))
    return refuse_command(fmt::format("dossier de donnees introuvable : {}", data_dir.string()));
  if (const auto owner = other_owner(data_dir)) {
    return refuse_command(fmt::format("lancez la commande en tant que {}", *owner));
  }

  const auto deadline = std::chrono::steady_clock::now() + kTakenFolderWait;
  try {
    for (;;) {
      auto lock = DataDirLock::try_acquire(data_dir);
      if (std::holds_alternative<DataDirLock>(lock))
        return print_command_reply(run_in_this_process(data_dir, port, command.name, args));
      if (auto reply = commands::call_over_channel(data_dir, command.name, args)) {
        // The restart ends the server before it could answer.
        if (command.name == "restart_app" && reply->error == commands::kChannelClosed) {
          return print_command_reply({true, nullptr, {}});
        }
        return print_command_reply(*reply);
      }
      // Held, and nobody on the channel: a server still starting, or another command's process.
      if (std::chrono::steady_clock::now() > deadline) {
        return refuse_command(data_dir_taken_message(data_dir, std::get<DataDirLock::Held>(lock)));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  } catch (const std::exception& e) {
    return refuse_command(e.what());
  }
}

}  // namespace zel
