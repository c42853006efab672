#include <optional>
#include <string>

#include "activity/activity.hpp"
#include "api/display/screens/routes.hpp"
#include "api/guards.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "db/transaction.hpp"
#include "db/write.hpp"
#include "display/playlist.hpp"
#include "display/screen.hpp"
#include "events/announcer.hpp"

namespace zel::api {
namespace {

constexpr const char* kSetCurrent = "UPDATE display_screens SET current_content_id = ? WHERE id = ?";

// One playback change: its statement (binds: now, id), its activity row, if any, and its event.
struct PlaybackChange {
  const char* statement;
  const char* activity;  // nullptr: none
  const char* event;
};

constexpr PlaybackChange kStart{
    "UPDATE display_screens SET status = 'diffusion', paused = 0, updated_at = ? WHERE id = ?",
    "display.playback_started", "display.playback.started"};
constexpr PlaybackChange kStop{
    "UPDATE display_screens SET status = 'arrete', current_content_id = NULL, paused = 0, updated_at = ? WHERE id = ?",
    "display.playback_stopped", "display.playback.stopped"};
constexpr PlaybackChange kPause{"UPDATE display_screens SET paused = 1, updated_at = ? WHERE id = ?", nullptr,
                                "display.playback.paused"};
constexpr PlaybackChange kResume{"UPDATE display_screens SET paused = 0, updated_at = ? WHERE id = ?", nullptr,
                                 "display.playback.resumed"};

struct SetCurrentContentDto {
  std::optional<std::string> content_id;

  static constexpr auto record = http::record(
      "SetCurrentContentDto", http::member("content_id", &SetCurrentContentDto::content_id).at_most(kMaxShortText));
};

// Whatever the state before; the change, its read-back and its activity row commit together,
// and the event follows the commit.
template <const PlaybackChange& change>
http::Response change_playback(const AppState& state, http::Request& request) {
  const auto caller = require_display_start_stop(state, request);
  const std::string id(request.param("id"));
  const auto screen = db::write(*state.pool, [&](db::Write& write) {
    db::exec(write.db(), change.statement, now_rfc3339(*state.clock), id);
    auto stored = display::load_screen(write.db(), id);
    if (!stored) throw ApiError::not_found("ecran");
    if (change.activity != nullptr) {
      activity::log_activity(
          write, *state.clock,
          {.user_id = caller.sub, .action = change.activity, .module = "display", .detail = stored->label});
    }
    events::Announcer(write, *state.events).publish(events::Event::make(change.event, {{"screen_id", id}}));
    return stored;
  });
  return record_reply(*screen);
}

// What the display page plays: no login, as the page runs without a session. A playlist id
// that names no playlist reads as no playlist.
http::Response get_playback(const AppState& state, http::Request& request) {
  const std::string id(request.param("id"));
  auto tx = db::Transaction::read(*state.pool);
  const auto screen = display::load_screen(tx.db(), id);
  if (!screen) throw ApiError::not_found("ecran");
  std::optional<display::PlaylistWithItems> playlist;
  if (screen->playlist_id) playlist = display::load_playlist_with_items(tx.db(), *screen->playlist_id);
  std::string body;
  JsonWriter out(body);
  out.begin_object().key("screen");
  db::write_json(out, *screen);
  out.key("playlist");
  if (playlist) {
    playlist->write(out);
  } else {
    out.null();
  }
  out.end_object();
  return http::Response::json(200, std::move(body));
}

// The content on air, as the page reports it; updated_at stays, an unknown screen changes nothing.
http::Response set_current_content(const AppState& state, http::Request& request, SetCurrentContentDto dto) {
  db::write_statement(*state.pool, kSetCurrent, dto.content_id, std::string(request.param("id")));
  return ok_reply();
}

}  // namespace

void register_display_playback_routes(Routes& routes) {
  routes.post("/api/displays/:id/start", change_playback<kStart>);
  routes.post("/api/displays/:id/stop", change_playback<kStop>);
  routes.post("/api/displays/:id/pause", change_playback<kPause>);
  routes.post("/api/displays/:id/resume", change_playback<kResume>);
  routes.get("/api/displays/:id/playback", get_playback, Exec::Blocking);
  routes.post("/api/displays/:id/current-content", with_body<SetCurrentContentDto>(set_current_content));
}

}  // namespace zel::api
