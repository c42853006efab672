#include "app/run.hpp"

#include <CLI/CLI.hpp>
#include <boost/asio/signal_set.hpp>

#include <csignal>
#include <cstdlib>
#include <future>
#include <optional>

#include "app/lan_server.hpp"
#include "app/logging.hpp"
#include "app/startup.hpp"
#include "common/log.hpp"
#include "platform/data_dir.hpp"

namespace zel {
namespace {

std::uint16_t port_from_env() {
  const char* value = std::getenv("ZEL_DAVUD_PORT");
  if (value == nullptr || *value == '\0') return kLanPort;
  return static_cast<std::uint16_t>(std::stoul(value));
}

}  // namespace

int run(int argc, char** argv) {
  CLI::App cli{"Zel Davud, the restaurant's management server"};
  std::optional<std::filesystem::path> data_dir_option;
  std::optional<std::uint16_t> port_option;
  cli.add_option("--data-dir", data_dir_option, "data folder (database, media, backups)");
  cli.add_option("--port", port_option, "TCP port of the LAN server");
  CLI11_PARSE(cli, argc, argv);

  std::filesystem::path data_dir;
  try {
    data_dir = platform::resolve_data_dir(data_dir_option);
  } catch (const std::exception& e) {
    spdlog::error("{}", e.what());
    return EXIT_FAILURE;
  }
  init_logging(data_dir / "logs");
  const auto log = logger();

  Runtime runtime(2, 16);
  std::optional<LanServer> server;
  try {
    server.emplace(runtime, build_app_state(data_dir));
  } catch (const std::exception& e) {
    log->error("Echec du demarrage d'Zel Davud: {}", e.what());
    return EXIT_FAILURE;
  }
  try {
    server->listen("0.0.0.0", port_option.value_or(port_from_env()));
    log->info("Zel Davud: serveur LAN demarre sur le port {}", kLanPort);
  } catch (const std::exception& e) {
    log->error("Le serveur LAN Zel Davud s'est arrete: {}", e.what());
  }

  std::promise<void> stopped;
  boost::asio::signal_set signals(runtime.io(), SIGINT, SIGTERM);
  signals.async_wait([&](const boost::system::error_code&, int) { stopped.set_value(); });
  stopped.get_future().wait();
  server->close();
  runtime.stop();
  return EXIT_SUCCESS;
}

}  // namespace zel
