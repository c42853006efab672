/*
 * Turns the day's figures into the JSON that the preview returns and from which the closing takes
 * its payments breakdown.
 */
#include "api/closure/records.hpp"

namespace zel::api {
namespace {

using J = nlohmann::ordered_json;

// Each pair as a two-element array, the text first.
template <class Number>
J pairs(const std::vector<std::pair<std::string, Number>>& list) {
  // Starting from an array makes an empty list come out as [] and not null; one payment method
  // gives [["especes", 120.5]].
  auto out = J::array();
  for (const auto& [text, number] : list) out.push_back(J::array({text, number}));
  return out;
}

}  // namespace

J DaySummary::to_json() const {
  // The ordered type keeps insertion order, so these assignments fix the order of the keys.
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

}  // namespace zel::api
