/*
 * Serves the settings document at three levels of access: a fixed list of sections for anyone, the
 * document without its reserved parts for staff, and saving for an administrator or a gerant. Both
 * reads start from the store's effective document. A save goes through settings::save_settings,
 * which is also given the announcement to make within its write.
 */
#include "api/settings.hpp"

#include <array>

#include "api/guards.hpp"
#include "api/routes.hpp"
#include "settings/json_text.hpp"
#include "settings/lookup.hpp"
#include "settings/save.hpp"
#include "settings/store.hpp"

namespace zel::api {
namespace {

using nlohmann::json;

// What guests' menus, kiosks and display screens may read without signing in.
constexpr std::array kPublicSections = {"appearance", "digital_menu", "digital_menu_theme", "restaurant", "tax"};

http::Response get_public_settings(const AppState& state, http::Request&) {
  const auto document = state.settings->effective();
  json reply = json::object();
  // The path has one element, so "tax" is looked up at the top of the document and returned under
  // the same key.
  for (const char* section : kPublicSections) reply[section] = settings::setting_at(*document, {section});
  return json_reply(reply);
}

http::Response get_settings(const AppState& state, http::Request& request) {
  require_staff(state, request);
  return json_reply(settings::without_reserved(*state.settings->effective()));
}

http::Response save_settings(const AppState& state, http::Request& request) {
  // The body reader refuses the nesting that the store could not read back.
  static_assert(http::kMaxJsonNesting == settings::kMaxNesting);
  // The body is parsed before the rights are checked, so unreadable JSON is refused first; whether
  // it is an object is judged only afterwards.
  auto body = http::read_json_value(request);
  const auto caller = require_admin_or_gerant(state, request);
  if (!body.is_object()) throw ApiError::bad_request("le corps doit etre un objet JSON");
  return json_reply(settings::save_settings(
      *state.settings, std::move(body), {.user_id = caller.sub, .action = "settings.updated", .module = "settings"},
      [&](db::Write& write) {
        // The event carries an empty object: a listener learns that settings changed, not which
        // ones.
        events::Announcer(write, *state.events).publish(events::Event::make("settings.updated", json::object()));
      }));
}

}  // namespace

void register_settings_routes(Routes& routes) {
  routes.get("/api/settings/public", get_public_settings);
  routes.get("/api/settings", get_settings);
  routes.post("/api/settings", save_settings);
}

}  // namespace zel::api
