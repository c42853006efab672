#include "app/run.hpp"

#include <CLI/CLI.hpp>

#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <stdexcept>

#include "app/logging.hpp"
#include "app/startup.hpp"
#include "commands/dispatch.hpp"
#include "common/log.hpp"
#include "db/engine.hpp"
#include "platform/allocator.hpp"
#include "platform/data_dir.hpp"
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

}  // namespace

int run(int argc, char** argv) {
  platform::tune_allocator();
  db::configure_engine();
  CLI::App cli{"Zel Davud, the restaurant's management server"};
  std::optional<std::filesystem::path> data_dir_option;
  std::optional<std::uint16_t> port_option;
  bool headless = false;
  cli.add_option("--data-dir", data_dir_option, "data folder (database, media, backups)");
  cli.add_option("--port", port_option, "TCP port of the LAN server");
  cli.add_flag("--headless", headless, "no windows, even when a display is available");
  CLI11_PARSE(cli, argc, argv);

  std::filesystem::path data_dir;
  try {
    data_dir = platform::resolve_data_dir(data_dir_option);
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return EXIT_FAILURE;
  }
  init_logging(log_folder(data_dir));
  std::uint16_t port = kLanPort;
  try {
    port = port_option.value_or(port_from_env());
  } catch (const std::exception&) {
    logger()->error("ZEL_DAVUD_PORT n'est pas un numero de port: {}", std::getenv("ZEL_DAVUD_PORT"));
    return EXIT_FAILURE;
  }

  std::shared_ptr<shell::Shell> shell;
  try {
    shell = shell::make_shell(headless, port, data_dir);
  } catch (const std::exception& e) {
    logger()->error("erreur au demarrage d'Zel Davud: {}", e.what());
    return EXIT_FAILURE;
  }

  raise_descriptor_limit();
  std::atomic<int> status = EXIT_SUCCESS;
  {
    // Declared after the shell: its threads end before the shell they may still be calling.
    Runtime runtime(Runtime::for_this_machine());
    std::optional<Started> started;
    commands::Dispatcher commands(runtime.blocking(), *shell);
    shell->set_command_handler([&commands](shell::CommandCall call) { return commands.dispatch(std::move(call)); });
    shell->run([&] {
      runtime.blocking().post([&] {
        started = run_startup(runtime, shell, commands,
                              StartupPlan{.data_dir = data_dir, .port = port, .loops = background_loops()});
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
    log_stop(started);
    started.reset();
  }
  return status;
}

}  // namespace zel
