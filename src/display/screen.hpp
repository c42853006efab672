#pragma once
// A display screen as stored: one row of display_screens, decoded by column name, and its JSON
// form (a key order of its own, not the table's; flags stay integers 0/1).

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

namespace zel::display {

inline constexpr std::array<std::string_view, 2> kOrientations = {"paysage", "portrait"};
inline constexpr std::array<std::string_view, 5> kResolutionPresets = {"hd", "fhd", "qhd", "uhd4k", "personnalise"};

struct DisplayScreen {
  std::string id;
  std::string monitor_name;
  std::string label;
  std::optional<std::string> playlist_id;
  std::string status;  // "arrete" or "diffusion"
  std::optional<std::string> current_content_id;
  std::int64_t schedule_enabled = 0;
  std::optional<std::string> auto_start_time;  // "%H:%M" local, compared as text
  std::optional<std::string> auto_stop_time;
  std::string created_at;
  std::string updated_at;
  std::string orientation;
  std::string resolution_preset;
  std::int64_t paused = 0;

  using T = DisplayScreen;
  static constexpr auto fields =
      db::fields(db::field("id", &T::id), db::field("monitor_name", &T::monitor_name), db::field("label", &T::label),
                 db::field("playlist_id", &T::playlist_id), db::field("status", &T::status),
                 db::field("current_content_id", &T::current_content_id),
                 db::field("schedule_enabled", &T::schedule_enabled), db::field("auto_start_time", &T::auto_start_time),
                 db::field("auto_stop_time", &T::auto_stop_time), db::field("created_at", &T::created_at),
                 db::field("updated_at", &T::updated_at), db::field("orientation", &T::orientation),
                 db::field("resolution_preset", &T::resolution_preset), db::field("paused", &T::paused));

  static DisplayScreen from_row(const db::Row& row) { return db::from_row<DisplayScreen>(row); }
};

std::optional<DisplayScreen> load_screen(db::Database& db, const std::string& id);

// Oldest first.
std::vector<DisplayScreen> load_all_screens(db::Database& db);

}  // namespace zel::display
