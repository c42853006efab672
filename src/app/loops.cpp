#include "app/loops.hpp"

#include <boost/asio/steady_timer.hpp>

#include <functional>

#include "alerts/scan.hpp"
#include "app/display_schedule.hpp"
#include "app/loop.hpp"
#include "commands/backup_commands.hpp"
#include "common/log.hpp"
#include "db/error.hpp"
#include "devices/offline_watch.hpp"
#include "devices/tracker.hpp"
#include "kiosk/expiry.hpp"
#include "state/engine_env.hpp"
#include "tables/escalation.hpp"
#include "waitlist/expiry.hpp"

namespace zel {
namespace {

// An engine's pass, run on the engines' view of the loop's state.
std::function<void(const AppState&)> on_engine_env(void (*pass)(const events::Env&)) {
  return [pass](const AppState& state) { pass(engine_env(state)); };
}

}  // namespace

std::vector<LoopSpec> background_loops() {
  using namespace std::chrono_literals;
  return {
      {.name = "escalade des appels serveur", .period = 60s, .pass = on_engine_env(tables::escalate_server_calls)},
      {.name = "fin des selections et sessions borne",
       .period = 30s,
       .pass = on_engine_env(kiosk::expire_kiosk_claims)},
      {.name = "fin des attributions de la liste d'attente",
       .period = 30s,
       .pass = on_engine_env(waitlist::expire_waitlist_offers)},
      {.name = "enregistrement des appareils",
       .period = 1s,
       .pass =
           [](const AppState& state) {
             devices::write_due_sightings(*state.device_sightings, *state.new_devices, *state.pool, state.clock->now());
           }},
      {.name = "appareils hors ligne", .period = 30s, .pass = on_engine_env(devices::run_device_offline_watch)},
      {.name = "alertes intelligentes", .period = 60s, .pass = on_engine_env(alerts::scan_alerts)},
      {.name = "programme des ecrans", .period = 60s, .pass = run_display_schedule},
      // Not at once: each restart would add a full copy and an upload.
      {.name = "sauvegarde cloud", .period = 3600s, .skip_first_tick = true, .pass = commands::run_cloud_backup},
  };
}

void spawn_loops(Runtime& runtime, const AppState& state, std::vector<LoopSpec> loops) {
  spawn_loops_on<boost::asio::steady_timer>(runtime, state, std::move(loops));
}

void run_pass(const LoopSpec& spec, const AppState& state) {
  try {
    spec.pass(state);
  } catch (const db::DbError& e) {
    // A full disk is said once a minute by the database, and writes stopped by a failed sync
    // once, not by every pass.
    if (!e.cannot_write() && !e.sync_failed())
      logger()->error("Zel Davud: passe de la tache {} echouee: {}", spec.name, e.what());
  } catch (const std::exception& e) {
    logger()->error("Zel Davud: passe de la tache {} echouee: {}", spec.name, e.what());
  }
}

}  // namespace zel
