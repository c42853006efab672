/*
 * Creates, changes and deletes the playlists themselves. Creating and updating follow one path:
 * check the body, write, read the row back in the same transaction, publish playlist_updated, then
 * reply with that row. Deleting has no row left to return, so it answers ok and marks its event as
 * a deletion.
 */
#include <optional>
#include <string>

#include "api/display/playlists/routes.hpp"
#include "api/guards.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "common/ids.hpp"
#include "common/text.hpp"
#include "common/value_set.hpp"
#include "db/column_updates.hpp"
#include "db/write.hpp"
#include "display/playlist.hpp"
#include "events/announcer.hpp"

namespace zel::api {
namespace {

// The status is fixed to 'actif' here, since the create body has no status; another one needs a
// later PATCH. The last two placeholders are created_at and updated_at.
constexpr const char* kInsertPlaylist =
    "INSERT INTO display_playlists (id, name, loop_mode, status, created_at, updated_at) "
    "VALUES (?, ?, ?, 'actif', ?, ?)";
constexpr const char* kTouchPlaylist = "UPDATE display_playlists SET updated_at = ? WHERE id = ?";
constexpr const char* kDeletePlaylist = "DELETE FROM display_playlists WHERE id = ?";

struct CreatePlaylistDto {
  std::string name;
  // The default stands twice: here for a DTO built in code, and in or_default for a body that
  // omits the key. Change both together.
  bool loop_mode = true;

  using D = CreatePlaylistDto;
  static constexpr auto record =
      http::record("CreatePlaylistDto", http::member("name", &D::name).at_most(kMaxShortText),
                   http::member("loop_mode", &D::loop_mode).or_default(true));
};

// Plain optionals rather than http::Patch: a patch can replace these three columns but has no way
// to clear one.
struct UpdatePlaylistDto {
  std::optional<std::string> name;
  std::optional<bool> loop_mode;
  std::optional<std::string> status;

  using D = UpdatePlaylistDto;
  static constexpr auto record =
      http::record("UpdatePlaylistDto", http::member("name", &D::name).at_most(kMaxShortText).updating_stored(),
                   http::member("loop_mode", &D::loop_mode), http::member("status", &D::status).at_most(kMaxShortText))
          .updating("display_playlists");
};

http::Response create_playlist(const AppState& state, http::Request&, CreatePlaylistDto dto, const auth::Claims&) {
  // The trimmed name is the one stored: "  Midi " is saved as "Midi", and a name of white space
  // alone becomes empty and is refused below.
  const auto name = trim_white_space(dto.name);
  if (name.empty()) throw ApiError::bad_request("le nom est requis");
  const auto id = new_id();
  // Taken once and bound twice, so a new playlist has equal created_at and updated_at.
  const auto now = now_rfc3339(*state.clock);
  const auto playlist = db::write(*state.pool, [&](db::Write& write) {
    db::exec(write.db(), kInsertPlaylist, id, name, dto.loop_mode, now, now);
    auto stored = display::load_playlist(write.db(), id);
    // The row was inserted just above in the same transaction, so its absence is treated as a
    // database error and not as a 404.
    if (!stored) throw db::DbError::no_rows();
    events::Announcer(write, *state.events).publish(playlist_updated(id));
    return stored;
  });
  return record_reply(*playlist);
}

// The status is checked before anything is written, so a refused one leaves the name too.
http::Response update_playlist(const AppState& state, http::Request& request, UpdatePlaylistDto dto,
                               const auth::Claims&) {
  if (dto.status && !is_one_of(display::kPlaylistStatuses, *dto.status)) {
    throw ApiError::bad_request("statut invalide");
  }
  const std::string id(request.param("id"));
  // Filled before the write begins, so the transaction holds only the statements, the read-back
  // and the publish. It must outlive the lambda, which captures it by reference.
  db::ColumnUpdates updates;
  updates.given("name", dto.name).given("loop_mode", dto.loop_mode).given("status", dto.status);
  const auto playlist = db::write(*state.pool, [&](db::Write& write) {
    updates.run(write.db(), "display_playlists", "id", id);
    db::exec(write.db(), kTouchPlaylist, now_rfc3339(*state.clock), id);
    auto stored = display::load_playlist(write.db(), id);
    // The updates pass on an unknown id with no row changed, so the 404 comes from this empty
    // read-back, before anything is published.
    if (!stored) throw ApiError::not_found("playlist");
    events::Announcer(write, *state.events).publish(playlist_updated(id));
    return stored;
  });
  return record_reply(*playlist);
}

// Its items go with it and its screens lose it (the foreign keys), their updated_at untouched.
http::Response delete_playlist(const AppState& state, http::Request& request) {
  require_admin_or_gerant(state, request);
  const std::string id(request.param("id"));
  // The true flag adds the deleted key to the event. An id that names no playlist takes the same
  // path and is answered ok, as the number of rows removed is not looked at.
  exec_write_announced(
      state, [&](events::Announcer& announce) { announce.publish(playlist_updated(id, true)); }, kDeletePlaylist, id);
  return ok_reply();
}

}  // namespace

void register_display_playlist_record_routes(Routes& routes) {
  routes.post("/api/display-playlists", with_body<CreatePlaylistDto>(require_admin_or_gerant, create_playlist));
  routes.patch("/api/display-playlists/:id", with_body<UpdatePlaylistDto>(require_admin_or_gerant, update_playlist));
  routes.del("/api/display-playlists/:id", delete_playlist);
}

}  // namespace zel::api
