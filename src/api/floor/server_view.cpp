/*
 * Gives waiters their grid of tables and lets a guest call a server. The grid is a plain read
 * whose query depends on the caller's role. A call is stored in a write, and the staff hear of it
 * through an event only when call_from_guest says it should be announced.
 */
#include "api/floor/routes.hpp"

#include "api/guards.hpp"
#include "api/request_limits.hpp"
#include "api/routes.hpp"
#include "auth/role.hpp"
#include "common/or_null.hpp"
#include "db/statement.hpp"
#include "db/write.hpp"
#include "events/announcer.hpp"
#include "tables/board.hpp"
#include "tables/server_call.hpp"

namespace zel::api {
namespace {

using nlohmann::json;

constexpr const char* kServerViewTableNumber = "SELECT number FROM restaurant_tables WHERE id = ?";

struct CallServerDto {
  std::optional<std::string> message;

  static constexpr auto record =
      http::record("CallServerDto", http::member("message", &CallServerDto::message).at_most(kMaxLongText));
};

// A waiter sees the tables assigned to them; every other role sees the whole floor.
http::Response list_server_tables(const AppState& state, http::Request& request) {
  const auto caller = require_staff(state, request);
  auto connection = state.pool->acquire();
  const auto now = state.clock->now();
  // The role is compared as text, as the claims carry it. The waiter's own id selects their
  // tables; both queries get the same instant.
  const auto rows = caller.role == auth::role_text(auth::Role::Serveur)
                        ? tables::list_board_of_waiter(connection.db(), now, caller.sub)
                        : tables::list_board(connection.db(), now);
  return json_reply(tables::to_json(rows));
}

// A guest pressing again while their call waits changes its message; the staff screens hear of
// it again at most once every 10 seconds.
http::Response call_server(const AppState& state, http::Request&, CallServerDto dto, const auth::StaffOrGuest& caller) {
  const auto* guest = std::get_if<auth::GuestSession>(&caller);
  // The route's guard lets staff through as well, so they are turned away here, with a 400. Past
  // this line guest is not null.
  if (!guest) throw ApiError::bad_request("reserve aux clients");
  std::optional<std::string> number;
  {
    auto connection = state.pool->acquire();
    // The number is read before the write starts, and its connection is returned first. If no row
    // matches, number stays empty and the event carries null.
    number =
        db::query_optional(connection.db(), kServerViewTableNumber, db::column<std::string>("number"), guest->table_id);
  }
  db::write(*state.pool, [&](db::Write& write) {
    // The table comes from the guest's session and not from the request, so a guest can call only
    // for their own table.
    const auto [call, announce] =
        tables::call_from_guest(write, *state.clock, *state.call_announcements, guest->table_id, dto.message);
    // This leaves the lambda, not the handler: the guest still gets the ok reply when no event is
    // due.
    if (!announce) return;
    events::Announcer(write, *state.events)
        .publish(events::Event::for_table("server.called", call.table_id,
                                          json{{"created_at", call.created_at},
                                               {"id", call.id},
                                               {"reason", or_null(call.reason)},
                                               {"status", call.status},
                                               {"table_id", call.table_id},
                                               {"table_number", or_null(number)}}));
  });
  return ok_reply();
}

}  // namespace

void register_server_view_routes(Routes& routes) {
  routes.get("/api/server/tables", list_server_tables, Exec::Read);
  routes.post("/api/server/call", with_body<CallServerDto>(require_staff_or_guest, call_server));
}

}  // namespace zel::api
