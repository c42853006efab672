#pragma once
// A playlist as stored, its items with their contents in play order, and their JSON forms:
// a playlist with its items is one flat object, the playlist's members then "items".

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_writer.hpp"
#include "db/database.hpp"
#include "db/record.hpp"
#include "db/statement.hpp"
#include "display/content.hpp"

namespace zel::display {

inline constexpr std::array<std::string_view, 2> kPlaylistStatuses = {"actif", "inactif"};

struct DisplayPlaylist {
  std::string id;
  std::string name;
  std::int64_t loop_mode = 1;
  std::string status;
  std::string created_at;
  std::string updated_at;

  static constexpr auto fields = db::fields(
      db::field("id", &DisplayPlaylist::id), db::field("name", &DisplayPlaylist::name),
      db::field("loop_mode", &DisplayPlaylist::loop_mode), db::field("status", &DisplayPlaylist::status),
      db::field("created_at", &DisplayPlaylist::created_at), db::field("updated_at", &DisplayPlaylist::updated_at));

  static DisplayPlaylist from_row(const db::Row& row) { return db::from_row<DisplayPlaylist>(row); }
};

struct PlaylistItemView {
  std::string id;
  std::string playlist_id;
  std::int64_t sort_order = 0;
  DisplayContent content;

  // The statement that joins the item to its content names the item's own columns "item_...".
  static constexpr auto fields =
      db::fields(db::field("item_id", &PlaylistItemView::id).key("id"),
                 db::field("item_playlist_id", &PlaylistItemView::playlist_id).key("playlist_id"),
                 db::field("item_sort_order", &PlaylistItemView::sort_order).key("sort_order"),
                 db::nested("content", &PlaylistItemView::content));
};

struct PlaylistWithItems {
  DisplayPlaylist playlist;
  std::vector<PlaylistItemView> items;

  void write(JsonWriter& out) const;
};

std::optional<DisplayPlaylist> load_playlist(db::Database& db, const std::string& id);

// Smaller positions first (equal ones in insertion order); an item whose content row is gone is
// left out. An unknown playlist has no items.
std::vector<PlaylistItemView> load_playlist_items(db::Database& db, const std::string& playlist_id);

std::optional<PlaylistWithItems> load_playlist_with_items(db::Database& db, const std::string& id);

// By name, byte-wise.
std::vector<PlaylistWithItems> load_all_playlists(db::Database& db);

}  // namespace zel::display
