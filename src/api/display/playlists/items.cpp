/*
 * Lists and reads playlists for staff, and adds, moves and removes their items for callers that
 * pass require_admin_or_gerant. Reads use a read transaction; each change publishes
 * playlist_updated with the playlist's id, not the item's. Adding replies with the whole playlist,
 * while moving and removing reply with a bare ok, so a client has to reload to see the new order.
 */
#include <cstdint>
#include <string>

#include "api/display/playlists/routes.hpp"
#include "api/guards.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "common/ids.hpp"
#include "db/transaction.hpp"
#include "db/write.hpp"
#include "display/playlist.hpp"
#include "events/announcer.hpp"

namespace zel::api {
namespace {

// Positions are moved by the interface's swaps; far beyond any playlist's length.
constexpr std::int64_t kMaxPosition = 1'000'000'000;

// MAX over no rows is NULL, so an empty playlist starts at -1 + 1 = 0. With positions 0, 1 and 5
// the next is 6: gaps left by removals are not filled.
constexpr const char* kPlaylistItemNextPosition =
    "SELECT COALESCE(MAX(sort_order), -1) + 1 FROM display_playlist_items WHERE playlist_id = ?";
constexpr const char* kInsertPlaylistItem =
    "INSERT INTO display_playlist_items (id, playlist_id, content_id, sort_order) VALUES (?, ?, ?, ?)";
// The playlist id in the WHERE clause keeps a path naming one playlist from moving another's item.
constexpr const char* kReorder = "UPDATE display_playlist_items SET sort_order = ? WHERE id = ? AND playlist_id = ?";
constexpr const char* kRemove = "DELETE FROM display_playlist_items WHERE id = ? AND playlist_id = ?";

struct AddItemDto {
  std::string content_id;

  static constexpr auto record =
      http::record("AddItemDto", http::member("content_id", &AddItemDto::content_id).at_most(kMaxShortText));
};

struct ReorderItemDto {
  std::int64_t sort_order = 0;

  static constexpr auto record =
      http::record("ReorderItemDto", http::member("sort_order", &ReorderItemDto::sort_order));
};

http::Response list_playlists(const AppState& state, http::Request& request) {
  require_staff(state, request);
  auto tx = db::Transaction::read(*state.pool);
  auto playlists = display::load_all_playlists(tx.db());
  return list_reply(playlists);
}

// The playlist and its items are loaded within one read transaction, so a change committed
// meanwhile cannot pair the old playlist with new items.
http::Response get_playlist(const AppState& state, http::Request& request) {
  require_staff(state, request);
  auto tx = db::Transaction::read(*state.pool);
  auto playlist = display::load_playlist_with_items(tx.db(), std::string(request.param("id")));
  if (!playlist) throw ApiError::not_found("playlist");
  return record_reply(*playlist);
}

// The position and the insert on one transaction, so that additions made together get
// distinct positions; an unknown playlist or content is refused by the foreign keys.
http::Response add_playlist_item(const AppState& state, http::Request& request, AddItemDto dto, const auth::Claims&) {
  const std::string id(request.param("id"));
  const auto playlist = db::write(*state.pool, [&](db::Write& write) {
    const auto position = db::query_scalar<std::int64_t>(write.db(), kPlaylistItemNextPosition, id);
    // The values follow the column list: a new item id, the playlist from the path, the content
    // from the body, then the position just read.
    db::exec(write.db(), kInsertPlaylistItem, new_id(), id, dto.content_id, position);
    auto stored = display::load_playlist_with_items(write.db(), id);
    // The foreign key has already refused an unknown playlist at the insert; this keeps the
    // dereference after the write from meeting an empty result.
    if (!stored) throw ApiError::not_found("playlist");
    events::Announcer(write, *state.events).publish(playlist_updated(id));
    return stored;
  });
  return record_reply(*playlist);
}

// An item of another playlist, or none, changes nothing and is announced all the same.
http::Response reorder_playlist_item(const AppState& state, http::Request& request, ReorderItemDto dto,
                                     const auth::Claims&) {
  // Negative positions are accepted, so -1 puts an item ahead of the one at 0. The bound also
  // keeps MAX + 1 far from the int64 limit.
  check_range("sort_order", dto.sort_order, -kMaxPosition, kMaxPosition);
  const std::string id(request.param("id"));
  // The arguments after the statement bind in placeholder order: position, item id, playlist id.
  // The two ids are both strings, so swapping them would compile and match no row.
  exec_write_announced(
      state, [&](events::Announcer& announce) { announce.publish(playlist_updated(id)); }, kReorder, dto.sort_order,
      std::string(request.param("item_id")), id);
  return ok_reply();
}

// Calls the guard itself, as a DELETE has no body to go through with_body. The remaining items
// keep their positions, and an item id that matches nothing still answers ok.
http::Response remove_playlist_item(const AppState& state, http::Request& request) {
  require_admin_or_gerant(state, request);
  const std::string id(request.param("id"));
  exec_write_announced(
      state, [&](events::Announcer& announce) { announce.publish(playlist_updated(id)); }, kRemove,
      std::string(request.param("item_id")), id);
  return ok_reply();
}

}  // namespace

void register_display_playlist_item_routes(Routes& routes) {
  routes.get("/api/display-playlists", list_playlists, Exec::Blocking);
  routes.get("/api/display-playlists/:id", get_playlist, Exec::Blocking);
  // The body carries only content_id; the position is always chosen by add_playlist_item and can
  // be changed afterwards through the PATCH below.
  routes.post("/api/display-playlists/:id/items", with_body<AddItemDto>(require_admin_or_gerant, add_playlist_item));
  routes.patch("/api/display-playlists/:id/items/:item_id",
               with_body<ReorderItemDto>(require_admin_or_gerant, reorder_playlist_item));
  routes.del("/api/display-playlists/:id/items/:item_id", remove_playlist_item);
}

}  // namespace zel::api
