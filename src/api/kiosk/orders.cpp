// The kiosk's order: its session's cart confirmed and sent to the kitchen.

#include <vector>

#include "api/kiosk/routes.hpp"
#include "api/orders/routes.hpp"
#include "api/routes.hpp"
#include "kiosk/confirm.hpp"

namespace zel::api {
namespace {

struct ConfirmOrderDto {
  std::vector<kiosk::KioskCartItem> items;

  static constexpr auto record = http::record("ConfirmOrderDto", http::member("items", &ConfirmOrderDto::items));
};

http::Response confirm_kiosk_order(const AppState& state, http::Request& request, ConfirmOrderDto dto) {
  const auto device = require_kiosk(state, request);
  const auto env = kiosk_env(state);
  const auto session = kiosk::load_kiosk_session(env, std::string(request.param("id")));
  const auto confirmed = kiosk::confirm_order(env, order_context(state), device, session, dto.items);
  std::string body;
  JsonWriter out(body);
  out.begin_object().field("guest_token", confirmed.guest_token).key("order");
  orders::write_json(out, confirmed.order);
  out.end_object();
  return http::Response::json(200, std::move(body));
}

}  // namespace

void register_kiosk_order_routes(Routes& routes) {
  routes.post("/api/kiosk/sessions/:id/confirm-order", with_body<ConfirmOrderDto>(confirm_kiosk_order));
}

}  // namespace zel::api
