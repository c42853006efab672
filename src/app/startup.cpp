#include "app/startup.hpp"

#include <boost/system/system_error.hpp>

#include "app/signing_secret.hpp"
#include "backup/backups.hpp"
#include "backup/pending_restore.hpp"
#include "common/log.hpp"
#include "db/engine.hpp"
#include "db/error.hpp"
#include "db/open.hpp"
#include "hosted/local_verification.hpp"
#include "platform/private_files.hpp"
#include "recovery/recovery_code.hpp"
#include "updates/version_record.hpp"

namespace zel {
namespace {

void apply_staged_restore(const std::filesystem::path& data_dir) {
  const auto restore = backup::apply_pending_restore(data_dir);
  const auto log = logger();
  switch (restore.outcome) {
    case backup::RestoreOutcome::NoMarker:
      break;
    case backup::RestoreOutcome::Applied:
      log->info("Zel Davud: restauration de sauvegarde appliquee au demarrage");
      break;
    case backup::RestoreOutcome::SourceMissing:
      log->warn("Zel Davud: restauration annulee, fichier introuvable: {}", restore.source.string());
      break;
    case backup::RestoreOutcome::NotADatabase:
      log->warn("Zel Davud: restauration annulee, le fichier n'est pas une base SQLite: {}", restore.source.string());
      break;
  }
}

void remove_partial_backups(const std::filesystem::path& data_dir) {
  for (const auto& file : backup::remove_partial_backups(data_dir)) {
    logger()->warn("Zel Davud: sauvegarde inachevee supprimee: {}", file.string());
  }
}

// A database that takes no writes (a full disk, a read-only file) is still served for reading:
// the version and the recovery code wait for a start that can write them.
void record_version_and_recovery_code(const AppState& state) {
  try {
    updates::record_version(*state.pool, *state.clock);
    recovery::ensure_recovery_code(*state.settings);
  } catch (const db::DbError& e) {
    if (!e.cannot_write()) throw;
  }
}

// The system's own text for a socket failure, without the library's source location.
std::string error_text(const std::exception& e) {
  if (const auto* system = dynamic_cast<const boost::system::system_error*>(&e)) return system->code().message();
  return e.what();
}

}  // namespace

AppState build_app_state(const std::filesystem::path& data_dir, std::shared_ptr<shell::Shell> app,
                         std::uint16_t lan_port, std::shared_ptr<const Clock> clock) {
  db::configure_engine();
  apply_staged_restore(data_dir);
  remove_partial_backups(data_dir);
  platform::create_private_folder(data_dir);
  AppState state;
  state.clock = std::move(clock);
  state.pool = db::open_database(data_dir, state.clock);
  state.settings = std::make_shared<settings::SettingsStore>(state.pool, state.clock);
  record_version_and_recovery_code(state);
  state.events = events::EventHub::create();
  state.local_verification = std::make_shared<hosted::LocalVerification>(state.clock);
  state.jwt_secret = std::make_shared<const std::string>(signing_secret(data_dir));
  state.data_dir = data_dir;
  state.lan_port = lan_port;
  state.app_handle = std::move(app);
  return state;
}

std::shared_ptr<LanServer> start_lan_server(Runtime& runtime, const AppState& state, const std::string& address,
                                            std::uint16_t port) {
  auto server = std::make_shared<LanServer>(runtime, state);
  server->listen(address, port);
  logger()->info("Zel Davud: serveur LAN demarre sur le port {}", server->port());
  return server;
}

Started run_startup(Runtime& runtime, std::shared_ptr<shell::Shell> shell, commands::Dispatcher& commands,
                    StartupPlan plan) {
  Started started;
  try {
    started.state = build_app_state(plan.data_dir, shell, plan.port);
  } catch (const std::exception& e) {
    logger()->error("Echec du demarrage d'Zel Davud: {}", e.what());
    shell::show_main_window(*shell);
    return started;
  }
  commands.register_state(*started.state);
  shell::show_main_window(*shell);
  try {
    started.server = start_lan_server(runtime, *started.state, plan.address, plan.port);
  } catch (const std::exception& e) {
    logger()->error("Le serveur LAN Zel Davud s'est arrete: port {}: {}", plan.port, error_text(e));
  }
  // Once the server listens: their first passes would take the cores and the database from a
  // start that has not answered yet.
  spawn_loops(runtime, *started.state, std::move(plan.loops));
  return started;
}

}  // namespace zel
