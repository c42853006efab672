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

  static DisplayScreen from_row(const db::Row& row);
  void write(JsonWriter& out) const;
};

std::optional<DisplayScreen> load_screen(db::Database& db, const std::string& id);

// Oldest first.
std::vector<DisplayScreen> load_all_screens(db::Database& db);

}  // namespace zel::display
