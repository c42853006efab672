/*
 * Lists the display screens, creates them from the monitors a client reports, and deletes them.
 * Detection only adds: a monitor already stored keeps its row and label, and a screen whose
 * monitor is not reported stays. Its reply is the full stored list, which may therefore differ
 * from the monitors sent.
 */
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "api/display/screens/routes.hpp"
#include "api/guards.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "common/ids.hpp"
#include "db/write.hpp"
#include "display/screen.hpp"

namespace zel::api {
namespace {

// Two monitors become screens at most; a desktop reports a handful.
constexpr std::int64_t kMaxScreens = 2;
// Bounds the work done inside the write transaction, as detection runs one lookup for each
// reported monitor until the screens are full.
constexpr std::size_t kMaxMonitors = 16;

constexpr const char* kScreenCount = "SELECT COUNT(*) FROM display_screens";
constexpr const char* kByMonitor = "SELECT id FROM display_screens WHERE monitor_name = ?";
// A new screen starts as 'arrete', with no playlist set by this insert.
constexpr const char* kInsertScreen =
    "INSERT INTO display_screens (id, monitor_name, label, status, created_at, updated_at) "
    "VALUES (?, ?, ?, 'arrete', ?, ?)";
constexpr const char* kDeleteScreen = "DELETE FROM display_screens WHERE id = ?";

struct DetectedMonitorDto {
  std::string monitor_name;
  std::optional<std::string> label;

  using D = DetectedMonitorDto;
  static constexpr auto record =
      http::record("DetectedMonitorDto", http::member("monitor_name", &D::monitor_name).at_most(kMaxShortText),
                   http::member("label", &D::label).at_most(kMaxShortText).or_default());
};

struct DetectDto {
  std::vector<DetectedMonitorDto> monitors;

  static constexpr auto record = http::record("DetectDto", http::member("monitors", &DetectDto::monitors));
};

// Exactly 16 monitors pass and 17 are refused, even if all of them are already known.
void check(const DetectDto& dto) {
  if (dto.monitors.size() > kMaxMonitors) {
    throw ApiError::bad_request("trop d'ecrans : " + std::to_string(kMaxMonitors) + " au plus");
  }
}

http::Response list_screens(const AppState& state, http::Request& request) {
  require_staff(state, request);
  auto connection = state.pool->acquire();
  return list_reply(display::load_all_screens(connection.db()));
}

// The count, the lookups and the inserts on one write transaction: detections that overlap
// never pass two screens nor store one monitor name twice.
http::Response detect_screens(const AppState& state, http::Request&, DetectDto dto, const auth::Claims&) {
  check(dto);
  const auto screens = db::write(*state.pool, [&](db::Database& db) {
    // Read once, then kept in step by the increment after each insert; without it, one request
    // could store more than kMaxScreens.
    auto count = db::query_scalar<std::int64_t>(db, kScreenCount);
    const auto now = now_rfc3339(*state.clock);
    for (const auto& monitor : dto.monitors) {
      // Only the existence of a row matters, so the mapper ignores its content. The lookup also
      // sees rows inserted earlier in this loop, so a name sent twice in one request is stored
      // once.
      const bool known = db::query_optional(
                             db, kByMonitor, [](const db::Row&) { return true; }, monitor.monitor_name)
                             .has_value();
      if (known) continue;
      // Reaching the limit is no error: the rest is dropped. With A stored and A, B, C reported, A
      // is skipped, B brings the count from 1 to 2, and C ends the loop.
      if (count >= kMaxScreens) break;
      // Without a label the monitor's name serves as one; the two last values are created_at and
      // updated_at, the same for all screens of one detection.
      db::exec(db, kInsertScreen, new_id(), monitor.monitor_name, monitor.label.value_or(monitor.monitor_name), now,
               now);
      ++count;
    }
    return display::load_all_screens(db);
  });
  return list_reply(screens);
}

// The screen's window, if any, is left to the interface; nothing is announced.
http::Response delete_screen(const AppState& state, http::Request& request) {
  require_admin_or_gerant(state, request);
  // An id that matches no screen deletes nothing and is answered ok as well.
  db::write_statement(*state.pool, kDeleteScreen, std::string(request.param("id")));
  return ok_reply();
}

}  // namespace

void register_display_screen_list_routes(Routes& routes) {
  routes.get("/api/displays", list_screens);
  routes.post("/api/displays/detect", with_body<DetectDto>(require_admin_or_gerant, detect_screens));
  routes.del("/api/displays/:id", delete_screen);
}

}  // namespace zel::api
