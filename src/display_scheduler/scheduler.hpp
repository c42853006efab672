#pragma once
// The daily schedule of the display screens: once a minute, screens whose start time has come
// are started on their monitor and those whose stop time has come are stopped. The windows come
// through an interface of the scheduler's own, so that the engine knows nothing of the shell.

#include <cstddef>
#include <optional>
#include <string>
#include <variant>

#include "common/clock.hpp"
#include "db/pool.hpp"
#include "events/sink.hpp"

namespace zel::display_scheduler {

inline constexpr const char* kLogTarget = "zel_davud_lib::display_scheduler";

class Windows {
 public:
  virtual ~Windows() = default;
  // Whether a screen with that id has a window now.
  virtual bool has_window(const std::string& screen_id) = 0;
  virtual std::variant<std::size_t, std::string> find_monitor(const std::string& monitor_name) = 0;
  // Nothing, or the failure text.
  virtual std::optional<std::string> open(const std::string& screen_id, std::size_t monitor_index) = 0;
  virtual void close(const std::string& screen_id) = 0;
};

// One pass at the clock's local minute, each screen started or stopped written and announced
// ("display.playback.started" or "display.playback.stopped" with {"screen_id"}) in its own
// write. Without windows (no desktop shell) it ends before any query. Failed starts are
// logged as warnings; nothing thrown escapes but a failure to read the screens, which ends the
// pass.
void run_pass(db::Pool& pool, const Clock& clock, events::Sink& sink, Windows* windows);

}  // namespace zel::display_scheduler
