/*
 * Opens a cash drawer session and reports the current one. Both handlers go through
 * find_open_session, which the day closure also uses, so they agree on which session is open.
 */
#include "api/closure/records.hpp"
#include "api/closure/routes.hpp"
#include "api/guards.hpp"
#include "api/routes.hpp"
#include "common/bounds.hpp"
#include "common/ids.hpp"
#include "db/write.hpp"

namespace zel::api {
namespace {

constexpr const char* kOpenSession =
    "SELECT * FROM cash_sessions WHERE status = 'ouverte' ORDER BY opened_at DESC LIMIT 1";
constexpr const char* kSessionById = "SELECT * FROM cash_sessions WHERE id = ?";
constexpr const char* kInsertCashSession =
    "INSERT INTO cash_sessions (id, opened_by_user_id, opened_at, opening_amount, status) VALUES (?, ?, ?, ?, "
    "'ouverte')";

struct OpenSessionDto {
  double opening_amount = 0;

  // A body without the amount opens the drawer at 0.
  static constexpr auto record =
      http::record("OpenSessionDto", http::member("opening_amount", &OpenSessionDto::opening_amount).or_default(0.0));
};

// The lookup and the insert share one write transaction, so that a double click never leaves a
// second open session that no closure would close.
http::Response open_session(const AppState& state, http::Request&, OpenSessionDto dto, const auth::Claims& caller) {
  // Checked before the write transaction begins, so a refused amount never takes the write lock.
  bounds::checked_amount(dto.opening_amount);
  const auto session = db::write(*state.pool, [&](db::Database& db) {
    // An open session is returned unchanged: the amount just sent is dropped and no row is added.
    if (auto open = find_open_session(db)) return std::move(*open);
    const auto id = new_id();
    db::exec(db, kInsertCashSession, id, caller.sub, now_rfc3339(*state.clock), dto.opening_amount);
    // Read back by id, so that a new session and one found open are replied in the same form.
    return db::query_one(db, kSessionById, db::from_row<CashSession>, id);
  });
  return record_reply(session);
}

http::Response current_session(const AppState& state, http::Request& request) {
  require_staff(state, request);
  auto connection = state.pool->acquire();
  const auto open = find_open_session(connection.db());
  // Having no open session is a normal answer, sent as JSON null and not as an error.
  return open ? record_reply(*open) : json_reply(nlohmann::json());
}

}  // namespace

std::optional<CashSession> find_open_session(db::Database& db) {
  return db::query_optional(db, kOpenSession, db::from_row<CashSession>);
}

void register_cash_session_routes(Routes& routes) {
  routes.post("/api/cash-sessions/open", with_body<OpenSessionDto>(require_admin_or_gerant, open_session));
  routes.get("/api/cash-sessions/current", current_session);
}

}  // namespace zel::api
