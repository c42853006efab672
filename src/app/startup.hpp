#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/lan_server.hpp"
#include "app/loops.hpp"
#include "app/runtime.hpp"
#include "commands/dispatch.hpp"
#include "shell/shell.hpp"
#include "state/app_state.hpp"

namespace zel {

// Applies a staged restore, removes the partial copies of backups a killed process left, opens
// and migrates the database, records the program version, makes sure a recovery code exists,
// after a restore records the backup files the restored database does not list, then removes
// the restore's marker, and assembles the shared state. A database that finds no room to write
// is served read-only when it needs no migration, without those records. Throws with the failing step's message and
// logs nothing of its failure.
AppState build_app_state(const std::filesystem::path& data_dir, std::shared_ptr<shell::Shell> app = nullptr,
                         std::uint16_t lan_port = kLanPort,
                         std::shared_ptr<const Clock> clock = std::make_shared<const SystemClock>());

// Serves the interface on the address; throws when the listener cannot be opened.
std::shared_ptr<LanServer> start_lan_server(Runtime& runtime, const AppState& state, const std::string& address,
                                            std::uint16_t port);

struct StartupPlan {
  std::filesystem::path data_dir;
  std::string address = "0.0.0.0";
  std::uint16_t port = kLanPort;
  std::vector<LoopSpec> loops;
};

// What the start-up task leaves running; both absent when the start-up sequence failed.
struct Started {
  std::optional<AppState> state;
  std::shared_ptr<LanServer> server;  // also absent when the listener could not be opened
};

// The start-up task, run off the main thread: the sequence, then either the failure line and
// the main window alone, or the state handed to the commands, the main window, the LAN server
// and the loops, in that order; the loops start also when the listener could not be opened.
// The shell learns whether the server listens, and why not. A server that listens logs where
// to open it, and while no administrator exists, the first step.
Started run_startup(Runtime& runtime, std::shared_ptr<shell::Shell> shell, commands::Dispatcher& commands,
                    StartupPlan plan);

// Once the shell's loop and the runtime have ended: the devices noted since the tracker's last
// write are written, then the one line of the stop.
void finish_stop(const std::optional<Started>& started);

}  // namespace zel
