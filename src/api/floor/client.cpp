/*
 * Serves what a guest's phone asks for after scanning a table's QR code. The table page and the
 * resume by code both start from find_table_for_guest and end in client_table_response, which
 * needs the keys of a guest session. When the table has a live session the page is built at once;
 * otherwise the request moves to the writers to open one, then back to the readers. Following an
 * order takes another path, which checks the caller's identity instead of a QR token.
 */
#include "api/floor/client.hpp"

#include "api/floor/routes.hpp"
#include "api/guards.hpp"
#include "api/menu/tree.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "db/transaction.hpp"
#include "devices/device_key.hpp"
#include "orders/load.hpp"
#include "orders/table_orders.hpp"
#include "tables/guest_session.hpp"
#include "tables/stored_settings.hpp"

namespace zel::api {
namespace {

void refuse_blocked_device(const AppState& state, const http::Request& request) {
  if (devices::is_device_blocked(*state.pool, request.remote_ip, devices::device_user_agent(request.headers))) {
    throw ApiError::forbidden();
  }
}

struct ResumeSessionDto {
  std::string code;

  static constexpr auto record =
      http::record("ResumeSessionDto", http::member("code", &ResumeSessionDto::code).at_most(kMaxShortText));
};

// What the table page shows, for the guest session of `keys`: the table's current order,
// the menu and the restaurant's name, read on one snapshot.
http::Response client_table_response(const AppState& state, const tables::RestaurantTable& table,
                                     const std::string& zone_name, const tables::GuestSessionKeys& keys) {
  // Declared outside the block so that the read transaction ends before the JSON is written; the
  // writing needs no database.
  std::optional<orders::Order> current_order;
  std::vector<CategoryWithItems> menu;
  std::string restaurant_name;
  {
    auto tx = db::Transaction::read(*state.pool);
    current_order = orders::current_open_order(tx.db(), table.id);
    menu = load_menu(tx.db());
    restaurant_name = tables::restaurant_name(tx.db());
  }

  // One instance serves all calls of this function: each finished page leaves its size for the
  // next call's buffer.
  static ReplySize last_size;
  auto body = last_size.buffer();
  JsonWriter out(body);
  out.begin_object()
      .field("restaurant_name", restaurant_name)
      .field("table_number", table.number)
      .field("zone_name", zone_name)
      .field("guest_token", keys.guest_token)
      .field("session_code", keys.resume_code)
      .key("menu");
  write_menu(out, menu);
  out.key("current_order");
  // The key is present in either case, so a table without an open order shows null.
  if (current_order) {
    orders::write_json(out, *current_order);
  } else {
    out.null();
  }
  out.end_object();
  last_size.remember(body.size());
  return http::Response::json(200, std::move(body));
}

http::Response table_info(const AppState& state, http::Request& request) {
  const auto table = find_table_for_guest(state, request);
  // The table's own switch is tested before the restaurant-wide one. Both answer 410, with
  // different messages.
  if (table.qr_active == 0) throw ApiError(410, "ce QR code a ete desactive");
  std::string zone_name;
  {
    // The block gives the connection back before live_guest_session takes the pool. Kept longer,
    // it would make one request hold a connection while asking for another.
    auto connection = state.pool->acquire();
    if (!tables::qr_ordering_enabled(connection.db())) {
      throw ApiError(410, "la commande par QR code est desactivee pour le moment");
    }
    zone_name = tables::zone_name_of(connection.db(), table);
  }
  if (const auto live = tables::live_guest_session(*state.pool, state.clock->now(), table.id)) {
    return client_table_response(state, table, zone_name, *live);
  }
  // A first scan opens the session with the writers, then reads the page back here.
  return defer_to(Exec::Write, state, request,
                  [table, zone_name](const AppState& writer_state, http::Request& writer_request) {
                    // The table and the zone name are captured by value because table_info has
                    // returned by the time this runs. The inner lambda copies them again, with the
                    // new keys, for the same reason.
                    const auto keys = tables::open_guest_session(*writer_state.pool, *writer_state.clock, table.id);
                    return defer_to(Exec::Read, writer_state, writer_request,
                                    [table, zone_name, keys](const AppState& reader_state, http::Request&) {
                                      return client_table_response(reader_state, table, zone_name, keys);
                                    });
                  });
}

http::Response resume_session(const AppState& state, http::Request&, ResumeSessionDto dto,
                              const tables::RestaurantTable& table) {
  // The session comes first because the page carries its token and resume code.
  const auto keys = tables::resume_guest_session(*state.pool, *state.clock, table, dto.code);
  std::string zone_name;
  {
    auto connection = state.pool->acquire();
    zone_name = tables::zone_name_of(connection.db(), table);
  }
  return client_table_response(state, table, zone_name, keys);
}

// A guest reads only the orders of their own table; staff read any order.
http::Response get_client_order(const AppState& state, http::Request& request) {
  const auto caller = require_staff_or_guest(state, request);
  orders::OrderWithItems order;
  {
    auto tx = db::Transaction::read(*state.pool);
    // The order is loaded before the ownership test, since its table is known only from the row.
    order = orders::load_order_with_items(tx.db(), std::string(request.param("id")));
  }
  // For staff get_if gives null and the test is skipped. A guest of table A who asks for an order
  // of table B gets a 403.
  if (const auto* guest = std::get_if<auth::GuestSession>(&caller); guest && order.order.table_id != guest->table_id) {
    throw ApiError::forbidden();
  }
  return http::Response::json(200, orders::json_text(order));
}

}  // namespace

tables::RestaurantTable find_table_for_guest(const AppState& state, const http::Request& request) {
  // The device test runs before the lookup, so a blocked device gets the same 403 whether or not
  // its token names a table.
  refuse_blocked_device(state, request);
  auto connection = state.pool->acquire();
  auto table = tables::find_table_by_qr_token(connection.db(), std::string(request.param("qr_token")));
  if (!table) throw ApiError::not_found("table");
  // The move takes the table out of the optional, where returning *table would copy it.
  return std::move(*table);
}

void register_client_routes(Routes& routes) {
  // The page reads the menu; it queues with the writers only to open the table's session.
  routes.get("/api/client/table/:qr_token", table_info, Exec::Read);
  // The guard's result, the table, becomes the last argument of resume_session.
  routes.post("/api/client/table/:qr_token/resume", with_body<ResumeSessionDto>(find_table_for_guest, resume_session));
  routes.get("/api/client/orders/:id", get_client_order);
}

}  // namespace zel::api
