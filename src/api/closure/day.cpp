#include "activity/activity.hpp"
#include "api/closure/records.hpp"
#include "api/closure/routes.hpp"
#include "api/guards.hpp"
#include "api/routes.hpp"
#include "common/bounds.hpp"
#include "common/ids.hpp"
#include "common/json_writer.hpp"
#include "db/transaction.hpp"
#include "db/write.hpp"

namespace zel::api {
namespace {

constexpr const char* kCloseSession =
    "UPDATE cash_sessions SET status = 'fermee', closed_by_user_id = ?, closed_at = ?, closing_amount_declared = ?, "
    "closing_amount_theoretical = ? WHERE id = ?";
constexpr const char* kInsertDay =
    "INSERT INTO day_closures (id, cash_session_id, closure_date, total_revenue, total_orders, "
    "payments_breakdown_json, expenses_total, estimated_profit, discounts_total, cancellations_total, losses_total, "
    "cash_theoretical, cash_declared, cash_diff, closed_by_user_id, closed_at, locked) "
    "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?, 1)";
constexpr const char* kClosureById = "SELECT * FROM day_closures WHERE id = ?";
constexpr const char* kDayHistory = "SELECT * FROM day_closures ORDER BY closed_at DESC LIMIT 60";

struct CloseDayDto {
  double cash_declared = 0;

  static constexpr auto record =
      http::record("CloseDayDto", http::member("cash_declared", &CloseDayDto::cash_declared));
};

// The UTC date an instant's text begins with.
std::string utc_date(const std::string& rfc3339) { return rfc3339.substr(0, 10); }

double opening_amount(const std::optional<CashSession>& session) { return session ? session->opening_amount : 0; }

// One read snapshot, so that the figures agree with one another.
http::Response preview(const AppState& state, http::Request& request) {
  require_admin_or_gerant(state, request);
  auto tx = db::Transaction::read(*state.pool);
  const auto session = find_open_session(tx.db());
  const auto day = utc_date(now_rfc3339(*state.clock));
  return json_reply(compute_day_figures(tx.db(), day, opening_amount(session)).to_json());
}

// The session and the figures come from one read snapshot taken before the write, so that
// their reads, which grow with the day's orders, never hold the other devices' writes. The
// session's closing and the closure row share one write transaction: a closure refused by the
// one-per-date index leaves the session open. The date and the closing instant are one reading.
http::Response close_day(const AppState& state, http::Request&, CloseDayDto dto, const auth::Claims& caller) {
  bounds::checked_amount(dto.cash_declared);
  const auto closed_at = now_rfc3339(*state.clock);
  const auto day = utc_date(closed_at);
  std::optional<CashSession> session;
  std::optional<DaySummary> figures;
  {
    auto snapshot = db::Transaction::read(*state.pool);
    session = find_open_session(snapshot.db());
    figures = compute_day_figures(snapshot.db(), day, opening_amount(session));
  }
  const double cash_diff = dto.cash_declared - figures->cash_theoretical;
  const auto id = new_id();
  const auto breakdown = json_text(figures->to_json()["payments_breakdown"]);
  const auto closure = db::write(*state.pool, [&](db::Write& write) {
    auto& db = write.db();
    if (session) {
      db::exec(db, kCloseSession, caller.sub, closed_at, dto.cash_declared, figures->cash_theoretical, session->id);
    }
    db::exec(db, kInsertDay, id, session ? std::optional(session->id) : std::nullopt, day, figures->total_revenue,
             figures->total_orders, breakdown, figures->expenses_total, figures->estimated_profit,
             figures->discounts_total, figures->cancellations_total, figures->cash_theoretical, dto.cash_declared,
             cash_diff, caller.sub, closed_at);
    activity::log_activity(write, *state.clock,
                           {.user_id = caller.sub, .action = "day.closed", .module = "cloture", .detail = day});
    return db::query_one(db, kClosureById, db::from_row<DayClosure>, id);
  });
  return record_reply(closure);
}

http::Response day_closure_history(const AppState& state, http::Request& request) {
  require_admin_or_gerant(state, request);
  auto connection = state.pool->acquire();
  return list_reply(db::query_all(connection.db(), kDayHistory, db::from_row<DayClosure>));
}

}  // namespace

void register_day_closure_routes(Routes& routes) {
  routes.get("/api/day-closure/preview", preview, Exec::Read);
  routes.post("/api/day-closure/close", with_body<CloseDayDto>(require_admin_or_gerant, close_day));
  routes.get("/api/day-closure/history", day_closure_history, Exec::Read);
}

}  // namespace zel::api
