#include "display/content.hpp"

namespace zel::display {
namespace {

constexpr const char* kContentById = "SELECT * FROM display_contents WHERE id = ?";
constexpr const char* kContentAll = "SELECT * FROM display_contents ORDER BY created_at DESC, rowid DESC";

}  // namespace

DisplayContent DisplayContent::from_row(const db::Row& row) {
  using Text = std::optional<std::string>;
  using Integer = std::optional<std::int64_t>;
  return DisplayContent{
      .id = row.get<std::string>("id"),
      .type = row.get<std::string>("type"),
      .title = row.get<std::string>("title"),
      .media_path = row.get<Text>("media_path"),
      .text_title = row.get<Text>("text_title"),
      .text_subtitle = row.get<Text>("text_subtitle"),
      .text_message = row.get<Text>("text_message"),
      .text_size = row.get<std::string>("text_size"),
      .text_align = row.get<std::string>("text_align"),
      .text_color = row.get<std::string>("text_color"),
      .text_background = row.get<std::string>("text_background"),
      .text_background_image = row.get<Text>("text_background_image"),
      .text_price = row.get<Text>("text_price"),
      .qr_target_url = row.get<Text>("qr_target_url"),
      .show_logo = row.get<std::int64_t>("show_logo"),
      .animation_type = row.get<std::string>("animation_type"),
      .duration_seconds = row.get<std::int64_t>("duration_seconds"),
      .starts_at = row.get<Text>("starts_at"),
      .ends_at = row.get<Text>("ends_at"),
      .active_days = row.get<Text>("active_days"),
      .active_hour_start = row.get<Integer>("active_hour_start"),
      .active_hour_end = row.get<Integer>("active_hour_end"),
      .status = row.get<std::string>("status"),
      .created_at = row.get<std::string>("created_at"),
      .updated_at = row.get<std::string>("updated_at"),
      .text_variant = row.get<std::string>("text_variant"),
      .text_font = row.get<std::string>("text_font"),
      .fit_mode = row.get<std::string>("fit_mode"),
  };
}

void DisplayContent::write(JsonWriter& out) const {
  out.begin_object()
      .field("id", id)
      .field("type", type)
      .field("title", title)
      .field("media_path", media_path)
      .field("text_title", text_title)
      .field("text_subtitle", text_subtitle)
      .field("text_message", text_message)
      .field("text_size", text_size)
      .field("text_align", text_align)
      .field("text_color", text_color)
      .field("text_background", text_background)
      .field("text_background_image", text_background_image)
      .field("text_price", text_price)
      .field("qr_target_url", qr_target_url)
      .field("show_logo", show_logo)
      .field("animation_type", animation_type)
      .field("duration_seconds", duration_seconds)
      .field("starts_at", starts_at)
      .field("ends_at", ends_at)
      .field("active_days", active_days)
      .field("active_hour_start", active_hour_start)
      .field("active_hour_end", active_hour_end)
      .field("status", status)
      .field("created_at", created_at)
      .field("updated_at", updated_at)
      .field("text_variant", text_variant)
      .field("text_font", text_font)
      .field("fit_mode", fit_mode)
      .end_object();
}

std::optional<DisplayContent> load_content(db::Database& db, const std::string& id) {
  return db::query_optional(db, kContentById, DisplayContent::from_row, id);
}

std::vector<DisplayContent> load_all_contents(db::Database& db) {
  return db::query_all(db, kContentAll, DisplayContent::from_row);
}

}  // namespace zel::display
