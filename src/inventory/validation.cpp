/*
 * Turns counted lines into a plan in two passes, using no database. The first pass gathers the
 * counted lines that differ beyond the tolerance without a usable reason. If there are any, the
 * plan goes back with those ids alone. Otherwise the second pass makes the adjustments and the
 * alert texts.
 */
#include "inventory/validation.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "common/text.hpp"

namespace zel::inventory {
namespace {

bool beyond_reason_tolerance(double counted, double theoretical) {
  const double magnitude = std::max(std::fabs(counted), std::fabs(theoretical));
  return std::fabs(counted - theoretical) > kReasonTolerance + kReasonRelativeAllowance * magnitude;
}

bool lacks_reason(const Line& line) {
  return line.counted_quantity && beyond_reason_tolerance(*line.counted_quantity, line.theoretical_quantity) &&
         (!line.reason || trim_white_space(*line.reason).empty());
}

// The difference in percent of the expected quantity; of 1 when almost nothing was expected.
double ratio_percent(double theoretical, double difference) {
  // With nothing expected and 3 counted, the base is 1 and the result 300, where dividing by the
  // expected quantity would give infinity.
  const double base = std::fabs(theoretical) > kReasonTolerance ? std::fabs(theoretical) : 1;
  return std::fabs(difference) / base * 100;
}

}  // namespace

Plan plan_validation(const std::vector<Line>& lines, double threshold_percent) {
  Plan plan;
  for (const auto& line : lines) {
    if (lacks_reason(line)) plan.lacking_reason.push_back(line.stock_item_id);
  }
  if (!plan.lacking_reason.empty()) return plan;

  for (const auto& line : lines) {
    if (!line.counted_quantity) continue;
    const double difference = *line.counted_quantity - line.theoretical_quantity;
    // The tolerance plays no part here: a difference of 0.0005 needs no reason but still becomes
    // an adjustment.
    if (difference == 0) continue;
    const double price = line.item ? line.item->purchase_price.value_or(0) : 0;
    plan.adjustments.push_back({.line_id = line.id,
                                .stock_item_id = line.stock_item_id,
                                .new_level = *line.counted_quantity,
                                .reason = line.reason.value_or(kDefaultAdjustmentReason),
                                .value_difference = difference * price});
    // With 20 expected and 17.5 counted, 2.5 / 20 gives 12.5 percent, which a threshold of 10
    // reports as -2.5.
    if (line.item && ratio_percent(line.theoretical_quantity, difference) >= threshold_percent) {
      plan.large_differences.push_back(fmt::format("{} ({:+.1f} {})", line.item->name, difference, line.item->unit));
    }
  }
  return plan;
}

}  // namespace zel::inventory
