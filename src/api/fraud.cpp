/*
 * Builds a report of possible fraud for each staff member who is not an administrator. Four
 * queries per user count orders, cancellations, free payments and losses since the window start,
 * and the user's row adds the failed PIN attempts and the lock. risk_flags turns these numbers
 * into texts, and the users with the most flags come first. A count that cannot be read is logged
 * and taken as zero, so one bad query does not cost the whole report.
 */
#include "api/fraud.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "api/days_query.hpp"
#include "api/guards.hpp"
#include "api/routes.hpp"
#include "auth/user_store.hpp"
#include "common/clock.hpp"
#include "common/day_window.hpp"
#include "common/log.hpp"
#include "db/statement.hpp"
#include "db/transaction.hpp"
#include "http/record.hpp"

namespace zel::api {
namespace {

// Each binds the user's id as ?1 and the window start as ?2.
constexpr const char* kOrdersHandled = "SELECT COUNT(*) AS n FROM orders WHERE server_id = ?1 AND created_at >= ?2";
// A merge cancels the order it absorbs with this reason: no cancellation of the staff member's.
constexpr const char* kFraudCancellations =
    "SELECT COUNT(*) AS n, total(from_status IN ('served', 'bill_requested', 'paid')) AS after_serve "
    "FROM order_status_history WHERE changed_by_user_id = ?1 AND to_status = 'cancelled' AND created_at >= ?2 "
    "AND (reason IS NULL OR reason NOT LIKE 'Fusionnee avec%')";
// Voided ones too: a free payment recorded and voided is as telling.
constexpr const char* kFreePayments =
    "SELECT COUNT(*) AS n, total(amount) AS total FROM payments "
    "WHERE created_by_user_id = ?1 AND method = 'offert' AND created_at >= ?2";
// total() gives 0.0 over no rows, where SUM would give NULL, so the sum can be read as a plain
// double.
constexpr const char* kLosses =
    "SELECT COUNT(*) AS n, total(estimated_cost) AS total FROM loss_records "
    "WHERE created_by_user_id = ?1 AND created_at >= ?2";

struct FraudUserStats {
  std::string user_id;
  std::string name;
  std::string role;
  std::int64_t orders_handled = 0;
  std::int64_t cancellations = 0;
  // A part of cancellations, not an addition to it: both come from the same query.
  std::int64_t cancellations_after_serve = 0;
  std::int64_t free_payments_count = 0;
  double free_payments_total = 0;
  std::int64_t losses_recorded = 0;
  double losses_cost = 0;
  std::int64_t failed_pin_attempts = 0;
  bool account_locked = false;
  // Filled last, from the other members.
  std::vector<std::string> risk_flags;

  // The keys come out in the order written here. An account without flags still has an empty
  // array.
  void write(JsonWriter& out) const {
    out.begin_object()
        .field("user_id", user_id)
        .field("name", name)
        .field("role", role)
        .field("orders_handled", orders_handled)
        .field("cancellations", cancellations)
        .field("cancellations_after_serve", cancellations_after_serve)
        .field("free_payments_count", free_payments_count)
        .field("free_payments_total", free_payments_total)
        .field("losses_recorded", losses_recorded)
        .field("losses_cost", losses_cost)
        .field("failed_pin_attempts", failed_pin_attempts)
        .field("account_locked", account_locked);
    out.key("risk_flags").begin_array();
    for (const auto& flag : risk_flags) out.value(flag);
    out.end_array().end_object();
  }
};

// A count and a sum of one user's rows; a failed read leaves both at 0 and the report goes on.
struct Tally {
  std::int64_t count = 0;
  double sum = 0;
};

// A null sum_column means the query has no sum to read, and the sum stays 0. The user's id and the
// window start are bound in that order, as ?1 and ?2.
Tally tally(db::Database& db, const char* sql, const char* sum_column, const std::string& user_id,
            const std::string& since) {
  try {
    return db::query_one(
        db, sql,
        [&](const db::Row& r) {
          return Tally{.count = r.get<std::int64_t>("n"),
                       .sum = sum_column ? r.get<double>(db::ColumnName::made_at_run_time(sum_column)) : 0.0};
        },
        user_id, since);
  } catch (const db::DbError& e) {
    // Only database errors are absorbed here; any other exception leaves the function and ends the
    // report.
    logger()->warn("rapport de fraude : lecture ignoree pour {} : {}", user_id, e.what());
    return {};
  }
}

bool locked_now(const std::optional<std::string>& locked_until, Instant now) {
  // A text that does not parse gives no instant, just like an absent one, and the account then
  // counts as not locked.
  const auto until = locked_until ? parse_rfc3339(*locked_until) : std::nullopt;
  // Strictly later: a lock that ends exactly now is over.
  return until && *until > now;
}

std::vector<std::string> risk_flags(const FraudUserStats& s) {
  std::vector<std::string> flags;
  if (s.cancellations_after_serve > 0) flags.emplace_back("Annulation apres service/paiement");
  // The test for zero orders prevents a division by zero, so a user with cancellations but no
  // orders gets no rate flag. With 5 orders, 1 cancellation gives exactly 0.2 and is not flagged,
  // while 2 give 0.4 and are.
  if (s.orders_handled > 0 && static_cast<double>(s.cancellations) / static_cast<double>(s.orders_handled) > 0.2) {
    flags.emplace_back("Taux d'annulation eleve (>20%)");
  }
  // The third free payment of the window raises the flag.
  if (s.free_payments_count > 2) flags.emplace_back("Paiements 'offert' frequents");
  // A locked account is flagged whatever its attempt count, and three failed attempts are enough
  // without a lock.
  if (s.failed_pin_attempts >= 3 || s.account_locked) flags.emplace_back("Tentatives de connexion suspectes");
  return flags;
}

FraudUserStats stats_of(db::Database& db, const auth::User& user, const std::string& since, Instant now) {
  const auto orders = tally(db, kOrdersHandled, nullptr, user.id, since);
  const auto cancellations = tally(db, kFraudCancellations, "after_serve", user.id, since);
  const auto free_payments = tally(db, kFreePayments, "total", user.id, since);
  const auto losses = tally(db, kLosses, "total", user.id, since);
  // The sum of after_serve adds up zeros and ones, so the cast to an integer loses nothing.
  FraudUserStats s{.user_id = user.id,
                   .name = user.name,
                   .role = user.role,
                   .orders_handled = orders.count,
                   .cancellations = cancellations.count,
                   .cancellations_after_serve = static_cast<std::int64_t>(cancellations.sum),
                   .free_payments_count = free_payments.count,
                   .free_payments_total = free_payments.sum,
                   .losses_recorded = losses.count,
                   .losses_cost = losses.sum,
                   .failed_pin_attempts = user.failed_pin_attempts,
                   .account_locked = locked_now(user.locked_until, now),
                   .risk_flags = {}};
  // This has to follow the filling of s, because risk_flags reads the counts and the lock from it.
  s.risk_flags = risk_flags(s);
  return s;
}

http::Response get_fraud_report(const AppState& state, http::Request&, DaysQuery query, const auth::Claims&) {
  const auto now = state.clock->now();
  // The instant and the bound are taken once, so each user is measured over the same window and
  // each lock against the same moment.
  const auto since = to_rfc3339(window_start(now, query.days));
  std::vector<FraudUserStats> lines;
  {
    // One read transaction covers the user list and all the counts, so a write made meanwhile
    // cannot show for one user and not for another.
    auto tx = db::Transaction::read(*state.pool);
    const auto users = auth::list_non_admins(tx.db());
    lines.reserve(users.size());
    for (const auto& user : users) lines.push_back(stats_of(tx.db(), user, since, now));
  }
  // The sort is stable, so users with equally many flags keep the order of list_non_admins.
  std::stable_sort(lines.begin(), lines.end(),
                   [](const auto& a, const auto& b) { return a.risk_flags.size() > b.risk_flags.size(); });
  return list_reply(lines);
}

}  // namespace

// Seven counts for every staff member over the period, so it runs off the I/O threads.
void register_fraud_routes(Routes& routes) {
  routes.get("/api/fraud/report", with_query<DaysQuery>(require_admin_gerant_or_chef_service, get_fraud_report),
             Exec::Read);
}

}  // namespace zel::api
