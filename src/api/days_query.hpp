#pragma once
// The `?days=` window of the reports, read as text: a value that is no number takes the report's
// default window (common/day_window.hpp), since a refusal would leave the screen without a report.

#include <optional>
#include <string>

#include "common/text_bounds.hpp"
#include "http/record.hpp"

namespace zel::api {

struct DaysQuery {
  std::optional<std::string> days;

  static constexpr auto record =
      http::record("DaysQuery", http::member("days", &DaysQuery::days).at_most(kMaxShortText)).last_query_value_wins();
};

}  // namespace zel::api
