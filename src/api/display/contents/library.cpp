#include "api/display/contents/common.hpp"
#include "api/display/contents/routes.hpp"
#include "api/guards.hpp"
#include "api/routes.hpp"

namespace zel::api {
namespace {

constexpr const char* kDeleteContent = "DELETE FROM display_contents WHERE id = ?";

http::Response list_contents(const AppState& state, http::Request& request) {
  require_staff(state, request);
  auto connection = state.pool->acquire();
  return list_reply(display::load_all_contents(connection.db()));
}

// The playlist items that show the content go with it (the foreign key's cascade); a screen's
// current_content_id is a plain text and stays. An unknown id is announced all the same.
http::Response delete_content(const AppState& state, http::Request& request) {
  require_admin_or_gerant(state, request);
  const std::string id(request.param("id"));
  exec_write_announced(
      state,
      [&](events::Announcer& announce) {
        announce.publish(content_updated({{"content_id", id}, {"deleted", true}}));
      },
      kDeleteContent, id);
  return ok_reply();
}

}  // namespace

void register_display_content_library_routes(Routes& routes) {
  routes.get("/api/display-contents", list_contents);
  routes.del("/api/display-contents/:id", delete_content);
}

}  // namespace zel::api
