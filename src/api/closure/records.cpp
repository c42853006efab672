#include "api/closure/records.hpp"
#include "common/or_null.hpp"

namespace zel::api {
namespace {

using J = nlohmann::ordered_json;

// Each pair as a two-element array, the text first.
template <class Number>
J pairs(const std::vector<std::pair<std::string, Number>>& list) {
  auto out = J::array();
  for (const auto& [text, number] : list) out.push_back(J::array({text, number}));
  return out;
}

}  // namespace

CashSession CashSession::from_row(const db::Row& row) {
  return CashSession{
      .id = row.get<std::string>("id"),
      .opened_by_user_id = row.get<std::optional<std::string>>("opened_by_user_id"),
      .opened_at = row.get<std::string>("opened_at"),
      .closed_by_user_id = row.get<std::optional<std::string>>("closed_by_user_id"),
      .closed_at = row.get<std::optional<std::string>>("closed_at"),
      .opening_amount = row.get<double>("opening_amount"),
      .closing_amount_declared = row.get<std::optional<double>>("closing_amount_declared"),
      .closing_amount_theoretical = row.get<std::optional<double>>("closing_amount_theoretical"),
      .status = row.get<std::string>("status"),
  };
}

J CashSession::to_json() const {
  J out;
  out["id"] = id;
  out["opened_by_user_id"] = or_null<J>(opened_by_user_id);
  out["opened_at"] = opened_at;
  out["closed_by_user_id"] = or_null<J>(closed_by_user_id);
  out["closed_at"] = or_null<J>(closed_at);
  out["opening_amount"] = opening_amount;
  out["closing_amount_declared"] = or_null<J>(closing_amount_declared);
  out["closing_amount_theoretical"] = or_null<J>(closing_amount_theoretical);
  out["status"] = status;
  return out;
}

J DaySummary::to_json() const {
  J out;
  out["total_revenue"] = total_revenue;
  out["total_orders"] = total_orders;
  out["payments_breakdown"] = pairs(payments_breakdown);
  out["expenses_total"] = expenses_total;
  out["discounts_total"] = discounts_total;
  out["cancellations_total"] = cancellations_total;
  out["estimated_profit"] = estimated_profit;
  out["cash_theoretical"] = cash_theoretical;
  out["opening_amount"] = opening_amount;
  out["top_dishes"] = pairs(top_dishes);
  return out;
}

DayClosure DayClosure::from_row(const db::Row& row) {
  return DayClosure{
      .id = row.get<std::string>("id"),
      .cash_session_id = row.get<std::optional<std::string>>("cash_session_id"),
      .closure_date = row.get<std::string>("closure_date"),
      .total_revenue = row.get<double>("total_revenue"),
      .total_orders = row.get<std::int64_t>("total_orders"),
      .payments_breakdown_json = row.get<std::optional<std::string>>("payments_breakdown_json"),
      .expenses_total = row.get<double>("expenses_total"),
      .estimated_profit = row.get<double>("estimated_profit"),
      .discounts_total = row.get<double>("discounts_total"),
      .cancellations_total = row.get<std::int64_t>("cancellations_total"),
      .losses_total = row.get<double>("losses_total"),
      .cash_theoretical = row.get<std::optional<double>>("cash_theoretical"),
      .cash_declared = row.get<std::optional<double>>("cash_declared"),
      .cash_diff = row.get<std::optional<double>>("cash_diff"),
      .closed_by_user_id = row.get<std::optional<std::string>>("closed_by_user_id"),
      .closed_at = row.get<std::string>("closed_at"),
      .locked = row.get<std::int64_t>("locked"),
  };
}

J DayClosure::to_json() const {
  J out;
  out["id"] = id;
  out["cash_session_id"] = or_null<J>(cash_session_id);
  out["closure_date"] = closure_date;
  out["total_revenue"] = total_revenue;
  out["total_orders"] = total_orders;
  out["payments_breakdown_json"] = or_null<J>(payments_breakdown_json);
  out["expenses_total"] = expenses_total;
  out["estimated_profit"] = estimated_profit;
  out["discounts_total"] = discounts_total;
  out["cancellations_total"] = cancellations_total;
  out["losses_total"] = losses_total;
  out["cash_theoretical"] = or_null<J>(cash_theoretical);
  out["cash_declared"] = or_null<J>(cash_declared);
  out["cash_diff"] = or_null<J>(cash_diff);
  out["closed_by_user_id"] = or_null<J>(closed_by_user_id);
  out["closed_at"] = closed_at;
  out["locked"] = locked;
  return out;
}

}  // namespace zel::api
