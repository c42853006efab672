// Starting, reading and filling a kiosk session.

#include <cstdint>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "api/kiosk/routes.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "common/bounds.hpp"
#include "kiosk/session.hpp"
#include "state/engine_env.hpp"

namespace zel::api {
namespace {

using nlohmann::json;

// Room for a confirmation's 500 lines with a few options each.

struct StartSessionDto {
  // Bounded in length only at this level; the text reaches start_kiosk_session as the kiosk sent
  // it.
  std::string order_type;

  static constexpr auto record =
      http::record("StartSessionDto", http::member("order_type", &StartSessionDto::order_type).at_most(kMaxShortText));
};

struct SaveCartDto {
  // Passed on as an optional, so save_cart can tell a missing count from a given one.
  std::optional<std::int64_t> guest_count;
  json cart;

  static constexpr auto record =
      http::record("SaveCartDto", http::member("guest_count", &SaveCartDto::guest_count),
                   http::member("cart", &SaveCartDto::cart).at_most(kMaxCartBytes, "le panier"));
};

// The cart is kept as the kiosk sends it, within what a confirmation may carry: lists of at most
// 500 lines, texts of 1,000 characters, 256 KiB in all.
void check_cart_texts(const json& value) {
  if (value.is_string()) return check_length("panier", value.get_ref<const std::string&>(), kMaxLongText);
  // Numbers, booleans and null hold neither text nor children, so the recursion ends on them.
  if (!value.is_structured()) return;
  // Applies to an array at whatever depth, so a line's options fall under the same limit as the
  // cart's lines; a list of exactly kMaxOrderLines entries passes.
  if (value.is_array() && value.size() > bounds::kMaxOrderLines) {
    throw ApiError::bad_request(fmt::format("le panier compte trop de lignes ({} au plus)", bounds::kMaxOrderLines));
  }
  if (value.is_object()) {
    // Keys are texts the kiosk chooses too, and the loop below visits only an object's values, so
    // they need a check of their own.
    for (const auto& entry : value.items()) check_length("panier", entry.key(), kMaxLongText);
  }
  for (const auto& member : value) check_cart_texts(member);
}

// Checks before serialising, so a refused cart never becomes the text that save_cart stores.
std::string checked_cart_text(const json& cart) {
  check_cart_texts(cart);
  return json_text(cart);
}

http::Response start_kiosk_session(const AppState& state, http::Request&, StartSessionDto dto,
                                   const kiosk::KioskDevice& device) {
  const auto env = engine_env(state);
  const auto id = kiosk::start_kiosk_session(env, device, dto.order_type);
  // Read back by its id, so the reply shows the session as the engine holds it, not the request's
  // own fields.
  return record_reply(kiosk::load_kiosk_session(env, id));
}

http::Response get_kiosk_session(const AppState& state, http::Request& request) {
  // This route has neither body nor query wrapper to run the gate, so the handler calls it first;
  // the device it returns is not needed.
  require_kiosk(state, request);
  return record_reply(kiosk::load_kiosk_session(engine_env(state), std::string(request.param("id"))));
}

http::Response save_cart(const AppState& state, http::Request& request, SaveCartDto dto, const kiosk::KioskDevice&) {
  // The cart is checked before the engine is called, so a refusal leaves the stored session as it
  // was.
  const auto cart = checked_cart_text(dto.cart);
  const auto env = engine_env(state);
  const std::string id(request.param("id"));
  kiosk::save_cart(env, id, dto.guest_count, cart);
  return record_reply(kiosk::load_kiosk_session(env, id));
}

}  // namespace

void register_kiosk_session_routes(Routes& routes) {
  routes.post("/api/kiosk/sessions", with_body<StartSessionDto>(require_kiosk, start_kiosk_session));
  routes.get("/api/kiosk/sessions/:id", get_kiosk_session, Exec::Write);
  routes.post("/api/kiosk/sessions/:id/cart", with_body<SaveCartDto>(require_kiosk, save_cart));
}

}  // namespace zel::api
