/*
 * Raises the kitchen's two alerts: a dish that has run out, and a call for a server to an order's
 * table. Each does its writing inside one db::write and publishes through an Announcer built on
 * that same write, which ties the events to the rows they report. The stock-out works from the ids
 * in the request, while the call first reads the order and its table on a connection of its own.
 */
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "activity/activity.hpp"
#include "api/guards.hpp"
#include "api/kitchen/routes.hpp"
#include "api/menu/common.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "common/clock.hpp"
#include "common/or_null.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"
#include "events/announcer.hpp"
#include "http/record.hpp"
#include "menu/portions.hpp"
#include "orders/load.hpp"
#include "tables/server_call.hpp"

namespace zel::api {
namespace {

using nlohmann::json;

constexpr const char* kKitchenAlertTableNumber = "SELECT number FROM restaurant_tables WHERE id = ?";
// Used for both the stored call and its event, so the screens show the same reason as the row.
constexpr const char* kCallReason = "La cuisine appelle le serveur (plat pret ou question)";

struct RuptureDto {
  std::string menu_item_id;
  // May be left out; report_rupture then puts its own text in the event.
  std::optional<std::string> message;

  static constexpr auto record =
      http::record("RuptureDto", http::member("menu_item_id", &RuptureDto::menu_item_id).at_most(kMaxIdText),
                   http::member("message", &RuptureDto::message).at_most(kMaxLongText).or_default());
};

// The dish is marked whatever its status, and an id that names no dish still alerts: the
// kitchen has said it, and the screens show it.
http::Response report_rupture(const AppState& state, http::Request& request, RuptureDto body,
                              const auth::Claims& caller) {
  db::write(*state.pool, [&](db::Write& w) {
    menu::mark_run_out(w.db(), body.menu_item_id);
    // The activity row keeps the dish's id; the kitchen's message travels only in the event.
    activity::log_activity(
        w, *state.clock,
        {.user_id = caller.sub, .action = "kitchen.rupture", .module = "kitchen", .detail = body.menu_item_id});
    events::Announcer announce(w, *state.events);
    // Two events for two uses: this one carries the message and the order it came from, the next
    // one the dish's new status for the menu.
    announce.publish(
        events::Event::make("kitchen.alert", {{"menu_item_id", body.menu_item_id},
                                              {"message", body.message.value_or("Rupture de stock signalee")},
                                              {"order_id", std::string(request.param("id"))}}));
    announce.publish(menu_updated({{"menu_item_id", body.menu_item_id}, {"status", "en_rupture"}}));
  });
  return ok_reply();
}

// Only an order at a table can call someone to it; any other answers success having done nothing.
http::Response call_server_from_kitchen(const AppState& state, http::Request& request) {
  require_admin_gerant_or_chef_cuisine(state, request);
  const std::string order_id(request.param("id"));
  // Declared outside the block below because both values are needed after its connection has been
  // given back.
  std::optional<std::string> table_id;
  std::optional<std::string> number;
  {
    // The block ends the connection's life before db::write turns to the pool, so the request does
    // not hold one connection while waiting for another.
    auto connection = state.pool->acquire();
    table_id = orders::load_order(connection.db(), order_id).table_id;
    if (!table_id) return ok_reply();
    // Stays empty when no table row has this id; the call is still made and the event then carries
    // a null table_number.
    number =
        db::query_optional(connection.db(), kKitchenAlertTableNumber, db::column<std::string>("number"), *table_id);
  }
  db::write(*state.pool, [&](db::Write& w) {
    // The event takes its id, time and status from the returned call, so it matches the inserted
    // row.
    const auto call = tables::insert_kitchen_call(w.db(), *state.clock, *table_id, kCallReason);
    events::Announcer(w, *state.events)
        .publish(events::Event::for_table("server.called", call.table_id,
                                          {{"created_at", call.created_at},
                                           {"id", call.id},
                                           {"order_id", order_id},
                                           {"reason", kCallReason},
                                           {"status", call.status},
                                           {"table_id", call.table_id},
                                           {"table_number", or_null(number)}}));
  });
  return ok_reply();
}

}  // namespace

void register_kitchen_alert_routes(Routes& routes) {
  routes.post("/api/kitchen/orders/:id/rupture",
              with_body<RuptureDto>(require_admin_gerant_or_chef_cuisine, report_rupture));
  routes.post("/api/kitchen/orders/:id/call-server", call_server_from_kitchen);
}

}  // namespace zel::api
