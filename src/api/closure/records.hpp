#pragma once
// The cash drawer's sessions, the day's figures and the day closures: their rows and reply
// forms, the open session, and the figures of one UTC date. Rows decode by column name and
// strictly (a db::DbError of the statement that read them).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "db/database.hpp"
#include "db/record.hpp"
#include "db/statement.hpp"

namespace zel::api {

struct CashSession {
  std::string id;
  std::optional<std::string> opened_by_user_id;
  std::string opened_at;
  std::optional<std::string> closed_by_user_id;
  std::optional<std::string> closed_at;
  double opening_amount = 0;
  std::optional<double> closing_amount_declared;
  std::optional<double> closing_amount_theoretical;
  std::string status;

  static constexpr auto fields = db::fields(
      db::field("id", &CashSession::id), db::field("opened_by_user_id", &CashSession::opened_by_user_id),
      db::field("opened_at", &CashSession::opened_at), db::field("closed_by_user_id", &CashSession::closed_by_user_id),
      db::field("closed_at", &CashSession::closed_at), db::field("opening_amount", &CashSession::opening_amount),
      db::field("closing_amount_declared", &CashSession::closing_amount_declared),
      db::field("closing_amount_theoretical", &CashSession::closing_amount_theoretical),
      db::field("status", &CashSession::status));
};

// The session opened last among those still open. Nothing stops a second open session (the
// schema has no index for it), so every reader takes the same one. Throws db::DbError.
std::optional<CashSession> find_open_session(db::Database& db);

struct DaySummary {
  double total_revenue = 0;
  std::int64_t total_orders = 0;
  std::vector<std::pair<std::string, double>> payments_breakdown;  // method, total of its valid payments
  double expenses_total = 0;
  double discounts_total = 0;
  std::int64_t cancellations_total = 0;
  double estimated_profit = 0;
  double cash_theoretical = 0;
  double opening_amount = 0;
  std::vector<std::pair<std::string, std::int64_t>> top_dishes;  // name, quantity; five at most

  nlohmann::ordered_json to_json() const;
};

// The figures of the rows created on `utc_date` ("2025-03-14"), with the drawer's opening
// amount; it writes nothing. Throws db::DbError.
DaySummary compute_day_figures(db::Database& db, std::string_view utc_date, double opening_amount);

struct DayClosure {
  std::string id;
  std::optional<std::string> cash_session_id;
  std::string closure_date;
  double total_revenue = 0;
  std::int64_t total_orders = 0;
  std::optional<std::string> payments_breakdown_json;
  double expenses_total = 0;
  double estimated_profit = 0;
  double discounts_total = 0;
  std::int64_t cancellations_total = 0;
  double losses_total = 0;
  std::optional<double> cash_theoretical;
  std::optional<double> cash_declared;
  std::optional<double> cash_diff;
  std::optional<std::string> closed_by_user_id;
  std::string closed_at;
  std::int64_t locked = 1;

  static constexpr auto fields = db::fields(
      db::field("id", &DayClosure::id), db::field("cash_session_id", &DayClosure::cash_session_id),
      db::field("closure_date", &DayClosure::closure_date), db::field("total_revenue", &DayClosure::total_revenue),
      db::field("total_orders", &DayClosure::total_orders),
      db::field("payments_breakdown_json", &DayClosure::payments_breakdown_json),
      db::field("expenses_total", &DayClosure::expenses_total),
      db::field("estimated_profit", &DayClosure::estimated_profit),
      db::field("discounts_total", &DayClosure::discounts_total),
      db::field("cancellations_total", &DayClosure::cancellations_total),
      db::field("losses_total", &DayClosure::losses_total),
      db::field("cash_theoretical", &DayClosure::cash_theoretical),
      db::field("cash_declared", &DayClosure::cash_declared), db::field("cash_diff", &DayClosure::cash_diff),
      db::field("closed_by_user_id", &DayClosure::closed_by_user_id), db::field("closed_at", &DayClosure::closed_at),
      db::field("locked", &DayClosure::locked));
};

}  // namespace zel::api
