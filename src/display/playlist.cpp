/*
 * Loads playlists and their items, and writes the two as one JSON object. The loaders build on
 * each other: the playlist row comes first, then a joined query brings its items with their
 * contents. They run on the caller's database handle and open no transaction themselves.
 */
#include "display/playlist.hpp"

namespace zel::display {
namespace {

constexpr const char* kPlaylistById = "SELECT * FROM display_playlists WHERE id = ?";
constexpr const char* kPlaylistAll = "SELECT * FROM display_playlists ORDER BY name ASC, rowid ASC";
// One statement for the items and their contents: the content's own columns keep their names.
constexpr const char* kItems =
    "SELECT i.id AS item_id, i.playlist_id AS item_playlist_id, i.sort_order AS item_sort_order, c.* "
    "FROM display_playlist_items i JOIN display_contents c ON c.id = i.content_id "
    "WHERE i.playlist_id = ? ORDER BY i.sort_order ASC, i.rowid ASC";

}  // namespace

void PlaylistWithItems::write(JsonWriter& out) const {
  out.begin_object();
  // Writes the members without braces of its own, so "items" lands beside them in the object
  // opened above.
  db::write_fields(out, playlist);
  out.key("items").begin_array();
  for (const auto& item : items) db::write_json(out, item);
  out.end_array().end_object();
}

std::optional<DisplayPlaylist> load_playlist(db::Database& db, const std::string& id) {
  return db::query_optional(db, kPlaylistById, DisplayPlaylist::from_row, id);
}

std::vector<PlaylistItemView> load_playlist_items(db::Database& db, const std::string& playlist_id) {
  return db::query_all(db, kItems, db::from_row<PlaylistItemView>, playlist_id);
}

std::optional<PlaylistWithItems> load_playlist_with_items(db::Database& db, const std::string& id) {
  auto playlist = load_playlist(db, id);
  // Tested before the items are read, because an empty item list alone could also mean a playlist
  // that exists but holds nothing.
  if (!playlist) return std::nullopt;
  auto items = load_playlist_items(db, id);
  return PlaylistWithItems{std::move(*playlist), std::move(items)};
}

std::vector<PlaylistWithItems> load_all_playlists(db::Database& db) {
  std::vector<PlaylistWithItems> out;
  for (auto& playlist : db::query_all(db, kPlaylistAll, DisplayPlaylist::from_row)) {
    // One item query per playlist: three playlists cost four statements. The id is used here,
    // before the playlist is moved below.
    auto items = load_playlist_items(db, playlist.id);
    out.push_back({std::move(playlist), std::move(items)});
  }
  return out;
}

}  // namespace zel::display
