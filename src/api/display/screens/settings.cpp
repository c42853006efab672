#include <optional>
#include <string>

#include "api/display/screens/routes.hpp"
#include "api/guards.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "common/value_set.hpp"
#include "db/column_updates.hpp"
#include "db/write.hpp"
#include "display/screen.hpp"

namespace zel::api {
namespace {

constexpr const char* kTouchScreenSettings = "UPDATE display_screens SET updated_at = ? WHERE id = ?";

// Null leaves a field, but for the playlist and the two times, where it clears the column.
struct UpdateScreenDto {
  std::optional<std::string> label;
  http::Patch<std::string> playlist_id;
  std::optional<bool> schedule_enabled;
  http::Patch<std::string> auto_start_time;
  http::Patch<std::string> auto_stop_time;
  std::optional<std::string> orientation;
  std::optional<std::string> resolution_preset;

  using D = UpdateScreenDto;
  static constexpr auto record =
      http::record("UpdateScreenDto", http::member("label", &D::label).at_most(kMaxShortText).updating_stored(),
                   http::member("playlist_id", &D::playlist_id).at_most(kMaxShortText),
                   http::member("schedule_enabled", &D::schedule_enabled),
                   http::member("auto_start_time", &D::auto_start_time).at_most(kMaxShortText),
                   http::member("auto_stop_time", &D::auto_stop_time).at_most(kMaxShortText),
                   http::member("orientation", &D::orientation).at_most(kMaxShortText),
                   http::member("resolution_preset", &D::resolution_preset).at_most(kMaxShortText))
          .updating("display_screens");
};

// Before any write; the times are stored as sent (the scheduler matches "%H:%M" only).
void check(const UpdateScreenDto& dto) {
  if (dto.orientation && !is_one_of(display::kOrientations, *dto.orientation)) {
    throw ApiError::bad_request("orientation invalide");
  }
  if (dto.resolution_preset && !is_one_of(display::kResolutionPresets, *dto.resolution_preset)) {
    throw ApiError::bad_request("resolution invalide");
  }
}

// The fields, updated_at and the read-back on one transaction: a playlist id that names no
// playlist (refused by the foreign key) leaves every column as it was.
http::Response update_screen(const AppState& state, http::Request& request, UpdateScreenDto dto, const auth::Claims&) {
  check(dto);
  const std::string id(request.param("id"));
  db::ColumnUpdates updates;
  updates.given("label", dto.label)
      .given("playlist_id", dto.playlist_id)
      .given("schedule_enabled", dto.schedule_enabled)
      .given("auto_start_time", dto.auto_start_time)
      .given("auto_stop_time", dto.auto_stop_time)
      .given("orientation", dto.orientation)
      .given("resolution_preset", dto.resolution_preset);
  const auto screen = db::write(*state.pool, [&](db::Database& db) {
    updates.run(db, "display_screens", "id", id);
    db::exec(db, kTouchScreenSettings, now_rfc3339(*state.clock), id);
    auto stored = display::load_screen(db, id);
    if (!stored) throw ApiError::not_found("ecran");
    return stored;
  });
  return record_reply(*screen);
}

}  // namespace

void register_display_screen_settings_routes(Routes& routes) {
  routes.patch("/api/displays/:id", with_body<UpdateScreenDto>(require_admin_or_gerant, update_screen));
}

}  // namespace zel::api
