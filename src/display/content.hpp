#pragma once
// A display content as stored: one row of display_contents, decoded by column name, and its
// JSON form, which the content routes answer and the screens nest in their playlist and
// playback replies. The 28 members come in field order, qr_target_url 14th (the table holds it
// after updated_at), every member present (a NULL column is null); flags stay integers 0/1.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_writer.hpp"
#include "common/value_set.hpp"
#include "db/database.hpp"
#include "db/record.hpp"
#include "db/statement.hpp"

namespace zel::display {

// The value sets that the content operations test themselves (with is_one_of); text_size, text_align and
// animation_type are left to the table's CHECK.
inline constexpr std::array<std::string_view, 6> kContentTypes = {
    "image", "video", "text", "menu_du_jour", "commandes_pretes", "qr_code"};
inline constexpr std::array<std::string_view, 2> kContentStatuses = {"actif", "inactif"};
inline constexpr std::array<std::string_view, 3> kTextVariants = {"standard", "horloge", "bandeau"};
inline constexpr std::array<std::string_view, 4> kTextFonts = {"system", "serif", "mono", "display"};
inline constexpr std::array<std::string_view, 3> kFitModes = {"cover", "contain", "remplir"};

// A content as its creation gives it: the request's members, which the stored row holds too.
struct NewContent {
  std::string type;
  std::string title;
  std::optional<std::string> media_path;
  std::optional<std::string> text_title;
  std::optional<std::string> text_subtitle;
  std::optional<std::string> text_message;
  std::string text_size;
  std::string text_align;
  std::string text_color;
  std::string text_background;
  std::optional<std::string> text_background_image;
  std::optional<std::string> text_price;
  std::optional<std::string> qr_target_url;
  bool show_logo = false;  // stored, and replied, as 0/1
  std::string animation_type;
  std::int64_t duration_seconds = 0;
  std::optional<std::string> starts_at;
  std::optional<std::string> ends_at;
  std::optional<std::string> active_days;
  std::optional<std::int64_t> active_hour_start;
  std::optional<std::int64_t> active_hour_end;
  std::string text_variant;
  std::string text_font;
  std::string fit_mode;
};

struct DisplayContent : NewContent {
  std::string id;
  std::string status;
  std::string created_at;
  std::string updated_at;

  static constexpr auto fields = db::fields(
      db::field("id", &DisplayContent::id), db::field("type", &DisplayContent::type),
      db::field("title", &DisplayContent::title), db::field("media_path", &DisplayContent::media_path),
      db::field("text_title", &DisplayContent::text_title), db::field("text_subtitle", &DisplayContent::text_subtitle),
      db::field("text_message", &DisplayContent::text_message), db::field("text_size", &DisplayContent::text_size),
      db::field("text_align", &DisplayContent::text_align), db::field("text_color", &DisplayContent::text_color),
      db::field("text_background", &DisplayContent::text_background),
      db::field("text_background_image", &DisplayContent::text_background_image),
      db::field("text_price", &DisplayContent::text_price), db::field("qr_target_url", &DisplayContent::qr_target_url),
      db::field("show_logo", &DisplayContent::show_logo).as_integer(),
      db::field("animation_type", &DisplayContent::animation_type),
      db::field("duration_seconds", &DisplayContent::duration_seconds),
      db::field("starts_at", &DisplayContent::starts_at), db::field("ends_at", &DisplayContent::ends_at),
      db::field("active_days", &DisplayContent::active_days),
      db::field("active_hour_start", &DisplayContent::active_hour_start),
      db::field("active_hour_end", &DisplayContent::active_hour_end), db::field("status", &DisplayContent::status),
      db::field("created_at", &DisplayContent::created_at), db::field("updated_at", &DisplayContent::updated_at),
      db::field("text_variant", &DisplayContent::text_variant), db::field("text_font", &DisplayContent::text_font),
      db::field("fit_mode", &DisplayContent::fit_mode));

  // A missing column or a value of another storage class is a db::DbError.
  static DisplayContent from_row(const db::Row& row) { return db::from_row<DisplayContent>(row); }
};

// The content of that id, if stored.
std::optional<DisplayContent> load_content(db::Database& db, const std::string& id);

// The whole library, newest first (the later insert first on equal creation times).
std::vector<DisplayContent> load_all_contents(db::Database& db);

}  // namespace zel::display
