#include "api/guards.hpp"
#include "api/media/records.hpp"
#include "api/media/routes.hpp"
#include "api/routes.hpp"
#include "db/statement.hpp"

namespace zel::api {
namespace {

constexpr const char* kMediaAll = "SELECT * FROM promo_media ORDER BY sort_order ASC, created_at ASC, rowid ASC";
constexpr const char* kDeleteMedia = "DELETE FROM promo_media WHERE id = ?";

http::Response list_media(const AppState& state, http::Request& request) {
  require_admin_or_gerant(state, request);
  auto connection = state.pool->acquire();
  return list_reply(db::query_all(connection.db(), kMediaAll, db::from_row<PromoMedia>));
}

// The file stays in the media folder for the desktop's cleanup; an unknown id is no error.
http::Response delete_media(const AppState& state, http::Request& request) {
  require_admin_or_gerant(state, request);
  db::write_statement(*state.pool, kDeleteMedia, std::string(request.param("id")));
  return ok_reply();
}

}  // namespace

void register_media_library_routes(Routes& routes) {
  routes.get("/api/media", list_media);
  routes.del("/api/media/:id", delete_media);
}

}  // namespace zel::api
