#include "display/screen.hpp"

namespace zel::display {
namespace {

constexpr const char* kScreenById = "SELECT * FROM display_screens WHERE id = ?";
constexpr const char* kScreenAll = "SELECT * FROM display_screens ORDER BY created_at ASC, rowid ASC";

}  // namespace

DisplayScreen DisplayScreen::from_row(const db::Row& row) {
  using Text = std::optional<std::string>;
  return DisplayScreen{
      .id = row.get<std::string>("id"),
      .monitor_name = row.get<std::string>("monitor_name"),
      .label = row.get<std::string>("label"),
      .playlist_id = row.get<Text>("playlist_id"),
      .status = row.get<std::string>("status"),
      .current_content_id = row.get<Text>("current_content_id"),
      .schedule_enabled = row.get<std::int64_t>("schedule_enabled"),
      .auto_start_time = row.get<Text>("auto_start_time"),
      .auto_stop_time = row.get<Text>("auto_stop_time"),
      .created_at = row.get<std::string>("created_at"),
      .updated_at = row.get<std::string>("updated_at"),
      .orientation = row.get<std::string>("orientation"),
      .resolution_preset = row.get<std::string>("resolution_preset"),
      .paused = row.get<std::int64_t>("paused"),
  };
}

void DisplayScreen::write(JsonWriter& out) const {
  out.begin_object()
      .field("id", id)
      .field("monitor_name", monitor_name)
      .field("label", label)
      .field("playlist_id", playlist_id)
      .field("status", status)
      .field("current_content_id", current_content_id)
      .field("schedule_enabled", schedule_enabled)
      .field("auto_start_time", auto_start_time)
      .field("auto_stop_time", auto_stop_time)
      .field("created_at", created_at)
      .field("updated_at", updated_at)
      .field("orientation", orientation)
      .field("resolution_preset", resolution_preset)
      .field("paused", paused)
      .end_object();
}

std::optional<DisplayScreen> load_screen(db::Database& db, const std::string& id) {
  return db::query_optional(db, kScreenById, DisplayScreen::from_row, id);
}

std::vector<DisplayScreen> load_all_screens(db::Database& db) {
  return db::query_all(db, kScreenAll, DisplayScreen::from_row);
}

}  // namespace zel::display
