/*
 * Assembles the HTTP side of the server: the route table, the fallback for unmatched requests and
 * the layers around them. build_router collects the routes of each family, then adds the media
 * files and the fallback. build_app builds that router once and wraps its dispatch, so a request
 * goes through CORS, then device tracking, then the router.
 */
#include "api/route_table.hpp"

#include "api/activity_log.hpp"
#include "api/alerts.hpp"
#include "api/announcements.hpp"
#include "api/auth_routes.hpp"
#include "api/closure/routes.hpp"
#include "api/dashboard/routes.hpp"
#include "api/delivery/routes.hpp"
#include "api/devices/routes.hpp"
#include "api/display/routes.hpp"
#include "api/expenses.hpp"
#include "api/feedback.hpp"
#include "api/floor/routes.hpp"
#include "api/fraud.hpp"
#include "api/health.hpp"
#include "api/inventory/routes.hpp"
#include "api/invoices/routes.hpp"
#include "api/kiosk/routes.hpp"
#include "api/kitchen/routes.hpp"
#include "api/losses.hpp"
#include "api/loyalty/routes.hpp"
#include "api/media/routes.hpp"
#include "api/menu/routes.hpp"
#include "api/onboarding.hpp"
#include "api/orders/routes.hpp"
#include "api/payments/routes.hpp"
#include "api/printers/routes.hpp"
#include "api/recovery.hpp"
#include "api/reservations/routes.hpp"
#include "api/routes.hpp"
#include "api/settings.hpp"
#include "api/setup.hpp"
#include "api/stock/routes.hpp"
#include "api/suggestions/routes.hpp"
#include "api/suppliers/routes.hpp"
#include "api/takeaway.hpp"
#include "api/tv.hpp"
#include "api/updates.hpp"
#include "api/users.hpp"
#include "api/waitlist/routes.hpp"
#include "devices/tracker.hpp"
#include "http/cors.hpp"
#include "static_files/interface_files.hpp"
#include "static_files/media.hpp"
#include "ws/session.hpp"

namespace zel::api {

http::Router build_router(const AppState& state) {
  http::Router router;
  Routes routes(router, state);
  register_health_routes(routes);
  register_auth_routes(routes);
  register_user_routes(routes);
  register_recovery_routes(routes);
  // Registered directly, as the handler comes from the ws module and not from a family with its
  // own registrar.
  routes.get("/ws", ws::ws_handler);
  register_settings_routes(routes);
  register_setup_routes(routes);
  register_onboarding_routes(routes);
  register_announcement_routes(routes);
  register_menu_routes(routes);
  register_order_routes(routes);
  register_takeaway_routes(routes);
  register_floor_routes(routes);
  register_payment_routes(routes);
  register_closure_routes(routes);
  register_invoice_routes(routes);
  register_kitchen_routes(routes);
  register_kiosk_routes(routes);
  register_waitlist_routes(routes);
  register_suggestion_routes(routes);
  register_reservation_routes(routes);
  register_display_routes(routes);
  register_media_routes(routes);
  register_delivery_routes(routes);
  register_stock_routes(routes);
  register_loss_routes(routes);
  register_inventory_routes(routes);
  register_dashboard_routes(routes);
  register_fraud_routes(routes);
  register_activity_log_routes(routes);
  register_device_routes(routes);
  register_printer_routes(routes);
  register_supplier_routes(routes);
  register_expense_routes(routes);
  register_alert_routes(routes);
  register_loyalty_routes(routes);
  register_feedback_routes(routes);
  register_tv_routes(routes);
  register_updates_routes(routes);
  // The folder is taken from the AppState given to the handler at each request, as "media" under
  // data_dir. Marked Exec::Blocking, like the reservation list.
  routes.get(
      "/media/:filename",
      [](const AppState& app, http::Request& request) {
        return static_files::serve_media(app.data_dir / "media", request);
      },
      Exec::Blocking);
  // Answering a mistyped write with the page would tell the client its write was stored.
  router.fallback([](http::Request& request) {
    // Reached when no route matched. Set on the router itself and not through Routes, so this
    // handler receives the request alone, without an AppState.
    if (static_files::is_interface_address(request)) return static_files::serve_interface_file(request);
    // Returned as a finished reply, where the route handlers throw their ApiError.
    return error_reply(ApiError::not_found("route"));
  });
  return router;
}

http::Handler build_app(AppState state) {
  // Shared because the handler below outlives this function: the lambda keeps the router alive,
  // and copying the lambda copies a pointer, not the route table. It is const, so no route can be
  // added through it once requests are being served.
  auto router = std::make_shared<const http::Router>(build_router(state));
  // The nesting sets the order: with_cors is outermost and so also covers the replies that come
  // out of tracking, while tracking sits around dispatch and covers every address, matched by a
  // route or not.
  return http::with_cors(devices::track(state.device_sightings, state.clock, state.jwt_secret,
                                        [router](http::Request& request) { return router->dispatch(request); }));
}

}  // namespace zel::api
