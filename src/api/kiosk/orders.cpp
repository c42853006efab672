// The kiosk's order: its session's cart confirmed and sent to the kitchen.

#include <vector>

#include "api/kiosk/routes.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "kiosk/confirm.hpp"
#include "state/engine_env.hpp"

namespace zel::api {
namespace {

struct ConfirmOrderDto {
  std::vector<kiosk::KioskCartItem> items;

  static constexpr auto record = http::record("ConfirmOrderDto", http::member("items", &ConfirmOrderDto::items));
};

kiosk::ConfirmedOrder confirmed_order(const events::Env& env, const kiosk::KioskDevice& device,
                                      const std::string& session_id, const ConfirmOrderDto& dto) {
  try {
    kiosk::check_kiosk_channel(env.settings);
    const auto session = kiosk::load_kiosk_session(env, session_id);
    return kiosk::confirm_order(env, device, session, dto.items);
  } catch (...) {
    db::write(env.pool, [&](db::Database& db) { kiosk::stamp_kiosk(db, env.clock, device.id); });
    throw;
  }
}

// The device without its stamp, which the confirmation writes itself.
kiosk::KioskDevice identified_kiosk(const AppState& state, const http::Request& request) {
  return kiosk::identify_kiosk(engine_env(state), request.header(kiosk::kTokenHeader));
}

// The kiosk's stamp commits with its order, so that a confirmation costs the writer one commit;
// a refusal writes it alone.
http::Response confirm_kiosk_order(const AppState& state, http::Request& request, ConfirmOrderDto dto,
                                   const kiosk::KioskDevice& device) {
  const auto env = engine_env(state);
  const auto confirmed = confirmed_order(env, device, std::string(request.param("id")), dto);
  std::string body;
  JsonWriter out(body);
  out.begin_object().field("guest_token", confirmed.guest_token).key("order");
  orders::write_json(out, confirmed.order);
  out.end_object();
  return http::Response::json(200, std::move(body));
}

}  // namespace

void register_kiosk_order_routes(Routes& routes) {
  routes.post("/api/kiosk/sessions/:id/confirm-order",
              with_body<ConfirmOrderDto>(identified_kiosk, confirm_kiosk_order));
}

}  // namespace zel::api
