/*
 * Starts and stops the windows of scheduled screens by comparing their set times with the current
 * local minute. run_pass reads the enabled screens, decide picks an action from the stored status
 * and the open windows, and record saves the outcome once the window has been acted on. A pass
 * keeps nothing of its own for the next: its knowledge comes from the table and from Windows.
 */
#include "display_scheduler/scheduler.hpp"

#include "activity/activity.hpp"
#include "common/local_time.hpp"
#include "common/log.hpp"
#include "db/error.hpp"
#include "db/write.hpp"
#include "display/screen.hpp"
#include "events/announcer.hpp"

namespace zel::display_scheduler {
namespace {

constexpr const char* kScheduled = "SELECT * FROM display_screens WHERE schedule_enabled = 1";
constexpr const char* kStart = "UPDATE display_screens SET status = 'diffusion', updated_at = ? WHERE id = ?";
// Clears current_content_id as well, so a stopped screen names no content; the start statement
// leaves that column alone.
constexpr const char* kStop =
    "UPDATE display_screens SET status = 'arrete', current_content_id = NULL, updated_at = ? WHERE id = ?";

enum class Action { None, Start, Stop };

// A "diffusion" screen without its window plays nothing (no window outlives a restart), so it
// counts as stopped for the start rule.
Action decide(const display::DisplayScreen& screen, const std::string& minute, Windows& windows) {
  const bool playing = screen.status == "diffusion";
  // Times match by equality, not by range: a pass at 08:00 starts a screen set to "08:00", one at
  // 08:01 does not. An unset time equals no minute. Once the screen plays in its window, a second
  // pass in the same minute does not start it again.
  if (screen.playlist_id && screen.auto_start_time == minute && (!playing || !windows.has_window(screen.id))) {
    return Action::Start;
  }
  if (playing && screen.auto_stop_time == minute) return Action::Stop;
  return Action::None;
}

// The row, its activity row and its event together; a failed write is logged, announced
// nowhere, and the pass goes on.
void record(db::Pool& pool, const Clock& clock, events::Sink& sink, const display::DisplayScreen& screen,
            Action action) {
  try {
    db::write(pool, [&](db::Write& write) {
      db::exec(write.db(), action == Action::Start ? kStart : kStop, now_rfc3339(clock), screen.id);
      activity::log_activity(
          write, clock,
          {.action = action == Action::Start ? "display.playback_started" : "display.playback_stopped",
           .module = "display",
           .detail = screen.label + " (programme)"});
      events::Announcer(write, sink)
          .publish(
              events::Event::make(action == Action::Start ? "display.playback.started" : "display.playback.stopped",
                                  {{"screen_id", screen.id}}));
    });
  } catch (const db::DbError& e) {
    logger(kLogTarget)->warn("Enregistrement programme de l'ecran {} echoue: {}", screen.label, e.what());
  }
}

}  // namespace

void run_pass(db::Pool& pool, const Clock& clock, events::Sink& sink, Windows* windows) {
  if (windows == nullptr) return;
  // The connection lives only inside this lambda, so it is not held while windows open and record
  // uses the pool for its writes.
  const auto screens = [&] {
    auto connection = pool.acquire();
    return db::query_all(connection.db(), kScheduled, display::DisplayScreen::from_row);
  }();
  if (screens.empty()) return;
  // Read once, so the whole pass is judged against the same minute even if the clock moves on.
  const auto minute = local_time_of_day(clock.now());
  for (const auto& screen : screens) {
    const auto action = decide(screen, minute, *windows);
    if (action == Action::None) continue;
    if (action == Action::Start) {
      auto index = windows->find_monitor(screen.monitor_name);
      std::optional<std::string> failure;
      if (auto* error = std::get_if<std::string>(&index)) {
        failure = std::move(*error);
      } else {
        failure = windows->open(screen.id, std::get<std::size_t>(index));
      }
      if (failure) {
        logger(kLogTarget)->warn("Demarrage programme de l'ecran {} echoue: {}", screen.label, *failure);
        // Nothing is recorded after a failed start: the row keeps its status, and no activity or
        // event claims a playback.
        continue;
      }
    } else {
      windows->close(screen.id);
    }
    record(pool, clock, sink, screen, action);
  }
}

}  // namespace zel::display_scheduler
