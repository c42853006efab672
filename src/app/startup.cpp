/*
 * Takes a data folder to a serving program and reports what stopped it on the way. run_startup,
 * posted to the blocking pool by serve_data_dir, builds the AppState, hands it to the dispatcher,
 * opens the listener, then starts the loops. A failed build or listener is logged and shown
 * through the shell instead of thrown: the returned Started then lacks its state or its server.
 * serve_data_dir reads this to end a run that has no window, and gives it to finish_stop once the
 * runtime has stopped.
 */
#include "app/startup.hpp"

#include <boost/system/system_error.hpp>

#include <fmt/format.h>

#include "app/signing_secret.hpp"
#include "auth/account_cache.hpp"
#include "auth/user_store.hpp"
#include "backup/backups.hpp"
#include "backup/pending_restore.hpp"
#include "common/log.hpp"
#include "db/engine.hpp"
#include "db/error.hpp"
#include "db/open.hpp"
#include "devices/tracker.hpp"
#include "hosted/local_verification.hpp"
#include "orders/line_plan.hpp"
#include "platform/network.hpp"
#include "platform/private_files.hpp"
#include "recovery/recovery_code.hpp"
#include "updates/version_record.hpp"

namespace zel {
namespace {

// Whether a restore was applied.
bool apply_staged_restore(const std::filesystem::path& data_dir, Instant now) {
  const auto restore = backup::apply_pending_restore(data_dir, now);
  const auto log = logger();
  switch (restore.outcome) {
    case backup::RestoreOutcome::NoMarker:
      break;
    case backup::RestoreOutcome::Applied:
      if (!restore.unusable_kept.empty()) {
        log->warn("Zel Davud: la base de donnees inutilisable est gardee sous {} (avec ses fichiers -wal et -shm)",
                  restore.unusable_kept.string());
      }
      log->info("Zel Davud: restauration de sauvegarde appliquee au demarrage");
      return true;
    // A cancelled restore does not stop the start: the result is false, and record_start then
    // leaves the restore marker alone.
    case backup::RestoreOutcome::SourceMissing:
      log->warn("Zel Davud: restauration annulee, fichier introuvable: {}", restore.source.string());
      break;
    case backup::RestoreOutcome::NotADatabase:
      log->warn("Zel Davud: restauration annulee, le fichier n'est pas une base SQLite: {}", restore.source.string());
      break;
  }
  return false;
}

// Why the listener could not be opened, with what to do when the port is another program's.
std::string listen_failure(const std::exception& e, std::uint16_t port) {
  // Only Boost's system_error carries a code to tell the causes apart; other exceptions give just
  // their text.
  const auto* system = dynamic_cast<const boost::system::system_error*>(&e);
  if (system == nullptr) return e.what();
  if (system->code() == boost::system::errc::address_in_use) {
    return fmt::format("le port {} est deja utilise : arretez l'autre programme ou choisissez --port / ZEL_DAVUD_PORT",
                       port);
  }
  // The system's own text, without the library's source location.
  return fmt::format("port {}: {}", port, system->code().message());
}

// A file the program cannot open as its database: which file, and the backup to restore.
std::runtime_error unusable_database(const db::UnusableDatabase& e, const std::filesystem::path& data_dir) {
  // With a backup at hand the message holds a command ready to paste; without one, the placeholder
  // FICHIER and the folder that was searched.
  const auto newest = backup::newest_restorable_backup(data_dir);
  const auto restore = newest ? fmt::format("zel-davud restore {} --data-dir {}", newest->string(), data_dir.string())
                              : fmt::format("zel-davud restore FICHIER --data-dir {} (aucune sauvegarde dans {})",
                                            data_dir.string(), (data_dir / backup::kBackupsFolder).string());
  return std::runtime_error(
      fmt::format("la base de donnees {} est endommagee ou n'est pas une base Zel Davud ({}) : restaurez une "
                  "sauvegarde avec {}",
                  e.file().string(), e.what(), restore));
}

// Where the devices find the server, and while nobody can sign in, what to do first.
void log_first_steps(const AppState& state, const StartupPlan& plan, std::uint16_t port) {
  const auto log = logger();
  const auto local = fmt::format("http://127.0.0.1:{}", port);
  if (plan.address == "0.0.0.0") {
    log->info("Zel Davud: ouvrez {} sur cette machine, http://{}:{} depuis le reseau local ; dossier de donnees : {}",
              local, platform::lan_ipv4(), port, state.data_dir.string());
  } else {
    log->info("Zel Davud: ouvrez http://{}:{} ; dossier de donnees : {}", plan.address, port, state.data_dir.string());
  }
  bool admin = false;
  {
    // The inner scope ends the connection's life before the logging below.
    auto connection = state.pool->acquire();
    admin = auth::has_admin(connection.db());
  }
  if (!admin) {
    log->info(
        "Zel Davud: aucun administrateur : depuis cette machine, demandez le code de l'e-mail de recuperation "
        "(POST {}/api/onboarding/send-verification), puis creez l'administrateur (README, \"First day with curl\")",
        local);
  }
}

// A database that takes no writes (a full disk, a read-only file) is still served for reading:
// the version and the recovery code wait for a start that can write them.
void record_start(const AppState& state, const std::filesystem::path& data_dir, bool restored) {
  // The first write that fails skips the ones after it.
  try {
    updates::record_version(*state.pool, *state.clock);
    recovery::ensure_recovery_code(*state.settings);
    if (restored) {
      backup::record_unlisted_backups(*state.pool, data_dir);
      // The marker goes last: when recording the backups throws, it is still there.
      backup::remove_restore_marker(data_dir);
    }
  } catch (const db::DbError& e) {
    // Other database errors leave build_app_state and end the start-up as a failed one.
    if (!e.cannot_write()) throw;
  }
}

}  // namespace

// The order matters: a staged restore is applied before the pool opens the database, the folder
// exists before the database and the secret are created in it, and record_start runs once the pool
// and settings it uses are set. Any exception leaves the caller without a state.
AppState build_app_state(const std::filesystem::path& data_dir, std::shared_ptr<shell::Shell> app,
                         std::uint16_t lan_port, std::shared_ptr<const Clock> clock) {
  db::configure_engine();
  const bool restored = apply_staged_restore(data_dir, clock->now());
  backup::remove_leftovers(data_dir);
  platform::create_private_folder(data_dir);
  AppState state;
  state.clock = std::move(clock);
  try {
    std::vector<std::string> watched{auth::kUsersTable};
    watched.insert(watched.end(), orders::kMenuTables.begin(), orders::kMenuTables.end());
    state.pool = db::open_database(data_dir, state.clock, std::move(watched));
  } catch (const db::UnusableDatabase& e) {
    // Rethrown with the restore command in its text, because run_startup shows only what() in the
    // log and the shell.
    throw unusable_database(e, data_dir);
  }
  state.accounts = std::make_shared<auth::AccountCache>(state.pool);
  state.settings = std::make_shared<settings::SettingsStore>(state.pool, state.clock);
  record_start(state, data_dir, restored);
  state.events = events::EventHub::create();
  state.local_verification = std::make_shared<hosted::LocalVerification>(state.clock);
  state.jwt_secret = std::make_shared<const std::string>(signing_secret(data_dir));
  state.data_dir = data_dir;
  state.lan_port = lan_port;
  state.app_handle = std::move(app);
  return state;
}

// Throws when the address or port cannot be bound; the server made here is then dropped and the
// caller's pointer stays empty.
std::shared_ptr<LanServer> start_lan_server(Runtime& runtime, const AppState& state, const std::string& address,
                                            std::uint16_t port) {
  auto server = std::make_shared<LanServer>(runtime, state);
  server->listen(address, port);
  // The port is asked of the server, not taken from the argument: binding port 0 lets the system
  // choose one.
  logger()->info("Zel Davud: serveur LAN demarre sur le port {}", server->port());
  return server;
}

Started run_startup(Runtime& runtime, std::shared_ptr<shell::Shell> shell, commands::Dispatcher& commands,
                    StartupPlan plan) {
  using Phase = shell::LanServerState::Phase;
  Started started;
  try {
    // The shell is copied, not moved, since both the failure path and the steps below still use
    // it.
    started.state = build_app_state(plan.data_dir, shell, plan.port);
  } catch (const std::exception& e) {
    logger()->error("Echec du demarrage d'Zel Davud: {}", e.what());
    shell->set_lan_server({Phase::Stopped, plan.port, fmt::format("echec du demarrage : {}", e.what())});
    shell::show_main_window(*shell);
    // Neither the listener nor the loops start without a state. The dispatcher has none registered
    // either, which leaves the commands that restore_without_state prepared.
    return started;
  }
  // Registered before the window is shown, so that commands sent from it find the state.
  commands.register_state(*started.state);
  shell::show_main_window(*shell);
  try {
    started.server = start_lan_server(runtime, *started.state, plan.address, plan.port);
    shell->set_lan_server({Phase::Listening, started.server->port(), {}});
    log_first_steps(*started.state, plan, started.server->port());
  } catch (const std::exception& e) {
    // A failed listener does not end the start-up: the state stays registered and the loops below
    // still start, so a program with a window goes on without its LAN server. Without a window,
    // serve_data_dir sees the empty server and quits.
    const auto reason = listen_failure(e, plan.port);
    logger()->error("Le serveur LAN Zel Davud s'est arrete: {}", reason);
    shell->set_lan_server({Phase::Stopped, plan.port, reason});
  }
  // Once the server listens: their first passes would take the cores and the database from a
  // start that has not answered yet.
  spawn_loops(runtime, *started.state, std::move(plan.loops));
  return started;
}

// Must run after Runtime::stop(), when no loop or request can touch the state any more, and before
// `started` is reset, as the pool and the server's port are still read here. `started` is empty if
// the shell's loop ended before run_startup returned a result, and its state is empty after a
// failed build; nothing is written in either case.
void finish_stop(const std::optional<Started>& started) {
  // The loop that writes them a few seconds after they were noted has stopped with the runtime.
  if (started && started->state) {
    const auto& state = *started->state;
    // Unlike the loop's write_due_sightings, this call is given no current time.
    devices::write_sightings(*state.device_sightings, *state.new_devices, *state.pool);
  }
  if (started && started->server) {
    logger()->info("Zel Davud: arret du serveur LAN sur le port {}", started->server->port());
  } else {
    logger()->info("Zel Davud: arret du programme");
  }
}

}  // namespace zel
