#include "api/guards.hpp"
#include "api/media/common.hpp"
#include "api/media/routes.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "db/column_updates.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"

namespace zel::api {
namespace {

// Past this a position means nothing to the library's order, and the next one stays an integer.
constexpr std::int64_t kMaxSortOrder = 1'000'000;

// Null leaves a field, but for the two hours, where it clears the bound. Keys "kind" and
// "file_path" name no member: both stay as created.
struct UpdateMediaDto {
  std::optional<std::string> title;
  std::optional<bool> active;
  std::optional<std::string> category;
  std::optional<std::string> context;
  http::Patch<std::int64_t> start_hour;
  http::Patch<std::int64_t> end_hour;
  std::optional<std::int64_t> sort_order;
  std::optional<std::string> placement;

  using D = UpdateMediaDto;
  static constexpr auto record =
      http::record("UpdateMediaDto", http::member("title", &D::title).at_most(kMaxShortText).updating_stored(),
                   http::member("active", &D::active),
                   http::member("category", &D::category).at_most(kMaxShortText).updating_stored(),
                   http::member("context", &D::context).at_most(kMaxShortText),
                   http::member("start_hour", &D::start_hour), http::member("end_hour", &D::end_hour),
                   http::member("sort_order", &D::sort_order),
                   http::member("placement", &D::placement).at_most(kMaxShortText))
          .updating("promo_media");
};

void check(const UpdateMediaDto& dto) {
  if (dto.placement) check_placement(*dto.placement);
  check_media_hours(dto);
  check_range("sort_order", dto.sort_order, -kMaxSortOrder, kMaxSortOrder);
}

// The statements' fixed order, which is not the record's.
db::ColumnUpdates field_statements(const UpdateMediaDto& dto) {
  db::ColumnUpdates updates;
  updates.given("title", dto.title)
      .given("category", dto.category)
      .given("context", dto.context)
      .given("sort_order", dto.sort_order)
      .given("placement", dto.placement)
      .given("active", dto.active)
      .given("start_hour", dto.start_hour)
      .given("end_hour", dto.end_hour);
  return updates;
}

// The fields and the read-back share one transaction: a failed CHECK leaves the medium as it
// was.
http::Response update_media(const AppState& state, http::Request& request, UpdateMediaDto dto, const auth::Claims&) {
  check(dto);
  const std::string id(request.param("id"));
  const auto media = db::write(*state.pool, [&](db::Database& db) {
    field_statements(dto).run(db, "promo_media", "id", id);
    auto stored = db::query_optional(db, kMediaById, db::from_row<PromoMedia>, id);
    if (!stored) throw ApiError::not_found("contenu");
    return std::move(*stored);
  });
  return record_reply(media);
}

}  // namespace

void register_media_update_routes(Routes& routes) {
  routes.patch("/api/media/:id", with_body<UpdateMediaDto>(require_admin_or_gerant, update_media));
}

}  // namespace zel::api
