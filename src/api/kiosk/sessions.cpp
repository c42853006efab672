// Starting, reading and filling a kiosk session.

#include <cstdint>
#include <optional>
#include <string>

#include "api/kiosk/routes.hpp"
#include "api/routes.hpp"
#include "kiosk/session.hpp"

namespace zel::api {
namespace {

using nlohmann::json;

struct StartSessionDto {
  std::string order_type;

  static constexpr auto record =
      http::record("StartSessionDto", http::member("order_type", &StartSessionDto::order_type));
};

struct SaveCartDto {
  std::optional<std::int64_t> guest_count;
  json cart;

  static constexpr auto record = http::record("SaveCartDto", http::member("guest_count", &SaveCartDto::guest_count),
                                              http::member("cart", &SaveCartDto::cart));
};

http::Response start_kiosk_session(const AppState& state, http::Request& request, StartSessionDto dto) {
  const auto device = require_kiosk(state, request);
  const auto env = kiosk_env(state);
  const auto id = kiosk::start_kiosk_session(env, device, dto.order_type);
  broadcast_event(state, ws::WsEvent::make("kiosk.session.started", {{"device_id", device.id}, {"session_id", id}}));
  return record_reply(kiosk::load_kiosk_session(env, id));
}

http::Response get_kiosk_session(const AppState& state, http::Request& request) {
  require_kiosk(state, request);
  return record_reply(kiosk::load_kiosk_session(kiosk_env(state), std::string(request.param("id"))));
}

http::Response save_cart(const AppState& state, http::Request& request, SaveCartDto dto) {
  require_kiosk(state, request);
  const auto env = kiosk_env(state);
  const std::string id(request.param("id"));
  kiosk::save_cart(env, id, dto.guest_count, dto.cart);
  return record_reply(kiosk::load_kiosk_session(env, id));
}

}  // namespace

void register_kiosk_session_routes(Routes& routes) {
  routes.post("/api/kiosk/sessions", with_body<StartSessionDto>(start_kiosk_session));
  routes.get("/api/kiosk/sessions/:id", get_kiosk_session, Exec::Write);
  routes.post("/api/kiosk/sessions/:id/cart", with_body<SaveCartDto>(save_cart));
}

}  // namespace zel::api
