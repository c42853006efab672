/*
 * Adds a promotional medium at the end of the library's order. The request body is bounded and
 * given its defaults by the DTO's record, then checked against the allowed values, and only then
 * does a write transaction open. Inside it the handler picks the next position, inserts the row
 * and reads it back, so the reply shows what the table holds.
 */
#include "api/guards.hpp"
#include "api/media/common.hpp"
#include "api/media/routes.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "common/ids.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"

namespace zel::api {
namespace {

// On an empty table MAX is NULL, so COALESCE gives -1 and the first position is 0; with a highest
// position of 4 the next is 5.
constexpr const char* kMediaNextPosition = "SELECT COALESCE(MAX(sort_order), -1) + 1 FROM promo_media";
// A new medium is active from the start: the 1 is a literal, so twelve columns take eleven bound
// values, in the order of this column list.
constexpr const char* kInsertMedia =
    "INSERT INTO promo_media (id, title, kind, file_path, category, active, start_hour, end_hour, context, "
    "sort_order, created_at, placement) VALUES (?, ?, ?, ?, ?, 1, ?, ?, ?, ?, ?, ?)";

struct CreateMediaDto {
  std::string title;
  std::string kind;
  std::string file_path;
  std::optional<std::string> category;
  std::string context;
  std::optional<std::int64_t> start_hour;
  std::optional<std::int64_t> end_hour;
  std::string placement;

  using D = CreateMediaDto;
  static constexpr auto record = http::record(
      "CreateMediaDto", http::member("title", &D::title).at_most(kMaxShortText),
      http::member("kind", &D::kind).at_most(kMaxShortText),
      http::member("file_path", &D::file_path).at_most(kMaxPathText),
      http::member("category", &D::category).at_most(kMaxShortText).or_default(),
      http::member("context", &D::context).at_most(kMaxShortText).or_default("general"),
      http::member("start_hour", &D::start_hour).or_default(), http::member("end_hour", &D::end_hour).or_default(),
      http::member("placement", &D::placement).at_most(kMaxShortText).or_default("both"));
};

// The kind, then the placement; the context is left to the table's CHECK.
void check(const CreateMediaDto& dto) {
  // The first failing check decides the error, so a request with both a bad kind and a bad
  // placement reports the kind.
  if (!is_one_of(kMediaKinds, dto.kind)) throw ApiError::bad_request("type invalide");
  check_placement(dto.placement);
  check_media_hours(dto);
}

// The next position is read and taken in one transaction, so that creations at the same time
// get distinct ones.
http::Response create_media(const AppState& state, http::Request&, CreateMediaDto dto, const auth::Claims&) {
  check(dto);
  // Made before the write because both the insert and the read-back use it.
  const auto id = new_id();
  const auto media = db::write(*state.pool, [&](db::Database& db) {
    const auto position = db::query_scalar<std::int64_t>(db, kMediaNextPosition);
    db::exec(db, kInsertMedia, id, dto.title, dto.kind, dto.file_path, dto.category, dto.start_hour, dto.end_hour,
             dto.context, position, now_rfc3339(*state.clock), dto.placement);
    return db::query_one(db, kMediaById, db::from_row<PromoMedia>, id);
  });
  return record_reply(media);
}

}  // namespace

void register_media_create_routes(Routes& routes) {
  routes.post("/api/media", with_body<CreateMediaDto>(require_admin_or_gerant, create_media));
}

}  // namespace zel::api
