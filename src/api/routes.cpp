#include "api/routes.hpp"

#include <fmt/format.h>

#include "api/activity_log.hpp"
#include "api/alerts.hpp"
#include "api/announcements.hpp"
#include "api/auth_routes.hpp"
#include "api/client.hpp"
#include "api/closure/routes.hpp"
#include "api/dashboard/routes.hpp"
#include "api/delivery_customers.hpp"
#include "api/delivery_drivers/routes.hpp"
#include "api/delivery_orders/routes.hpp"
#include "api/delivery_reports.hpp"
#include "api/delivery_zones.hpp"
#include "api/devices/routes.hpp"
#include "api/display_contents/routes.hpp"
#include "api/display_playlists/routes.hpp"
#include "api/display_screens/routes.hpp"
#include "api/expenses.hpp"
#include "api/feedback.hpp"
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
#include "api/server_calls.hpp"
#include "api/server_view.hpp"
#include "api/settings.hpp"
#include "api/setup.hpp"
#include "api/stock/routes.hpp"
#include "api/suggestions/routes.hpp"
#include "api/suppliers/routes.hpp"
#include "api/table_services.hpp"
#include "api/tables.hpp"
#include "api/takeaway.hpp"
#include "api/tv.hpp"
#include "api/updates/routes.hpp"
#include "api/users.hpp"
#include "api/waitlist/routes.hpp"
#include "common/json_writer.hpp"
#include "common/log.hpp"
#include "devices/tracker.hpp"
#include "http/cors.hpp"
#include "orders/order_error.hpp"
#include "static_files/interface_files.hpp"
#include "static_files/media.hpp"
#include "ws/session.hpp"

namespace zel::api {

ApiError from_db_error(const db::DbError& e) { return {500, e.what()}; }

ApiError from_order_error(const orders::OrderError& e) {
  using Kind = orders::OrderError::Kind;
  switch (e.kind()) {
    case Kind::NotFound:
      return ApiError::not_found("commande");
    case Kind::InvalidTransition:
    case Kind::Invalid:
      return ApiError::bad_request(e.message());
    case Kind::Db:
      break;
  }
  return from_db_error(*e.db_error());
}

http::Response error_reply(const ApiError& error) {
  std::string body;
  JsonWriter out(body);
  out.begin_object().field("error", error.message);
  if (error.code) out.field("code", *error.code);
  out.end_object();
  return http::Response::json(error.status, std::move(body));
}

namespace {

template <class J>
http::Response buffered_json_reply(const J& value, unsigned status) {
  auto body = http::take_reply_buffer(0);
  JsonWriter(body).value(value);
  return http::Response::json(status, std::move(body));
}

}  // namespace

http::Response json_reply(const nlohmann::ordered_json& value, unsigned status) {
  return buffered_json_reply(value, status);
}

http::Response json_reply(const nlohmann::json& value, unsigned status) { return buffered_json_reply(value, status); }

http::Response ok_reply() { return http::Response::json(200, R"({"ok":true})"); }

Routes::Routes(http::Router& router, AppState state)
    : router_(router), state_(std::make_shared<const AppState>(std::move(state))) {}

namespace {

// The handler's answer, with every ApiError and database failure it throws turned into it.
http::Response answer(const AppState& state, const Handler& handler, http::Request& request) {
  try {
    return handler(state, request);
  } catch (const ApiError& e) {
    return error_reply(e);
  } catch (const db::DbError& e) {
    return error_reply(from_db_error(e));
  } catch (const orders::OrderError& e) {
    return error_reply(from_order_error(e));
  } catch (const http::Rejection& rejection) {
    return rejection.response();
  } catch (const std::exception& e) {
    logger()->error("{} {}: {}", request.method, request.path, e.what());
    return error_reply(ApiError(500, e.what()));
  }
}

}  // namespace

http::Response defer_to(Exec where, const AppState& state, const http::Request& request, Handler work,
                        http::Gate gate) {
  return http::Response::defer(
      where,
      [state, request = http::Request(request), work = std::move(work)]() mutable {
        return answer(state, work, request);
      },
      std::move(gate));
}

void Routes::add(std::string method, std::string_view path, Handler handler, Exec exec) {
  auto shared = std::make_shared<const Handler>(std::move(handler));
  if (exec == Exec::Inline) {
    return router_.add(std::move(method), path,
                       [state = state_, shared](http::Request& request) { return answer(*state, *shared, request); });
  }
  router_.add(std::move(method), path, [state = state_, shared, exec](http::Request& request) {
    // The work outlives this call, so it takes its own copy of the request.
    return http::Response::defer(exec, [state, shared, request]() mutable { return answer(*state, *shared, request); });
  });
}

http::Router build_router(const AppState& state) {
  http::Router router;
  Routes routes(router, state);
  register_health_routes(routes);
  register_auth_routes(routes);
  register_user_routes(routes);
  register_recovery_routes(routes);
  routes.get("/ws", ws::ws_handler);
  register_settings_routes(routes);
  register_setup_routes(routes);
  register_onboarding_routes(routes);
  register_announcement_routes(routes);
  register_menu_routes(routes);
  register_order_routes(routes);
  register_takeaway_routes(routes);
  register_table_routes(routes);
  register_table_service_routes(routes);
  register_client_routes(routes);
  register_server_view_routes(routes);
  register_server_call_routes(routes);
  register_payment_routes(routes);
  register_closure_routes(routes);
  register_invoice_routes(routes);
  register_kitchen_routes(routes);
  register_kiosk_routes(routes);
  register_waitlist_routes(routes);
  register_suggestion_routes(routes);
  register_reservation_routes(routes);
  register_display_content_routes(routes);
  register_media_routes(routes);
  register_delivery_order_routes(routes);
  register_delivery_zone_routes(routes);
  register_delivery_driver_routes(routes);
  register_delivery_customer_routes(routes);
  register_delivery_report_routes(routes);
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
  register_display_screen_routes(routes);
  register_display_playlist_routes(routes);
  register_tv_routes(routes);
  register_updates_routes(routes);
  routes.get(
      "/media/:filename",
      [](const AppState& app, http::Request& request) {
        return static_files::serve_media(app.data_dir / "media", request);
      },
      Exec::Blocking);
  router.fallback(static_files::serve_interface_file);
  return router;
}

http::Handler build_app(AppState state) {
  auto router = std::make_shared<const http::Router>(build_router(state));
  return http::with_cors(devices::track(state.device_sightings, state.clock, state.jwt_secret,
                                        [router](http::Request& request) { return router->dispatch(request); }));
}

}  // namespace zel::api
