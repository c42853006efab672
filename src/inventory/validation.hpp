#pragma once
// What validating an inventory does, decided without the database: which counted lines need
// a reason they lack, which become adjustments with their value, and which differences are
// large enough for an alert.

#include <optional>
#include <string>
#include <vector>

namespace zel::inventory {

// A difference of at most this much needs no reason.
inline constexpr double kReasonTolerance = 0.001;
// Of the larger quantity, added to the tolerance: 10.001 - 10 and 1000000.001 - 1000000 come out
// a few units of the last place off 0.001, either way. Small enough that 0.0011 above the largest
// stock level still needs its reason.
inline constexpr double kReasonRelativeAllowance = 1e-14;
// The alert threshold, in percent, when the settings give no number.
inline constexpr double kDefaultThresholdPercent = 10;
inline constexpr const char* kDefaultAdjustmentReason = "Ajustement inventaire";

// The stock item a line counts, as stored now.
struct CountedItem {
  std::string name;
  std::string unit;
  std::optional<double> purchase_price;
};

struct Line {
  std::string id;
  std::string stock_item_id;
  double theoretical_quantity = 0;
  std::optional<double> counted_quantity;
  std::optional<std::string> reason;
  std::optional<CountedItem> item{};  // none when the item is gone
};

struct Adjustment {
  std::string line_id;
  std::string stock_item_id;
  double new_level = 0;
  std::string reason;
  double value_difference = 0;  // difference × purchase price, 0 without a price
};

struct Plan {
  // The stock item ids of the counted lines whose difference needs a reason they lack, in line
  // order; when any, nothing is to be written.
  std::vector<std::string> lacking_reason;
  std::vector<Adjustment> adjustments;
  // "Farine (-2.5 kg)" for each adjustment at or above the threshold, in line order.
  std::vector<std::string> large_differences;
};

Plan plan_validation(const std::vector<Line>& lines, double threshold_percent);

}  // namespace zel::inventory
