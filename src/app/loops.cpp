#include "app/loops.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <functional>
#include <memory>
#include <utility>

#include "alerts/scan.hpp"
#include "app/display_schedule.hpp"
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

class Loop : public std::enable_shared_from_this<Loop> {
 public:
  Loop(Runtime& runtime, AppState state, LoopSpec spec)
      : timer_(runtime.io()), blocking_(runtime.blocking()), state_(std::move(state)), spec_(std::move(spec)) {}

  // `next` runs once this loop's first tick is done.
  void start(std::function<void()> next) {
    next_ = std::move(next);
    start_ = std::chrono::steady_clock::now();
    wait_for_tick();
  }

 private:
  void wait_for_tick() {
    // Deadlines are counted from the start, so a late pass never shifts the later ones.
    timer_.expires_at(start_ + spec_.period * ticks_);
    timer_.async_wait([self = shared_from_this()](const boost::system::error_code& ec) {
      if (!ec) self->on_tick();
    });
  }

  void on_tick() {
    const bool skipped = spec_.skip_first_tick && ticks_ == 0;
    ++ticks_;
    if (skipped) {
      first_tick_done();
      return wait_for_tick();
    }
    blocking_.post([self = shared_from_this()] {
      self->run_pass();
      boost::asio::post(self->timer_.get_executor(), [self] {
        self->first_tick_done();
        self->wait_for_tick();
      });
    });
  }

  void first_tick_done() {
    if (next_) std::exchange(next_, nullptr)();
  }

  void run_pass() {
    try {
      spec_.pass(state_);
    } catch (const db::DbError& e) {
      // A full disk is said once a minute by the database, and writes stopped by a failed sync
      // once, not by every pass.
      if (!e.cannot_write() && !e.sync_failed())
        logger()->error("Zel Davud: passe de la tache {} echouee: {}", spec_.name, e.what());
    } catch (const std::exception& e) {
      logger()->error("Zel Davud: passe de la tache {} echouee: {}", spec_.name, e.what());
    }
  }

  boost::asio::steady_timer timer_;
  http::WorkPool& blocking_;
  AppState state_;
  LoopSpec spec_;
  std::chrono::steady_clock::time_point start_;
  std::int64_t ticks_ = 0;
  std::function<void()> next_;
};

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

// Each loop starts once the one before has had its first tick: started together, their first
// passes would each take a thread of the blocking pool and a database connection, kept idle after.
void spawn_loops(Runtime& runtime, const AppState& state, std::vector<LoopSpec> loops) {
  std::function<void()> start_rest;
  for (auto spec = loops.rbegin(); spec != loops.rend(); ++spec) {
    auto loop = std::make_shared<Loop>(runtime, state, std::move(*spec));
    start_rest = [loop, next = std::move(start_rest)]() mutable { loop->start(std::move(next)); };
  }
  if (start_rest) boost::asio::post(runtime.io(), std::move(start_rest));
}

}  // namespace zel
