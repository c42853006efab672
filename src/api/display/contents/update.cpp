/*
 * Changes one display content from a PATCH body: the DTO is checked, turned into column updates,
 * and run together with a new updated_at inside one write, whose read-back becomes the reply. The
 * checks come before db::write, so a refused value never opens a transaction. A field travels
 * through two lists that must agree: the record gives its JSON key and length bound,
 * field_statements its column. One missing from the second list would be accepted and then dropped
 * without an error.
 */
#include "api/display/contents/common.hpp"
#include "api/display/contents/routes.hpp"
#include "api/guards.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "db/column_updates.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"
#include "events/announcer.hpp"

namespace zel::api {
namespace {

// Run apart from the field updates, so a patch that gives no field at all still moves updated_at.
// It takes the time first, the id second.
constexpr const char* kTouchContent = "UPDATE display_contents SET updated_at = ? WHERE id = ?";

// Null leaves a field, but for the five schedule fields, where it clears the column. A key
// "type" names no member: a content's type never changes.
struct UpdateContentDto {
  std::optional<std::string> title;
  std::optional<std::string> media_path;
  std::optional<std::string> text_title;
  std::optional<std::string> text_subtitle;
  std::optional<std::string> text_message;
  std::optional<std::string> text_size;
  std::optional<std::string> text_align;
  std::optional<std::string> text_color;
  std::optional<std::string> text_background;
  std::optional<std::string> text_background_image;
  std::optional<std::string> text_price;
  std::optional<std::string> qr_target_url;
  std::optional<bool> show_logo;
  std::optional<std::string> animation_type;
  std::optional<std::int64_t> duration_seconds;
  // These five need three states, which a plain optional cannot hold: not given keeps the column,
  // null empties it, a value replaces it. So {"ends_at": null} removes the end of the schedule,
  // while {} keeps it.
  http::Patch<std::string> starts_at;
  http::Patch<std::string> ends_at;
  http::Patch<std::string> active_days;
  http::Patch<std::int64_t> active_hour_start;
  http::Patch<std::int64_t> active_hour_end;
  std::optional<std::string> status;
  std::optional<std::string> text_variant;
  std::optional<std::string> text_font;
  std::optional<std::string> fit_mode;

  using D = UpdateContentDto;
  // The lengths are limited here, while the record puts no bound on the numeric members; allowed
  // values are left to check.
  static constexpr auto record =
      http::record(
          "UpdateContentDto", http::member("title", &D::title).at_most(kMaxShortText).updating_stored(),
          http::member("media_path", &D::media_path).at_most(kMaxPathText).updating_stored(),
          http::member("text_title", &D::text_title).at_most(kMaxShortText).updating_stored(),
          http::member("text_subtitle", &D::text_subtitle).at_most(kMaxShortText).updating_stored(),
          http::member("text_message", &D::text_message).at_most(kMaxSlideMessageText).updating_stored(),
          http::member("text_size", &D::text_size).at_most(kMaxShortText),
          http::member("text_align", &D::text_align).at_most(kMaxShortText),
          http::member("text_color", &D::text_color).at_most(kMaxShortText),
          http::member("text_background", &D::text_background).at_most(kMaxShortText),
          http::member("text_background_image", &D::text_background_image).at_most(kMaxPathText).updating_stored(),
          http::member("text_price", &D::text_price).at_most(kMaxShortText).updating_stored(),
          http::member("qr_target_url", &D::qr_target_url).at_most(kMaxPathText).updating_stored(),
          http::member("show_logo", &D::show_logo),
          http::member("animation_type", &D::animation_type).at_most(kMaxShortText),
          http::member("duration_seconds", &D::duration_seconds),
          http::member("starts_at", &D::starts_at).at_most(kMaxShortText),
          http::member("ends_at", &D::ends_at).at_most(kMaxShortText),
          http::member("active_days", &D::active_days).at_most(kMaxShortText),
          http::member("active_hour_start", &D::active_hour_start),
          http::member("active_hour_end", &D::active_hour_end),
          http::member("status", &D::status).at_most(kMaxShortText),
          http::member("text_variant", &D::text_variant).at_most(kMaxShortText),
          http::member("text_font", &D::text_font).at_most(kMaxShortText),
          http::member("fit_mode", &D::fit_mode).at_most(kMaxShortText))
          .updating("display_contents");
};

// Only the fields given, in this order; the first that fails answers, and nothing is written.
void check(const UpdateContentDto& dto) {
  // The presence test must come first, as the dereference is only defined for a status that was
  // given; a patch without one goes straight on.
  if (dto.status && !is_one_of(display::kContentStatuses, *dto.status)) {
    throw ApiError::bad_request("statut invalide");
  }
  check_design_sets(dto.text_variant, dto.text_font, dto.fit_mode);
  check_content_ranges(dto);
}

// The statements' fixed order, which is not the record's.
db::ColumnUpdates field_statements(const UpdateContentDto& dto) {
  // Each column name equals the JSON key the record gives the same member, so a new field needs
  // one line in each list, under the same name.
  db::ColumnUpdates updates;
  updates.given("title", dto.title)
      .given("media_path", dto.media_path)
      .given("text_title", dto.text_title)
      .given("text_subtitle", dto.text_subtitle)
      .given("text_message", dto.text_message)
      .given("text_size", dto.text_size)
      .given("text_align", dto.text_align)
      .given("text_color", dto.text_color)
      .given("text_background", dto.text_background)
      .given("text_background_image", dto.text_background_image)
      .given("text_price", dto.text_price)
      .given("qr_target_url", dto.qr_target_url)
      .given("animation_type", dto.animation_type)
      .given("duration_seconds", dto.duration_seconds)
      .given("status", dto.status)
      .given("text_variant", dto.text_variant)
      .given("text_font", dto.text_font)
      .given("fit_mode", dto.fit_mode)
      .given("show_logo", dto.show_logo)
      .given("starts_at", dto.starts_at)
      .given("ends_at", dto.ends_at)
      .given("active_days", dto.active_days)
      .given("active_hour_start", dto.active_hour_start)
      .given("active_hour_end", dto.active_hour_end);
  return updates;
}

// The fields, updated_at and the read-back share one transaction: a failed CHECK leaves the
// content as it was and the screens untold.
http::Response update_content(const AppState& state, http::Request& request, UpdateContentDto dto,
                              const auth::Claims&) {
  // Throws on the first refusal, before the id is read or a connection is taken for writing.
  check(dto);
  const std::string id(request.param("id"));
  // The lambda's result is what db::write returns, so the reply is built from the row as read
  // back, not from the DTO. An exception thrown inside leaves through db::write and skips the
  // reply.
  const auto content = db::write(*state.pool, [&](db::Write& write) {
    // An id that names no content matches no row, which SQL does not count as an error; execution
    // then reaches the load below.
    field_statements(dto).run(write.db(), "display_contents", "id", id);
    db::exec(write.db(), kTouchContent, now_rfc3339(*state.clock), id);
    // Read through the same write, after both updates, so the reply holds the new fields and the
    // new updated_at before others can see them.
    auto stored = display::load_content(write.db(), id);
    // The only place an unknown id is noticed, since the updates above pass with zero rows
    // changed. It has to stay ahead of the publish, so that a missing content is not announced.
    if (!stored) throw ApiError::not_found("contenu");
    events::Announcer(write, *state.events).publish(content_updated({{"content_id", id}}));
    return stored;
  });
  // The dereference relies on the lambda throwing when the load is empty: an empty optional never
  // gets this far.
  return record_reply(*content);
}

}  // namespace

void register_display_content_update_routes(Routes& routes) {
  // The guard is handed to with_body, so update_content makes no role check of its own and must
  // not be registered without one. Its claims stay unnamed because it does not use the caller.
  routes.patch("/api/display-contents/:id", with_body<UpdateContentDto>(require_admin_or_gerant, update_content));
}

}  // namespace zel::api
