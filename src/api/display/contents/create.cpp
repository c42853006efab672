/*
 * Creates a display content from a single POST. The record turns the body into a DTO and fills in
 * defaults, then check() applies the rules that depend on the type or on fixed value sets. After
 * that, one db::write inserts the row, logs the activity, reads the row back and publishes the
 * change event. The reply is the row that was read back, so it includes the status and timestamps
 * that the body does not carry.
 */
#include "activity/activity.hpp"
#include "api/display/contents/common.hpp"
#include "api/display/contents/routes.hpp"
#include "api/guards.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "common/ids.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"
#include "events/announcer.hpp"

namespace zel::api {
namespace {

// 28 columns, of which 27 are bound by insert(); status is the literal. The binding goes by
// position, and many neighbours are text, so two swapped arguments would be stored in each other's
// column without an error.
constexpr const char* kInsertContent =
    "INSERT INTO display_contents (id, type, title, media_path, text_title, text_subtitle, text_message, text_size, "
    "text_align, text_color, text_background, text_background_image, text_price, qr_target_url, show_logo, "
    "animation_type, duration_seconds, starts_at, ends_at, active_days, active_hour_start, active_hour_end, "
    "text_variant, text_font, fit_mode, status, created_at, updated_at) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'actif', ?, ?)";

// A key "status" names no member: a new content is always "actif".
struct CreateContentDto : display::NewContent {
  using D = CreateContentDto;
  // `type` and `title` are the two members without a default. The defaults are applied before
  // check() runs, so an omitted duration is tested as 10 and an omitted fit mode as "cover".
  static constexpr auto record =
      http::record("CreateContentDto", http::member("type", &D::type).at_most(kMaxShortText),
                   http::member("title", &D::title).at_most(kMaxShortText),
                   http::member("media_path", &D::media_path).at_most(kMaxPathText).or_default(),
                   http::member("text_title", &D::text_title).at_most(kMaxShortText).or_default(),
                   http::member("text_subtitle", &D::text_subtitle).at_most(kMaxShortText).or_default(),
                   http::member("text_message", &D::text_message).at_most(kMaxSlideMessageText).or_default(),
                   http::member("text_size", &D::text_size).at_most(kMaxShortText).or_default("moyen"),
                   http::member("text_align", &D::text_align).at_most(kMaxShortText).or_default("centre"),
                   http::member("text_color", &D::text_color).at_most(kMaxShortText).or_default("#FFFFFF"),
                   http::member("text_background", &D::text_background).at_most(kMaxShortText).or_default("#12100F"),
                   http::member("text_background_image", &D::text_background_image).at_most(kMaxPathText).or_default(),
                   http::member("text_price", &D::text_price).at_most(kMaxShortText).or_default(),
                   http::member("qr_target_url", &D::qr_target_url).at_most(kMaxPathText).or_default(),
                   http::member("show_logo", &D::show_logo).or_default(false),
                   http::member("animation_type", &D::animation_type).at_most(kMaxShortText).or_default("fondu"),
                   http::member("duration_seconds", &D::duration_seconds).or_default(std::int64_t{10}),
                   http::member("starts_at", &D::starts_at).at_most(kMaxShortText).or_default(),
                   http::member("ends_at", &D::ends_at).at_most(kMaxShortText).or_default(),
                   http::member("active_days", &D::active_days).at_most(kMaxShortText).or_default(),
                   http::member("active_hour_start", &D::active_hour_start).or_default(),
                   http::member("active_hour_end", &D::active_hour_end).or_default(),
                   http::member("text_variant", &D::text_variant).at_most(kMaxShortText).or_default("standard"),
                   http::member("text_font", &D::text_font).at_most(kMaxShortText).or_default("system"),
                   http::member("fit_mode", &D::fit_mode).at_most(kMaxShortText).or_default("cover"));
};

// In this order; the first that fails answers, and nothing is written.
void check(const CreateContentDto& dto) {
  if (!is_one_of(display::kContentTypes, dto.type)) throw ApiError::bad_request("type de contenu invalide");
  // The type is already known to be valid here. Other types may come without a file.
  if ((dto.type == "image" || dto.type == "video") && !dto.media_path) {
    throw ApiError::bad_request("un fichier media est requis pour ce type");
  }
  // This sets the real lower bound: check_content_ranges accepts negative durations down to
  // -86400. Together they allow 1 to 86400 seconds, so 0 is refused here and 90000 by the range
  // check at the end.
  if (dto.duration_seconds <= 0) throw ApiError::bad_request("la duree doit etre positive");
  // An absent target and an empty one are refused alike; the emptiness test is reached only when
  // the optional holds a value.
  if (dto.type == "qr_code" && (!dto.qr_target_url || dto.qr_target_url->empty())) {
    throw ApiError::bad_request("une url cible est requise pour un contenu qr_code");
  }
  check_design_sets(dto.text_variant, dto.text_font, dto.fit_mode);
  // Last, so a body with both an unknown font and an hour out of range is answered about the font.
  check_content_ranges(dto);
}

// Arguments follow the column list of kInsertContent exactly, and a new column has to be added in
// both at the same place. `now` fills both created_at and updated_at, which are therefore equal on
// a new content.
void insert(db::Database& db, const CreateContentDto& d, const std::string& id, const std::string& now) {
  db::exec(db, kInsertContent, id, d.type, d.title, d.media_path, d.text_title, d.text_subtitle, d.text_message,
           d.text_size, d.text_align, d.text_color, d.text_background, d.text_background_image, d.text_price,
           d.qr_target_url, d.show_logo, d.animation_type, d.duration_seconds, d.starts_at, d.ends_at, d.active_days,
           d.active_hour_start, d.active_hour_end, d.text_variant, d.text_font, d.fit_mode, now, now);
}

// The row, its activity row and the read-back commit together; a failed CHECK leaves neither.
http::Response create_content(const AppState& state, http::Request&, CreateContentDto dto, const auth::Claims& caller) {
  // Runs before the id is made and the write is opened, so a refused body costs no database work.
  check(dto);
  const auto id = new_id();
  const auto content = db::write(*state.pool, [&](db::Write& write) {
    insert(write.db(), dto, id, now_rfc3339(*state.clock));
    // The title is the logged detail, and `caller` comes from the guard that with_body ran.
    activity::log_activity(
        write, *state.clock,
        {.user_id = caller.sub, .action = "display.content_created", .module = "display", .detail = dto.title});
    auto stored = display::load_content(write.db(), id);
    // A row missing right after its own insert is a database failure, hence no 404. It also makes
    // the dereference in the reply valid.
    if (!stored) throw db::DbError::no_rows();
    // Placed after the statements that can throw, so a failed insert or read-back ends the
    // callback before anything is published. The event carries the id alone, and a listener has to
    // load the content to see it.
    events::Announcer(write, *state.events).publish(content_updated({{"content_id", id}}));
    return stored;
  });
  return record_reply(*content);
}

}  // namespace

void register_display_content_create_routes(Routes& routes) {
  // create_content does no role check of its own; it depends on the guard passed here.
  routes.post("/api/display-contents", with_body<CreateContentDto>(require_admin_or_gerant, create_content));
}

}  // namespace zel::api
