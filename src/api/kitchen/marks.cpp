/*
 * Lets the kitchen add minutes to an order or flip its priority. The orders engine makes both
 * changes under the caller's id, and the order it returns becomes the reply.
 */
#include <cstdint>
#include <string>

#include "api/guards.hpp"
#include "api/kitchen/routes.hpp"
#include "api/routes.hpp"
#include "http/record.hpp"
#include "orders/adjustments.hpp"
#include "state/engine_env.hpp"

namespace zel::api {
namespace {

struct AddTimeDto {
  std::int64_t minutes = 5;

  // A body without minutes adds 5. The member's initializer holds the same number, so change the
  // two together.
  static constexpr auto record =
      http::record("AddTimeDto", http::member("minutes", &AddTimeDto::minutes).or_default(std::int64_t{5}));
};

http::Response add_order_time(const AppState& state, http::Request& request, AddTimeDto body,
                              const auth::Claims& caller) {
  return kitchen_order_reply(
      orders::add_extra_minutes(engine_env(state), std::string(request.param("id")), body.minutes, caller.sub));
}

// Flips the current state rather than setting one: sending the request twice brings the order back
// to where it was.
http::Response toggle_order_priority(const AppState& state, http::Request& request) {
  const auto caller = require_admin_gerant_or_chef_cuisine(state, request);
  return kitchen_order_reply(orders::toggle_priority(engine_env(state), std::string(request.param("id")), caller.sub));
}

}  // namespace

void register_kitchen_mark_routes(Routes& routes) {
  routes.post("/api/kitchen/orders/:id/add-time",
              with_body<AddTimeDto>(require_admin_gerant_or_chef_cuisine, add_order_time));
  routes.post("/api/kitchen/orders/:id/toggle-priority", toggle_order_priority);
}

}  // namespace zel::api
